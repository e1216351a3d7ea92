#pragma once
// The colours of one theme, as QML reads them.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class ThemeColors
{
    Q_GADGET
    QML_VALUE_TYPE(themeColors)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER onBackground CONSTANT)
    Q_PROPERTY(QColor onBackgroundMuted MEMBER onBackgroundMuted CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor navigationBar MEMBER navigationBar CONSTANT)
    Q_PROPERTY(QColor navigationIndicator MEMBER navigationIndicator CONSTANT)
    Q_PROPERTY(QColor inputFill MEMBER inputFill CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor inputBorder MEMBER inputBorder CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor alert MEMBER alert CONSTANT)
    Q_PROPERTY(QColor banner MEMBER banner CONSTANT)
    Q_PROPERTY(QColor onBanner MEMBER onBanner CONSTANT)

public:
    bool dark = false;
    QColor primary;
    QColor secondary;
    QColor background; // pages and app bars
    QColor onBackground;
    QColor onBackgroundMuted;
    QColor surface; // cards and sheets
    QColor navigationBar;
    QColor navigationIndicator;
    QColor inputFill;
    QColor border; // cards and dividers
    QColor inputBorder;
    QColor error;
    QColor onError;
    QColor alert; // badges for mentions: white bold text on it in both themes
    QColor banner; // the offline banner
    QColor onBanner;

    bool operator==(const ThemeColors &other) const = default;
};
