#pragma once
// The main window's place and size, kept between runs.

#include <QRect>
#include <QString>
#include <optional>

class WindowGeometry
{
public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 700;
    static constexpr int minimumWidth = 360;
    static constexpr int minimumHeight = 480;

    // Where the window opens: the saved place when enough of it is on the screen (its size
    // cut to the screen), else the default size, centred, cut to the screen.
    static QRect initial(const std::optional<QRect> &saved, const QRect &available);

    // The wide window's side panes; what the file holds is kept within these limits.
    static constexpr int defaultSidebarWidth = 260;
    static constexpr int minimumSidebarWidth = 200;
    static constexpr int maximumSidebarWidth = 400;
    static constexpr int defaultMemberPaneWidth = 240;
    static constexpr int minimumMemberPaneWidth = 160;
    static constexpr int maximumMemberPaneWidth = 400;

    struct Saved
    {
        std::optional<QRect> geometry;
        bool maximized = false;
        int sidebarWidth = defaultSidebarWidth;
        int memberPaneWidth = defaultMemberPaneWidth;
    };

    // A file of its own beside the preferences: the window is not a user preference.
    explicit WindowGeometry(QString filePath);
    Saved load() const;
    void save(const QRect &geometry, bool maximized) const;
    void savePanes(int sidebarWidth, int memberPaneWidth) const;

private:
    QString _filePath;
};
