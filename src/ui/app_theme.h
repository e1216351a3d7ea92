#pragma once
// AppTheme: the light and the dark theme, each derived once from the seed colour.

#include "ui/theme_colors.h"

#include <QColor>

class AppTheme
{
public:
    static constexpr QRgb seed = 0xFF6366F1;
    static constexpr QRgb primary = 0xFF6366F1;
    static constexpr QRgb secondary = 0xFF8B5CF6;

    static const ThemeColors &lightTheme();
    static const ThemeColors &darkTheme();

    // A colour of the seed's hue at the given tone (0 black … 100 white); chroma scales the
    // seed's saturation, so the neutrals keep a trace of its hue.
    static QColor tone(QRgb seedColor, int tone, double chroma = 1.0);
};
