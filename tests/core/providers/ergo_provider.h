#pragma once
// A connection manager against the second test server (ergo), for the provider tests that
// need what only it offers.

#include "ergo_server.h"
#include "models/server_config.h"
#include "platform/preferences_store.h"
#include "providers/irc_provider.h"

#include <QRandomGenerator>
#include <QTest>
#include <memory>

namespace ErgoProvider {

constexpr int waitMs = 8000;

// A name no earlier run of the test has left on the server.
inline QString unique(const char *prefix)
{
    return QLatin1String(prefix) +
        QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16);
}

// The server "ergo" on the plain listener, without reconnects.
inline ServerConfig::Fields serverFields(const ErgoServer &ergo, const QString &nickname)
{
    ServerConfig::Fields fields;
    fields.id = QStringLiteral("ergo");
    fields.name = QStringLiteral("Ergo");
    fields.host = ergo.host();
    fields.port = ergo.plainPort();
    fields.useSsl = false;
    fields.nickname = nickname;
    fields.autoReconnect = false;
    return fields;
}

// A started connection manager on these stores (db may be null), or null when it did not
// start in time.
inline std::unique_ptr<IrcProvider> start(PreferencesStore *prefs, MessageDatabase *db = nullptr)
{
    auto provider = std::make_unique<IrcProvider>(prefs, nullptr, db, nullptr);
    provider->updateSettings(AppSettings());
    if (!QTest::qWaitFor([&] { return provider->isInitialized(); }, waitMs))
        return nullptr;
    return provider;
}

} // namespace ErgoProvider
