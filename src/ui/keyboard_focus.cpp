#include "keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Keys that move or act on the focus: after one of them the ring shows.
bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F6:
    case Qt::Key_Escape:
    case Qt::Key_Menu:
        return true;
    default:
        return false;
    }
}

bool isReturn(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A control the user put the focus on, as opposed to a container the focus fell back to. A
// list passes the focus to its current row, which counts as the list.
bool isControl(const QQuickItem *item)
{
    if (!item)
        return false;
    if (item->activeFocusOnTab() || item->inherits("QQuickTextInput") ||
        item->inherits("QQuickTextEdit") || item->inherits("QQuickItemView"))
        return true;
    const QQuickItem *content = item->parentItem();
    return content && content->parentItem() && content->parentItem()->inherits("QQuickItemView");
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent)
    : QObject(parent)
{
}

KeyboardFocus::~KeyboardFocus()
{
    if (_window)
        _window->removeEventFilter(this);
}

void KeyboardFocus::setWindow(QQuickWindow *window)
{
    if (window == _window)
        return;
    if (_window) {
        _window->removeEventFilter(this);
        disconnect(_window, nullptr, this, nullptr);
    }
    _window = window;
    if (_window) {
        _window->installEventFilter(this);
        connect(_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusChanged);
    }
    Q_EMIT windowChanged();
}

bool KeyboardFocus::inPopup(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

void KeyboardFocus::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    // The ring follows its control while frames are drawn; an idle window draws none.
    disconnect(_frames);
    if (_active && _window)
        _frames = connect(_window, &QQuickWindow::afterAnimating, this, &KeyboardFocus::updateRing);
    Q_EMIT activeChanged();
    updateRing();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setActive(false);
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        QQuickItem *item = _window->activeFocusItem();
        if (isNavigationKey(key->key()))
            setActive(true);
        if (item && item != _window->contentItem() && (!item->isVisible() || !item->isEnabled())) {
            Q_EMIT stranded();
            // The key that found the focus gone is spent bringing it back.
            if (isNavigationKey(key->key())) {
                setActive(true);
                return true;
            }
            item = _window->activeFocusItem();
        }
        // Buttons take Space; a desktop user presses Return as well.
        if (isReturn(key) && item && item->inherits("QQuickAbstractButton")) {
            if (!key->isAutoRepeat()) {
                _returnPressed = item;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier,
                                QStringLiteral(" "));
                QCoreApplication::sendEvent(item, &press);
            }
            return true;
        }
        // Typing while the pointer is in charge draws no ring: nothing to move.
        if (_active)
            QMetaObject::invokeMethod(this, &KeyboardFocus::updateRing, Qt::QueuedConnection);
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (_returnPressed && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (!key->isAutoRepeat()) {
                QPointer<QQuickItem> button = std::exchange(_returnPressed, nullptr);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                                  QStringLiteral(" "));
                if (button)
                    QCoreApplication::sendEvent(button, &release);
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void KeyboardFocus::focusChanged()
{
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    const bool wasInPopup = _focused && inPopup(_focused);
    if (_focused)
        disconnect(_focused, nullptr, this, nullptr);
    _focused = item;
    // A focused control that hides or turns off passes the focus on (Connect becoming
    // Disconnect, a page switched away).
    if (item) {
        connect(item, &QQuickItem::visibleChanged, this, &KeyboardFocus::handOverSoon);
        connect(item, &QQuickItem::enabledChanged, this, &KeyboardFocus::handOverSoon);
    }
    if (item && !inPopup(item) && isControl(item))
        _beforePopup = item;
    // A closing popup leaves the focus on the window's content; the control it was opened
    // from gets it back, unless whatever the popup did put the focus somewhere on purpose.
    if (wasInPopup && !isControl(item) && !inPopup(item))
        QMetaObject::invokeMethod(this, &KeyboardFocus::restoreAfterPopup, Qt::QueuedConnection);
    // A sheet or dialog that took the focus without naming a field hands it to its first
    // control. Menus move through their entries themselves.
    // After the popup's own handlers: one that names a field runs first.
    if (item && item->inherits("QQuickPopupItem") && item->parent() &&
        !item->parent()->inherits("QQuickMenu")) {
        QObject *popup = item->parent();
        const QMetaMethod opened =
            popup->metaObject()->method(popup->metaObject()->indexOfSignal("opened()"));
        const QMetaMethod first =
            metaObject()->method(metaObject()->indexOfSlot("focusFirstInPopup()"));
        if (popup->property("opened").toBool() || !opened.isValid())
            QMetaObject::invokeMethod(this, &KeyboardFocus::focusFirstInPopup,
                                      Qt::QueuedConnection);
        else
            connect(popup, opened, this, first, Qt::SingleShotConnection);
    }
    if (_active && item)
        scrollIntoView(item);
    updateRing();
}

void KeyboardFocus::focusFirstInPopup()
{
    QQuickItem *popup = _window ? _window->activeFocusItem() : nullptr;
    if (!popup || !popup->inherits("QQuickPopupItem"))
        return;
    QQuickItem *first = popup->nextItemInFocusChain(true);
    if (first && first != popup && popup->isAncestorOf(first))
        first->forceActiveFocus(Qt::TabFocusReason);
}

void KeyboardFocus::handOverSoon()
{
    QMetaObject::invokeMethod(this, &KeyboardFocus::handOver, Qt::QueuedConnection);
}

void KeyboardFocus::handOver()
{
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    if (!item || item == _window->contentItem() || (item->isVisible() && item->isEnabled()))
        return;
    // Replaced in place: the next control beside it, when its container still shows.
    if (item->parentItem() && item->parentItem()->isVisible()) {
        for (const bool forward : {true, false}) {
            QQuickItem *next = item->nextItemInFocusChain(forward);
            if (next && next != item && next->isVisible() && next->isEnabled() &&
                inPopup(next) == inPopup(item)) {
                next->forceActiveFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    Q_EMIT stranded();
}

void KeyboardFocus::restoreAfterPopup()
{
    if (!_window)
        return;
    QQuickItem *now = _window->activeFocusItem();
    if (isControl(now) || inPopup(now))
        return;
    if (_beforePopup && _beforePopup->isVisible() && _beforePopup->isEnabled())
        _beforePopup->forceActiveFocus(Qt::PopupFocusReason);
    else
        Q_EMIT stranded();
}

void KeyboardFocus::scrollIntoView(QQuickItem *item)
{
    QQuickItem *flickable = item->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    if (!flickable)
        return;
    auto *content = flickable->property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    const QRectF at = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal margin = 8;
    const qreal y = flickable->property("contentY").toReal();
    const qreal height = flickable->height();
    const qreal top = flickable->property("originY").toReal();
    const qreal bottom = top + flickable->property("contentHeight").toReal() - height;
    qreal to = y;
    if (at.top() - margin < y)
        to = at.top() - margin;
    else if (at.bottom() + margin > y + height)
        to = at.bottom() + margin - height;
    to = std::max(top, std::min(to, bottom));
    if (to != y)
        flickable->setProperty("contentY", to);
}

void KeyboardFocus::updateRing()
{
    QRectF ring;
    QQuickItem *item = _window ? _window->activeFocusItem() : nullptr;
    // A list that marks its current row itself gets no second ring, whether the focus sits
    // on the list or on that row.
    const auto ownRing = [](const QQuickItem *it) {
        for (int up = 0; it && up < 3; ++up, it = it->parentItem()) {
            if (it->property("ownFocusRing").toBool())
                return true;
        }
        return false;
    };
    if (_active && item && item != _window->contentItem() && item->isVisible() && !ownRing(item)) {
        QQuickItem *target = item;
        // A list is one stop; the ring marks its current row.
        if (item->inherits("QQuickItemView")) {
            if (auto *current = item->property("currentItem").value<QQuickItem *>())
                target = current;
        }
        ring = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        // Only the part on screen: a row half scrolled away is marked where it shows.
        for (QQuickItem *up = target->parentItem(); up; up = up->parentItem()) {
            if (up->clip())
                ring &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        }
        // Drawn just outside the control, and never off the window's edge.
        if (!ring.isEmpty())
            ring = ring.adjusted(-2, -2, 2, 2) & QRectF(0, 0, _window->width(), _window->height());
        if (ring.isEmpty())
            ring = {};
    }
    if (ring != _ring) {
        _ring = ring;
        Q_EMIT ringChanged();
    }
}
