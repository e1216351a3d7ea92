/*
 * Fills the two colour sets of the user interface from fixed values and from tone(), which keeps
 * the hue of a given colour and replaces its lightness. Each set is built by makeTheme() on the
 * first call of its accessor and kept in a static, so later calls return a reference to the same
 * object.
 */
#include "ui/app_theme.h"

#include <QtGlobal>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

ThemeColors makeTheme(bool dark)
{
    ThemeColors t;
    t.dark = dark;
    t.primary = QColor::fromRgba(AppTheme::primary);
    t.secondary = QColor::fromRgba(AppTheme::secondary);
    t.error = dark ? AppTheme::tone(0xFFB3261E, 80) : QColor::fromRgba(0xFFB3261E);
    t.onError = dark ? AppTheme::tone(0xFFB3261E, 20) : QColor(Qt::white);
    // Dark's error tone is pale; a mention badge stays a red that carries white text.
    t.alert = dark ? QColor::fromRgba(0xFFDC2626) : t.error;
    t.banner = QColor::fromRgba(0xFFB71C1C);
    t.onBanner = Qt::white;
    // Order matters in the dark set: navigationBar, inputFill and inputBorder copy surface and
    // border, which must be set first.
    if (dark) {
        t.background = QColor::fromRgba(0xFF0F172A);
        t.onBackground = AppTheme::tone(AppTheme::seed, 92, 0.08);
        t.onBackgroundMuted = AppTheme::tone(AppTheme::seed, 72, 0.12);
        t.surface = QColor::fromRgba(0xFF1E293B);
        t.navigationBar = t.surface;
        t.inputFill = t.surface;
        t.border = QColor::fromRgba(0xFF334155);
        t.inputBorder = t.border;
        t.navigationIndicator = withAlpha(t.primary, 0.20);
    } else {
        t.background = QColor::fromRgba(0xFFF8FAFC);
        t.onBackground = AppTheme::tone(AppTheme::seed, 10, 0.08);
        t.onBackgroundMuted = AppTheme::tone(AppTheme::seed, 40, 0.12);
        t.surface = AppTheme::tone(AppTheme::seed, 99, 0.06);
        t.navigationBar = QColor::fromRgba(0xFFF8FAFC);
        t.inputFill = Qt::white;
        t.border = QColor::fromRgba(0xFFE0E0E0); // grey 300
        t.inputBorder = QColor::fromRgba(0xFFBDBDBD); // grey 400
        t.navigationIndicator = withAlpha(t.primary, 0.10);
    }
    return t;
}

} // namespace

const ThemeColors &AppTheme::lightTheme()
{
    static const ThemeColors theme = makeTheme(false);
    return theme;
}

const ThemeColors &AppTheme::darkTheme()
{
    static const ThemeColors theme = makeTheme(true);
    return theme;
}

QColor AppTheme::tone(QRgb seedColor, int tone, double chroma)
{
    const QColor seedHsl = QColor::fromRgba(seedColor).toHsl();
    const float hue = seedHsl.hslHueF();
    // Clamped, as is the tone below, because fromHslF() gives an invalid colour for values outside
    // 0 to 1.
    const float saturation = float(qBound(0.0, seedHsl.hslSaturationF() * chroma, 1.0));
    // A grey has no hue and reports -1; 0 can stand in, since its saturation is 0 as well.
    return QColor::fromHslF(hue < 0 ? 0 : hue, saturation, float(qBound(0, tone, 100)) / 100.f);
}
