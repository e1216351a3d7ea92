#pragma once
// The STS policies servers gave over TLS, by host, kept in the preferences: until one expires,
// its host is reached only over TLS on the policy's port.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class PreferencesStore;

class StsPolicyStore
{
public:
    struct Policy
    {
        int port = 0;
        qint64 expiresAtMs = 0;
        bool preload = false;
    };
    using Clock = std::function<qint64()>;

    explicit StsPolicyStore(PreferencesStore *prefs);

    // Reads the stored policies; the preferences must be loaded.
    void load();
    // The policy of host still in force; an expired one is forgotten (and the store saved).
    std::optional<Policy> policy(const QString &host);
    // A policy seen over TLS: kept for durationSeconds from now; 0 forgets it.
    QCoro::Task<> remember(QString host, int port, qint64 durationSeconds, bool preload);

    void setClock(Clock clock) { _clock = std::move(clock); }

private:
    QCoro::Task<> _save();
    static QString _key(const QString &host) { return host.toLower(); }

    QPointer<PreferencesStore> _prefs;
    QHash<QString, Policy> _policies;
    // Entries that could not be read are written back unchanged, never dropped.
    QJsonObject _unreadable;
    std::optional<QString> _unreadableText;
    Clock _clock;
};
