/*
 * Chooses between the dark and the light theme and reports when the choice flips. Signals from the
 * settings and from the desktop's scheme all run _update(), which has useDark() weigh the two and
 * keeps the result in _dark, the flag colors() reads.
 */
#include "ui/theme_controller.h"

#include "providers/settings_provider.h"
#include "ui/app_theme.h"
#include "ui/system_color_scheme.h"

ThemeController::ThemeController(SettingsProvider *settings, SystemColorScheme *system,
                                 QObject *parent)
    : QObject(parent)
    , _settings(settings)
    , _system(system)
{
    QObject::connect(_settings, &SettingsProvider::changed, this, &ThemeController::_update);
    QObject::connect(_settings, &SettingsProvider::loaded, this, &ThemeController::_update);
    QObject::connect(_system, &SystemColorScheme::changed, this, &ThemeController::_update);
    // Evaluates the current state once, since the connections above only report later changes.
    _update();
}

ThemeColors ThemeController::colors() const
{
    return _dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
}

bool ThemeController::useDark(std::optional<ThemeMode> mode, bool systemPrefersDark)
{
    // A missing mode counts as system, so nullopt with a dark desktop gives true.
    switch (mode.value_or(ThemeMode::system)) {
    case ThemeMode::light:
        return false;
    case ThemeMode::dark:
        return true;
    case ThemeMode::system:
        break;
    }
    return systemPrefersDark;
}

void ThemeController::_update()
{
    const std::optional<ThemeMode> mode =
        _settings->isLoaded() ? std::optional(_settings->settings().themeMode()) : std::nullopt;
    const bool dark = useDark(mode, _system->prefersDark());
    // Many settings changes leave the theme alone; stopping here spares the bound colours a
    // needless update.
    if (dark == _dark)
        return;
    _dark = dark;
    Q_EMIT changed();
}
