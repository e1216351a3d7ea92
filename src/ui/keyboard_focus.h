#pragma once
// What the keyboard user needs from the window as a whole, kept in one place instead of on
// every control: a focus ring around whatever has the focus while the keyboard is in use,
// Return pressing a focused button, a focused field scrolled into view, the focus back where
// it was when a popup closes, and a way out when the focused control was hidden.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The last input was the keyboard's (a navigation key), not the pointer's.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    // Where the ring goes, in window coordinates; empty when none shows.
    Q_PROPERTY(QRectF ring READ ring NOTIFY ringChanged)

public:
    explicit KeyboardFocus(QObject *parent = nullptr);
    ~KeyboardFocus() override;

    QQuickWindow *window() const { return _window; }
    void setWindow(QQuickWindow *window);
    bool active() const { return _active; }
    QRectF ring() const { return _ring; }

    // Whether the item sits in a popup (a sheet, a dialog, a menu).
    static bool inPopup(const QQuickItem *item);

Q_SIGNALS:
    void windowChanged();
    void activeChanged();
    void ringChanged();
    // A key arrived while the focus sat on a control that is hidden or disabled: the window
    // should give it to a sensible neighbour.
    void stranded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setActive(bool active);
    void focusChanged();
    void updateRing();
    void scrollIntoView(QQuickItem *item);
    void restoreAfterPopup();
    void handOverSoon();
    void handOver();

private Q_SLOTS:
    void focusFirstInPopup();

private:
    QPointer<QQuickWindow> _window;
    bool _active = false;
    QRectF _ring;
    // The last focused item outside any popup, to return to when a popup closes.
    QPointer<QQuickItem> _beforePopup;
    QPointer<QQuickItem> _focused;
    // The button a Return press went to, for its release.
    QPointer<QQuickItem> _returnPressed;
    QMetaObject::Connection _frames;
};
