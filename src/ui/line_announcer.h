#pragma once
// Gathers the lines that arrive in the open conversation into short texts for a screen
// reader: at most one per interval, "alice: text" for a single line, "5 new messages" for
// more. The user's own lines, rows read back from history and rebuilt rows are not said.

#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class ChatMessageModel;

class LineAnnouncer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatMessageModel *messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)

public:
    explicit LineAnnouncer(QObject *parent = nullptr);

    ChatMessageModel *messages() const { return _messages; }
    void setMessages(ChatMessageModel *messages);
    bool active() const { return _active; }
    void setActive(bool active);
    int interval() const { return _timer.interval(); }
    void setInterval(int msecs);

    // Says what gathered since the last announcement, if anything.
    void flush();

Q_SIGNALS:
    void announced(const QString &text);
    void messagesChanged();
    void activeChanged();
    void intervalChanged();

private:
    void _rowsInserted(int first, int last);

    QPointer<ChatMessageModel> _messages;
    bool _active = false;
    int _pending = 0;
    QString _single;
    QTimer _timer;
};
