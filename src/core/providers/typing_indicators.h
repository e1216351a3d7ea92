#pragma once
// Who is typing where, as their clients said (the +typing tag), each until they stop, send
// a line, or fall silent for a while.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class TypingIndicators : public QObject
{
    Q_OBJECT
public:
    explicit TypingIndicators(QObject *parent = nullptr);

    // typing false: stopped (paused, done, sent a line).
    void set(const QString &serverId, const QString &conversation, const QString &nick,
             bool typing);
    // Its connection went: nobody there types any more.
    void clearServer(const QString &serverId);
    // In the order they started typing.
    QStringList nicks(const QString &serverId, const QString &conversation) const;
    // "alice is typing…", "alice and bob are typing…", "alice, bob and 3 others are typing…".
    static QString text(const QStringList &nicks);

    // An active state lasts this long unless said again.
    void setExpiryMs(int ms) { _expiryMs = ms; }
    static constexpr int defaultExpiryMs = 6000;
    // A flood of typists in one channel is shown as a count; these are enough to count.
    static constexpr qsizetype maxTypists = 50;

Q_SIGNALS:
    void changed(const QString &serverId, const QString &conversation);

private:
    struct Typist
    {
        QString nick;
        qint64 untilMs = 0;
    };
    static QString _key(const QString &serverId, const QString &conversation);
    void _expire();
    void _schedule();

    // By server id and lower-cased conversation.
    QHash<QString, QList<Typist>> _typing;
    QTimer _timer;
    QElapsedTimer _clock;
    int _expiryMs = defaultExpiryMs;
};
