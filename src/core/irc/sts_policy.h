#pragma once
// A server's Strict Transport Security policy, as its "sts" capability states it.

#include <QString>
#include <optional>

struct StsPolicy
{
    std::optional<int> port; // where TLS is offered (what counts on a plain connection)
    std::optional<qint64> durationSeconds; // how long to keep to TLS (what counts over TLS)
    bool preload = false;

    // Reads the capability's value ("duration=300,port=6697,preload"); keys we do not know
    // are skipped. nullopt (and *error says why) for a value that cannot be trusted.
    static std::optional<StsPolicy> parse(QStringView value, QString *error = nullptr);
};
