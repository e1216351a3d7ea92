#pragma once
// A loopback server for the screens' tests: registers the user at once, writes the lines the
// test gives, and records what the application sends.

#include "fast_server.h"
#include "irc/irc_connection.h"
#include "irc/send_queue.h"
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "services/message_database.h"
#include "ui/app_state.h"

#include <QObject>
#include <QPointer>
#include <memory>

class TestIrc : public QObject
{
    Q_OBJECT

public:
    void setState(AppState *state)
    {
        _state = state;
        _server.reset();
    }

    // Adds the server "Local" for nick and connects it; the lines follow its welcome.
    Q_INVOKABLE bool start(const QString &nick, const QStringList &afterWelcome)
    {
        _server = std::make_unique<FastServer>([afterWelcome](int) { return afterWelcome; });
        if (!_server->listen())
            return false;
        _connect(ServerConfig(ProfileSeed::plainServer(
            QStringLiteral("Local"), QStringLiteral("127.0.0.1"), _server->port(), nick)));
        return true;
    }
    Q_INVOKABLE bool isConnected() const
    {
        return _state && _state->irc()->isConnected(QStringLiteral("Local"));
    }
    Q_INVOKABLE void send(const QString &line) { _server->sendLine(line); }
    Q_INVOKABLE bool hasReceived(const QString &line) const
    {
        return _server && _server->received().contains(line);
    }
    Q_INVOKABLE QStringList received() const
    {
        return _server ? _server->received() : QStringList();
    }
    Q_INVOKABLE void clearReceived()
    {
        if (_server)
            _server->clearReceived();
    }
    // The time that earns the send queue one more line; a negative value restores the default.
    Q_INVOKABLE void setSendInterval(int ms)
    {
        if (IrcConnection *connection =
                _state ? _state->irc()->connection(QStringLiteral("Local")) : nullptr)
            connection->setSendInterval(ms < 0 ? SendQueue::defaultIntervalMs : ms);
    }
    Q_INVOKABLE int queuedLines() const
    {
        IrcConnection *connection =
            _state ? _state->irc()->connection(QStringLiteral("Local")) : nullptr;
        return connection ? int(connection->queuedLines()) : 0;
    }
    Q_INVOKABLE int messageCount(const QString &target) const
    {
        return _state ? int(_state->irc()->getMessages(QStringLiteral("Local"), target).size()) : 0;
    }

    // Stores count lines of the server "Local" as if from an earlier run, oldest first, with
    // ids prefix0, prefix1, …; true once they are written.
    Q_INVOKABLE bool storeLines(const QString &target, int count, const QString &prefix)
    {
        if (!_state)
            return false;
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(count) * 60'000;
        std::vector<QCoro::Task<>> inserts;
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i);
            inserts.push_back(_state->database()->insertMessage(ChatMessage(
                prefix + n, QStringLiteral("Local"), target, QStringLiteral("old"),
                QStringLiteral("stored line ") + n,
                QDateTime::fromMSecsSinceEpoch(start + i * 60'000), MessageType::privmsg)));
        }
        for (auto &insert : inserts)
            QCoro::waitFor(std::move(insert));
        return true;
    }

    // Stores one line of the server "Local"; true once it is written.
    Q_INVOKABLE bool storeLine(const QString &target, const QString &id, const QString &sender,
                               const QString &content)
    {
        if (!_state)
            return false;
        QCoro::waitFor(_state->database()->insertMessage(
            ChatMessage(id, QStringLiteral("Local"), target, sender, content,
                        QDateTime::currentDateTime(), MessageType::privmsg)));
        return true;
    }

private:
    QCoro::Task<> _connect(ServerConfig config)
    {
        QPointer<AppState> state = _state;
        QCoro::Task<> adding = state->irc()->addServer(config);
        co_await adding;
        if (!state)
            co_return;
        QCoro::Task<> connecting = state->irc()->connect(config.id());
        co_await connecting;
    }

    QPointer<AppState> _state;
    std::unique_ptr<FastServer> _server;
};
