/*
 * Remembers for each host a port, an expiry time and a preload flag, and keeps them as one JSON
 * object in the preferences. load() fills the table, policy() looks a host up and removes an
 * expired entry, and remember() adds, replaces or withdraws one; changes are written by _save().
 * Stored data that load() cannot read is set aside in memory so that a later save does not lose
 * it.
 */
#include "providers/sts_policy_store.h"

#include "platform/debug_log.h"
#include "platform/preferences_store.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {
const QString policiesKey = QStringLiteral("stsPolicies");
// Far enough for any policy, near enough that adding it to now cannot overflow.
constexpr qint64 maxDurationSeconds = qint64(100) * 365 * 24 * 3600;
} // namespace

StsPolicyStore::StsPolicyStore(PreferencesStore *prefs)
    : _prefs(prefs)
    , _clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void StsPolicyStore::load()
{
    _policies.clear();
    const std::optional<QString> text = _prefs ? _prefs->getString(policiesKey) : std::nullopt;
    if (!text)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        DebugLog::write(u"Failed to load STS policies: " +
                        (error.error != QJsonParseError::NoError
                             ? error.errorString()
                             : QStringLiteral("not a JSON object")));
        // Kept so that the next _save() can copy it to another key before overwriting it.
        _unreadableText = *text;
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue port = entry.value(u"port");
        const QJsonValue expires = entry.value(u"expiresAt");
        // toInt() gives 0 for a value that is not a whole number, so a port such as 6697.5 fails
        // the range test below.
        const int portNumber = port.toInt();
        if (!it.value().isObject() || !port.isDouble() || portNumber < 1 || portNumber > 65535 ||
            !expires.isDouble()) {
            DebugLog::write(u"Failed to load STS policies: the entry of " + it.key() +
                            u" has no port or expiry");
            // Kept under its stored name and written back by _save(), so one bad entry costs
            // neither itself nor the others.
            _unreadable.insert(it.key(), it.value());
            continue;
        }
        _policies.insert(
            _key(it.key()),
            Policy{portNumber, qint64(expires.toDouble()), entry.value(u"preload").toBool()});
    }
}

std::optional<StsPolicyStore::Policy> StsPolicyStore::policy(const QString &host)
{
    const auto found = _policies.constFind(_key(host));
    if (found == _policies.cend())
        return std::nullopt;
    // A policy whose expiry equals the current time already counts as expired.
    if (found->expiresAtMs > _clock())
        return *found;
    DebugLog::write(u"The STS policy of " + host + u" has expired");
    _policies.erase(found);
    // The task is not awaited: the caller gets its answer at once while the write goes on.
    _save();
    return std::nullopt;
}

QCoro::Task<> StsPolicyStore::remember(QString host, int port, qint64 durationSeconds, bool preload)
{
    const QString key = _key(host);
    // A duration of zero or less withdraws the policy; if the host had none, nothing is written.
    if (durationSeconds <= 0) {
        if (!_policies.remove(key))
            co_return;
        DebugLog::write(u"The STS policy of " + host + u" was withdrawn");
    } else {
        // Capping before the multiplication keeps the milliseconds in range. A duration of 86,400
        // seconds becomes an expiry 86,400,000 ms from now.
        const qint64 seconds = std::min(durationSeconds, maxDurationSeconds);
        _policies.insert(key, Policy{port, _clock() + seconds * 1000, preload});
    }
    QCoro::Task<> saving = _save();
    co_await saving;
}

QCoro::Task<> StsPolicyStore::_save()
{
    if (!_prefs)
        co_return;
    // Starting from the unreadable entries lets a current policy with the same key replace the old
    // one.
    QJsonObject object = _unreadable;
    for (auto it = _policies.cbegin(); it != _policies.cend(); ++it) {
        object.insert(it.key(),
                      QJsonObject{{QStringLiteral("port"), it->port},
                                  {QStringLiteral("expiresAt"), double(it->expiresAtMs)},
                                  {QStringLiteral("preload"), it->preload}});
    }
    // From here on only locals are used, because this object or the preferences may be destroyed
    // during a wait. The JSON object was therefore built beforehand.
    QPointer<PreferencesStore> prefs = _prefs;
    if (_unreadableText) {
        // The exchange empties the member before the wait, so the old text is set aside once and
        // later saves skip this step.
        const QString kept = *std::exchange(_unreadableText, std::nullopt);
        QCoro::Task<bool> keeping = prefs->setString(policiesKey + u".unreadable", kept);
        co_await keeping;
        if (!prefs)
            co_return;
    }
    QCoro::Task<bool> writing = prefs->setString(
        policiesKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    co_await writing;
}
