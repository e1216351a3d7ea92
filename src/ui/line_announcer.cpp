/*
 * Says appended chat lines as text, using one single-shot timer as both cooldown and trigger.
 * _rowsInserted counts the arrivals and calls flush at once when the timer is idle; flush starts
 * the timer, and what comes in while it runs waits for the timeout. At the default interval, a
 * line at 0 ms is said at once, and two more at 200 and 700 ms are said together at 1000 ms.
 */
#include "line_announcer.h"

#include "ui/chat_message_model.h"
#include "ui/screen_reader_text.h"

LineAnnouncer::LineAnnouncer(QObject *parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, [this] {
        if (_pending > 0)
            flush();
    });
}

void LineAnnouncer::setMessages(ChatMessageModel *messages)
{
    if (_messages == messages)
        return;
    if (_messages)
        disconnect(_messages, nullptr, this, nullptr);
    _messages = messages;
    _pending = 0;
    if (_messages) {
        connect(_messages, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { _rowsInserted(first, last); });
    }
    Q_EMIT messagesChanged();
}

void LineAnnouncer::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    // Lines gathered before the switch are dropped, so a timer still running finds nothing to say.
    _pending = 0;
    Q_EMIT activeChanged();
}

void LineAnnouncer::setInterval(int msecs)
{
    if (_timer.interval() == msecs)
        return;
    _timer.setInterval(msecs);
    Q_EMIT intervalChanged();
}

void LineAnnouncer::_rowsInserted(int first, int last)
{
    // Only rows added at the end are arrivals; history goes in front.
    if (!_active || last != _messages->rowCount() - 1)
        return;
    for (int row = first; row <= last; ++row) {
        const ChatMessage &m = _messages->messageAt(row);
        if (m.isOwnMessage() || m.isReplay())
            continue;
        // Only the first line's text is built, since from the second on flush says the count
        // instead.
        if (++_pending == 1) {
            _single = ScreenReaderText::arrival(messageTypeName(m.type()), m.sender(), m.content(),
                                                ChatMessageModel::systemText(m));
        }
    }
    if (_pending > 0 && !_timer.isActive())
        flush();
}

void LineAnnouncer::flush()
{
    if (_pending == 0)
        return;
    const QString text = _pending == 1 ? _single : ScreenReaderText::arrivals(_pending);
    // Reset before the signal, so a slot that leads back here cannot repeat the text.
    _pending = 0;
    _single.clear();
    _timer.start();
    Q_EMIT announced(text);
}
