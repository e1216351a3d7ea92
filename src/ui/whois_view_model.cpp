/*
 * Turns one server's WHOIS signals into a state that QML reads: a start gives "loading", the
 * matching reply gives "found", "noSuchNick" or "noAnswer", and dismiss clears it. _attach keeps
 * the connections on the current client and runs again when an input or the provider changes.
 * request just passes the nick on; the state moves when the client reports the start. rowsOf and
 * durationText keep no state and put a reply into words.
 */
#include "ui/whois_view_model.h"

#include "irc/irc_client.h"
#include "providers/irc_provider.h"
#include "ui/app_state.h"

#include <QDateTime>

WhoisViewModel::WhoisViewModel(QObject *parent)
    : QObject(parent)
{
    // app and serverId may be set in either order, because _attach runs after each change and
    // returns early until app is there.
    connect(this, &WhoisViewModel::inputsChanged, this, &WhoisViewModel::_attach);
}

void WhoisViewModel::_attach()
{
    if (!_app)
        return;
    // The provider makes a new client for each connect; follow whichever is current.
    if (_followed != _app->irc()) {
        _followed = _app->irc();
        connect(_followed, &IrcProvider::changed, this, &WhoisViewModel::_attach);
    }
    IrcClient *client = _app->irc()->client(_serverId);
    // Connecting the same client a second time would run both slots twice for each signal.
    if (client == _client)
        return;
    // The pointer is null when the old client was destroyed. One that still lives must be cut off,
    // or its late replies would land here.
    if (_client)
        disconnect(_client, nullptr, this, nullptr);
    _client = client;
    if (!client)
        return;
    connect(client, &IrcClient::whoisStarted, this, &WhoisViewModel::_onStarted);
    connect(client, &IrcClient::whoisReplied, this, &WhoisViewModel::_onReplied);
}

QString WhoisViewModel::statusText() const
{
    if (_state == u"loading")
        return QStringLiteral("Asking the server…");
    if (_state == u"noSuchNick")
        return QStringLiteral("No such nick");
    if (_state == u"noAnswer")
        return QStringLiteral("No answer from the server");
    return {};
}

void WhoisViewModel::request(const QString &nick)
{
    _attach();
    if (_client)
        _client->whois(nick);
}

void WhoisViewModel::dismiss()
{
    // A reply still on its way then fails the "loading" test in _onReplied and cannot fill the
    // sheet again.
    _state.clear();
    _rows.clear();
    Q_EMIT changed();
}

void WhoisViewModel::_onStarted(const QString &nick)
{
    if (!_active)
        return;
    _nick = nick;
    _state = QStringLiteral("loading");
    _rows.clear();
    // The loading state and empty rows are announced before opened, so the sheet does not open on
    // the last answer.
    Q_EMIT changed();
    Q_EMIT opened();
}

void WhoisViewModel::_onReplied(const WhoisReply &reply)
{
    // Nicks are compared without case: asked for "bob", a reply for "Bob" matches, and its
    // spelling is then shown.
    if (_state != u"loading" || reply.nick.compare(_nick, Qt::CaseInsensitive) != 0)
        return;
    _nick = reply.nick;
    switch (reply.outcome) {
    case WhoisReply::Outcome::found:
        _state = QStringLiteral("found");
        _rows = rowsOf(reply, QDateTime::currentMSecsSinceEpoch(), _format);
        break;
    case WhoisReply::Outcome::noSuchNick:
        _state = QStringLiteral("noSuchNick");
        break;
    case WhoisReply::Outcome::noAnswer:
        _state = QStringLiteral("noAnswer");
        break;
    }
    Q_EMIT changed();
}

// Shows the largest unit and at most one smaller, cutting the rest: 119 gives "1 minute", 3660
// gives "1 hour 1 minute", 90000 gives "1 day 1 hour".
QString WhoisViewModel::durationText(qint64 seconds)
{
    const auto unit = [](qint64 n, const char *word) -> QString {
        return QString::number(n) + u' ' + QString::fromLatin1(word) + (n == 1 ? u"" : u"s");
    };
    const auto pair = [&unit](qint64 big, const char *bigWord, qint64 small,
                              const char *smallWord) -> QString {
        return small ? unit(big, bigWord) + u' ' + unit(small, smallWord) : unit(big, bigWord);
    };
    if (seconds < 60)
        return unit(seconds, "second");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return unit(minutes, "minute");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return pair(hours, "hour", minutes % 60, "minute");
    return pair(hours / 24, "day", hours % 24, "hour");
}

QVariantList WhoisViewModel::rowsOf(const WhoisReply &reply, qint64 nowMs,
                                    TimestampFormatter &format)
{
    QVariantList rows;
    const auto add = [&rows](const QString &label, const QString &value) {
        if (!value.isEmpty())
            rows.append(
                QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    };
    // Tested here because the joined text holds at least the '@', so add would not see it as
    // empty.
    if (!reply.user.isEmpty() || !reply.host.isEmpty())
        add(QStringLiteral("Address"), reply.user + u'@' + reply.host);
    add(QStringLiteral("Real name"), reply.realName);
    add(QStringLiteral("Away"), reply.awayMessage);
    add(QStringLiteral("Account"), reply.account);
    if (!reply.server.isEmpty())
        add(QStringLiteral("Server"),
            reply.serverInfo.isEmpty() ? reply.server
                                       : reply.server + u" (" + reply.serverInfo + u')');
    if (reply.isOperator)
        add(QStringLiteral("Operator"), QStringLiteral("Is an IRC operator"));
    if (reply.isSecure)
        add(QStringLiteral("Connection"), QStringLiteral("Secure (TLS)"));
    // An idle time of 0 still gives the row "0 seconds"; an absent one gives no row.
    if (reply.idleSeconds)
        add(QStringLiteral("Idle"), durationText(*reply.idleSeconds));
    if (reply.signedOnAt) {
        const qint64 at = reply.signedOnAt->toMSecsSinceEpoch();
        QString when = format.format(at, QStringLiteral("MMM d, y, HH:mm"));
        // With the server's clock ahead of ours the sign-on lies in the future, and the age is
        // left out.
        if (nowMs >= at)
            when += u" (" + durationText((nowMs - at) / 1000) + u" ago)";
        add(QStringLiteral("Signed on"), when);
    }
    add(QStringLiteral("Channels"), reply.channels.join(u' '));
    for (const QString &note : reply.notes)
        add(QStringLiteral("Also"), note);
    return rows;
}
