/*
 * Keeps, for each server and conversation, the nicks typing now and the moment each lapses, in
 * milliseconds of _clock. set adds, renews or removes an entry; a single-shot timer, armed by
 * _schedule for the earliest lapse, calls _expire to drop those past due and arm it again. changed
 * is emitted only after the table is updated, so a listener can read nicks at once.
 */
#include "providers/typing_indicators.h"

#include <algorithm>
#include <limits>

TypingIndicators::TypingIndicators(QObject *parent)
    : QObject(parent)
{
    _clock.start();
    _timer.setSingleShot(true);
    QObject::connect(&_timer, &QTimer::timeout, this, &TypingIndicators::_expire);
}

QString TypingIndicators::_key(const QString &serverId, const QString &conversation)
{
    // The newline marks where the server id ends: clearServer matches the prefix up to it and
    // _expire cuts at the first one, so a server id must hold none.
    return serverId + u'\n' + conversation.toLower();
}

void TypingIndicators::set(const QString &serverId, const QString &conversation,
                           const QString &nick, bool typing)
{
    const QString key = _key(serverId, conversation);
    auto found = _typing.find(key);
    if (found == _typing.end() && !typing)
        return;
    // _typing[key] makes the list here; a new list is under maxTypists, so the append below fills
    // it and no empty list stays behind.
    QList<Typist> &typists = found == _typing.end() ? _typing[key] : *found;
    const auto same = [&nick](const Typist &t) {
        return t.nick.compare(nick, Qt::CaseInsensitive) == 0;
    };
    const auto present = std::find_if(typists.begin(), typists.end(), same);
    if (typing) {
        const qint64 until = _clock.elapsed() + _expiryMs;
        if (present != typists.end()) {
            // Still typing: nothing shown changes.
            present->untilMs = until;
            _schedule();
            return;
        }
        if (typists.size() >= maxTypists)
            return;
        typists.append({nick, until});
        _schedule();
    } else {
        if (present == typists.end())
            return;
        // The timer is left as it is: if it goes off for the typist removed here, _expire finds
        // nobody due and arms it for the next.
        typists.erase(present);
        if (typists.isEmpty())
            _typing.remove(key);
    }
    Q_EMIT changed(serverId, conversation);
}

void TypingIndicators::clearServer(const QString &serverId)
{
    const QString prefix = serverId + u'\n';
    QStringList conversations;
    for (auto it = _typing.begin(); it != _typing.end();) {
        if (it.key().startsWith(prefix)) {
            conversations << it.key().sliced(prefix.size());
            it = _typing.erase(it);
        } else {
            ++it;
        }
    }
    // Emitted after the loop, since a slot that calls set could invalidate the iterator. The names
    // come lower-cased from the keys.
    for (const QString &conversation : std::as_const(conversations))
        Q_EMIT changed(serverId, conversation);
}

QStringList TypingIndicators::nicks(const QString &serverId, const QString &conversation) const
{
    QStringList out;
    for (const Typist &t : _typing.value(_key(serverId, conversation)))
        out << t.nick;
    return out;
}

QString TypingIndicators::text(const QStringList &nicks)
{
    switch (nicks.size()) {
    case 0:
        return {};
    case 1:
        return nicks.first() + QStringLiteral(" is typing…");
    case 2:
        return nicks.at(0) + QStringLiteral(" and ") + nicks.at(1) + QStringLiteral(" are typing…");
    case 3:
        return nicks.at(0) + QStringLiteral(", ") + nicks.at(1) + QStringLiteral(" and ") +
            nicks.at(2) + QStringLiteral(" are typing…");
    default:
        // With five nicks, two are named and 5 - 2 = 3 counted.
        return QStringLiteral("%1, %2 and %3 others are typing…")
            .arg(nicks.at(0), nicks.at(1))
            .arg(nicks.size() - 2);
    }
}

void TypingIndicators::_expire()
{
    const qint64 now = _clock.elapsed();
    QList<std::pair<QString, QString>> gone;
    for (auto it = _typing.begin(); it != _typing.end();) {
        const qsizetype before = it->size();
        it->removeIf([now](const Typist &t) { return t.untilMs <= now; });
        if (it->size() != before) {
            const qsizetype cut = it.key().indexOf(u'\n');
            gone.append({it.key().first(cut), it.key().sliced(cut + 1)});
        }
        it = it->isEmpty() ? _typing.erase(it) : std::next(it);
    }
    _schedule();
    for (const auto &[serverId, conversation] : std::as_const(gone))
        Q_EMIT changed(serverId, conversation);
}

void TypingIndicators::_schedule()
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const QList<Typist> &typists : std::as_const(_typing)) {
        for (const Typist &t : typists)
            next = std::min(next, t.untilMs);
    }
    if (next == std::numeric_limits<qint64>::max()) {
        _timer.stop();
        return;
    }
    // Lapses at 7000 and 9000, seen at 3000, arm the timer for 4000 ms; one already past gives 0,
    // not a negative interval.
    _timer.start(int(std::max<qint64>(0, next - _clock.elapsed())));
}
