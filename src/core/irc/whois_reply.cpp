/*
 * Collects the numerics of several WHOIS answers at once, one entry per lower-cased nick. start()
 * opens an entry and its timeout, and take() sorts each matching line into the entry's reply. The
 * end numeric, an unknown nick, the timeout and abandon() all close it through _finish(), which
 * emits the result.
 */
#include "irc/whois_reply.h"

#include "platform/debug_log.h"

namespace {
// Numerics that belong to a WHOIS answer and name the nick as their second parameter.
bool isWhoisNumeric(QStringView command)
{
    static const QStringList numerics = {
        u"276"_qs, u"301"_qs, u"307"_qs, u"311"_qs, u"312"_qs, u"313"_qs, u"317"_qs, u"318"_qs,
        u"319"_qs, u"320"_qs, u"330"_qs, u"338"_qs, u"378"_qs, u"379"_qs, u"401"_qs, u"671"_qs};
    return numerics.contains(command);
}
} // namespace

WhoisCollector::WhoisCollector(QObject *parent)
    : QObject(parent)
{
}

void WhoisCollector::start(const QString &nick)
{
    const QString key = nick.toLower();
    Pending &pending = _pending[key];
    // Asking again for the same nick discards what was gathered so far, and both requests end in a
    // single signal.
    pending.reply = WhoisReply{};
    pending.reply.nick = nick;
    pending.serial = ++_serial;
    const quint64 serial = pending.serial;
    // The timer of an earlier request cannot be cancelled, so it compares serials: asked twice,
    // the first timer carries 1 while the entry holds 2, and leaves it alone. With this as the
    // context, no timer fires after the collector is destroyed.
    QTimer::singleShot(_timeoutMs, this, [this, key, serial] {
        const auto it = _pending.constFind(key);
        if (it != _pending.cend() && it->serial == serial)
            _finish(key, WhoisReply::Outcome::noAnswer);
    });
}

bool WhoisCollector::take(const IrcMessage &message)
{
    const QString &command = message.command();
    const QStringList &params = message.params();
    // Runs for every line: words (PRIVMSG, JOIN …) are turned away before any lookup.
    if (command.size() != 3 || !isWhoisNumeric(command) || params.size() < 2)
        return false;
    const QString key = params.at(1).toLower();
    const auto it = _pending.find(key);
    if (it == _pending.end()) {
        // 301 also answers a message to someone away; the rest is an answer nobody waits for.
        if (command != u"301" && command != u"401" && command != u"318")
            DebugLog::write(u"A WHOIS answer with no WHOIS asked: " + message.toRaw());
        return false;
    }
    WhoisReply &reply = it->reply;
    // The first two parameters are the receiver and the nick, so a text exists only from the third
    // on.
    const QString last = params.size() > 2 ? params.last() : QString();
    const auto at = [&params](qsizetype i) { return i < params.size() ? params.at(i) : QString(); };
    if (command == u"311") {
        reply.nick = params.at(1);
        reply.user = at(2);
        reply.host = at(3);
        // A full 311 has six parameters, the real name last. In a shorter one the last would be
        // another field, such as the host.
        reply.realName = params.size() > 5 ? params.last() : QString();
    } else if (command == u"312") {
        reply.server = at(2);
        reply.serverInfo = params.size() > 3 ? params.last() : QString();
    } else if (command == u"313") {
        reply.isOperator = true;
    } else if (command == u"671") {
        reply.isSecure = true;
    } else if (command == u"330") {
        reply.account = at(2);
    } else if (command == u"301") {
        reply.awayMessage = last;
    } else if (command == u"317") {
        bool ok = false;
        if (const qint64 idle = at(2).toLongLong(&ok); ok && idle >= 0)
            reply.idleSeconds = idle;
        // Some servers send the idle time alone, and the closing text then stands fourth. A
        // sign-on time is read only when a fifth parameter follows it.
        if (const qint64 signon = at(3).toLongLong(&ok); ok && signon > 0 && params.size() > 4)
            reply.signedOnAt = QDateTime::fromSecsSinceEpoch(signon, Qt::UTC);
    } else if (command == u"319") {
        // Appended, because a long channel list may arrive as several 319 lines.
        for (const QStringView channel : QStringView(last).tokenize(u' ', Qt::SkipEmptyParts))
            reply.channels << channel.toString();
    } else if (command == u"401") {
        // This erases the entry, so reply dangles from here on and must not be touched. A 318 that
        // follows finds no entry and is passed over without a log line.
        _finish(key, WhoisReply::Outcome::noSuchNick);
    } else if (command == u"318") {
        _finish(key, WhoisReply::Outcome::found);
    } else if (!last.isEmpty()) {
        reply.notes << last;
    }
    return true;
}

void WhoisCollector::abandon()
{
    // The keys are copied first because _finish() removes entries during the loop.
    const QStringList keys = _pending.keys();
    for (const QString &key : keys)
        _finish(key, WhoisReply::Outcome::noAnswer);
}

void WhoisCollector::_finish(const QString &key, WhoisReply::Outcome outcome)
{
    const auto it = _pending.find(key);
    if (it == _pending.end())
        return;
    // The entry is gone before the signal is emitted, so a slot may call start() for the same nick
    // and isPending() already answers false.
    WhoisReply reply = std::move(it->reply);
    _pending.erase(it);
    reply.outcome = outcome;
    Q_EMIT finished(reply);
}
