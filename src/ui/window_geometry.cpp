/*
 * Works out where the main window opens and keeps its place, maximized state and pane widths in an
 * INI file. load hands back a rectangle only if it is valid, and widths only within their limits;
 * initial then fits that rectangle, or the default size, to the screen. save and savePanes write
 * different keys, so neither disturbs what the other stored.
 */
#include "ui/window_geometry.h"

#include <QSettings>
#include <algorithm>

QRect WindowGeometry::initial(const std::optional<QRect> &saved, const QRect &available)
{
    const auto fit = [&available](QSize size) {
        // The lower bound is itself cut to the screen, since std::clamp needs it not to exceed the
        // upper one: a screen 300 wide gives 300 to 300, not 360 to 300.
        return QSize(
            std::clamp(size.width(), std::min(minimumWidth, available.width()), available.width()),
            std::clamp(size.height(), std::min(minimumHeight, available.height()),
                       available.height()));
    };
    if (saved && saved->isValid()) {
        const QRect visible = saved->intersected(available);
        // A title bar's worth must be on the screen to grab it.
        if (visible.width() >= 100 && visible.height() >= 50) {
            QRect rect(saved->topLeft(), fit(saved->size()));
            // right() is the last column inside, hence the + 1: on columns 0 to 1919 a window 1000
            // wide gets a left edge of at most 920. The size has to be fitted first, or the upper
            // bound could fall below the lower.
            rect.moveLeft(
                std::clamp(rect.left(), available.left(), available.right() + 1 - rect.width()));
            rect.moveTop(
                std::clamp(rect.top(), available.top(), available.bottom() + 1 - rect.height()));
            return rect;
        }
    }
    QRect rect(QPoint(), fit(QSize(defaultWidth, defaultHeight)));
    rect.moveCenter(available.center());
    return rect;
}

WindowGeometry::WindowGeometry(QString filePath)
    : _filePath(std::move(filePath))
{
}

WindowGeometry::Saved WindowGeometry::load() const
{
    const QSettings file(_filePath, QSettings::IniFormat);
    const QRect rect = file.value(QStringLiteral("window/geometry")).toRect();
    // A width that is no number or out of bounds falls back to the default.
    const auto width = [&file](const QString &key, int fallback, int low, int high) {
        bool ok = false;
        const int value = file.value(key).toInt(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    };
    return {rect.isValid() ? std::optional(rect) : std::nullopt,
            file.value(QStringLiteral("window/maximized"), false).toBool(),
            width(QStringLiteral("panes/sidebarWidth"), defaultSidebarWidth, minimumSidebarWidth,
                  maximumSidebarWidth),
            width(QStringLiteral("panes/memberPaneWidth"), defaultMemberPaneWidth,
                  minimumMemberPaneWidth, maximumMemberPaneWidth)};
}

void WindowGeometry::save(const QRect &geometry, bool maximized) const
{
    QSettings file(_filePath, QSettings::IniFormat);
    // While maximized, the stored rectangle is left alone, so the last normal place survives.
    if (!maximized)
        file.setValue(QStringLiteral("window/geometry"), geometry);
    file.setValue(QStringLiteral("window/maximized"), maximized);
}

void WindowGeometry::savePanes(int sidebarWidth, int memberPaneWidth) const
{
    QSettings file(_filePath, QSettings::IniFormat);
    file.setValue(QStringLiteral("panes/sidebarWidth"), sidebarWidth);
    file.setValue(QStringLiteral("panes/memberPaneWidth"), memberPaneWidth);
}
