#pragma once
// Which of the two themes the window shows: the themeMode setting, or the desktop's
// preference for "system" and until the settings have loaded.

#include "models/settings.h"
#include "ui/theme_colors.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class SettingsProvider;
class SystemColorScheme;

class ThemeController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application root")
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(ThemeColors colors READ colors NOTIFY changed)
    Q_PROPERTY(int transitionMs READ transitionMs CONSTANT)

public:
    ThemeController(SettingsProvider *settings, SystemColorScheme *system,
                    QObject *parent = nullptr);

    bool dark() const { return _dark; }
    ThemeColors colors() const;
    static int transitionMs() { return 200; }

    // mode is nullopt until the stored settings have loaded.
    static bool useDark(std::optional<ThemeMode> mode, bool systemPrefersDark);

Q_SIGNALS:
    void changed();

private:
    void _update();

    SettingsProvider *const _settings;
    SystemColorScheme *const _system;
    bool _dark = false;
};
