#pragma once
// Writes the whole stored history of one conversation to a UTF-8 text file, a page at a
// time, so that a long history never sits in memory at once.

#include "models/message.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AppState;
class MessageDatabase;

class ConversationExporter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppState *app MEMBER _app NOTIFY inputsChanged)
    Q_PROPERTY(QString serverId MEMBER _serverId NOTIFY inputsChanged)
    Q_PROPERTY(QString target MEMBER _target NOTIFY inputsChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(qint64 written READ written NOTIFY progressChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)

public:
    explicit ConversationExporter(QObject *parent = nullptr);

    // The store to read, in place of the application's (for tests).
    void setDatabase(MessageDatabase *db);

    bool running() const { return _running; }
    qint64 written() const { return _written; }
    qint64 total() const { return _total; }

    // One message as a line of the file, without its line break:
    // "[2026-12-16 14:30:05] <nick> text", "[…] * nick text" for an action,
    // "[…] -- text" for a system line. Line breaks inside the text become spaces.
    static QString lineOf(const ChatMessage &message);

    // Starts writing to the file (a local file URL); replaces the file only once all is
    // written. Nothing when an export is running.
    Q_INVOKABLE void start(const QUrl &file);

Q_SIGNALS:
    void inputsChanged();
    void progressChanged();
    // The export ended: ok, or not with a message for the user.
    void finished(bool ok, const QString &message);

private:
    QCoro::Task<> _export(QString path);
    MessageDatabase *_database() const;

    QPointer<AppState> _app;
    QPointer<MessageDatabase> _db;
    QString _serverId;
    QString _target;
    bool _running = false;
    qint64 _written = 0;
    qint64 _total = 0;
};
