#pragma once
// What a screen reader says for rows that show several things at once, and for lines that
// arrive while the user reads.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ScreenReaderText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "alice, 14:30: text", "alice, 14:30, action: waves", "notice from alice, 14:30: text";
    // a join, part, mode or other system line, and an error, as its text. A highlighted line
    // says ", mentions you" after its time. type is a message type's name.
    Q_INVOKABLE static QString messageRow(const QString &type, const QString &sender,
                                          const QString &timeText, const QString &content,
                                          const QString &systemText, bool highlighted);
    // "#rust, 3 unread, mentions you", leaving out what is not there.
    Q_INVOKABLE static QString conversationRow(const QString &name, int unreadCount,
                                               bool hasMention);
    // "alice, operator, away": the rank a prefix stands for in words.
    Q_INVOKABLE static QString memberRow(const QString &nick, const QString &prefix, bool isAway,
                                         const QString &account = QString());
    // One arrival as "alice: text" ("alice waves" for an action, a system line as its text).
    static QString arrival(const QString &type, const QString &sender, const QString &content,
                           const QString &systemText);
    // "5 new messages".
    static QString arrivals(int count);
};
