/*
 * Exports one conversation by reading the store page by page and writing each message as a line.
 * start launches the coroutine _export, which counts the messages, then alternates between
 * awaiting a page and writing it, updating the progress values as it goes. Output goes through
 * QSaveFile, so the target is replaced only by the commit at the end. A failure at any step skips
 * that commit and is reported through finished.
 */
#include "ui/conversation_exporter.h"

#include "platform/debug_log.h"
#include "services/database_error.h"
#include "services/message_database.h"
#include "ui/app_state.h"
#include "ui/chat_message_model.h"

#include <QSaveFile>

ConversationExporter::ConversationExporter(QObject *parent)
    : QObject(parent)
{
}

QString ConversationExporter::lineOf(const ChatMessage &message)
{
    const QString time =
        message.timestamp().toLocalTime().toString(QStringLiteral("[yyyy-MM-dd HH:mm:ss] "));
    QString text;
    switch (message.type()) {
    case MessageType::privmsg:
    case MessageType::notice:
        text = u'<' + message.sender() + u"> " + message.content();
        break;
    case MessageType::action:
        text = u"* " + message.sender() + u' ' + message.content();
        break;
    default:
        text = u"-- " + ChatMessageModel::systemText(message);
        break;
    }
    // Runs over the sender as well as the content, which keeps one message on one line. A "\r\n"
    // pair turns into two spaces.
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r')
            c = u' ';
    }
    return time + text;
}

void ConversationExporter::setDatabase(MessageDatabase *db)
{
    _db = db;
}

MessageDatabase *ConversationExporter::_database() const
{
    // A store set explicitly wins over the application's.
    if (_db)
        return _db;
    return _app ? _app->database() : nullptr;
}

void ConversationExporter::start(const QUrl &file)
{
    if (_running || !_database())
        return;
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    _export(path);
}

// The path is taken by value because the coroutine outlives the call that started it. It runs at
// once up to its first suspension, so _running is already set when start returns.
QCoro::Task<> ConversationExporter::_export(QString path)
{
    // The exporter may be destroyed during an await. Each resumption checks this pointer before
    // touching a member; returning early drops the uncommitted file and leaves the old one as it
    // was.
    QPointer<ConversationExporter> self(this);
    _running = true;
    _written = 0;
    _total = 0;
    Q_EMIT progressChanged();
    QSaveFile out(path);
    QString error;
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
    } else {
        try {
            QCoro::Task<qint64> counting = _database()->countMessages(_serverId, _target);
            const qint64 total = co_await counting;
            if (!self)
                co_return;
            // Counted once, before the first page, and not adjusted for messages stored during the
            // export.
            _total = total;
            Q_EMIT progressChanged();
            QString after;
            for (;;) {
                QCoro::Task<MessageDatabase::Page> reading =
                    _database()->newerMessages(_serverId, _target, after, 1000);
                const MessageDatabase::Page page = co_await reading;
                if (!self)
                    co_return;
                QByteArray chunk;
                for (const ChatMessage &message : page.messages)
                    chunk += lineOf(message).toUtf8() + '\n';
                if (out.write(chunk) != chunk.size()) {
                    error = out.errorString();
                    break;
                }
                _written += page.messages.size();
                Q_EMIT progressChanged();
                // The empty check also protects last() below, which needs at least one message.
                if (page.reachedEnd || page.messages.isEmpty())
                    break;
                // The next page continues from the last message written.
                after = page.messages.last().id();
            }
        } catch (const DatabaseError &e) {
            if (!self)
                co_return;
            error = e.message();
        }
        if (error.isEmpty() && !out.commit())
            error = out.errorString();
    }
    // Cleared before finished is emitted, so a handler can start another export straight away.
    _running = false;
    Q_EMIT progressChanged();
    if (!error.isEmpty()) {
        DebugLog::write(u"Failed to export " + _target + u": " + error);
        Q_EMIT finished(false, u"Export failed: " + error);
    } else {
        Q_EMIT finished(true, u"Exported " + QString::number(_written) + u" messages");
    }
}
