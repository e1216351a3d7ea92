/*
 * Splits the value at its commas and fills a policy key by key, giving up at the first bad port or
 * duration so that no half-read policy is returned.
 */
#include "irc/sts_policy.h"

std::optional<StsPolicy> StsPolicy::parse(QStringView value, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<StsPolicy> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    StsPolicy policy;
    for (const QStringView pair : value.tokenize(u',', Qt::SkipEmptyParts)) {
        // A bare key has an empty text: that is enough for "preload", while "port" or "duration"
        // alone fails the number check.
        const qsizetype equals = pair.indexOf(u'=');
        const QStringView key = equals < 0 ? pair : pair.first(equals);
        const QStringView text = equals < 0 ? QStringView() : pair.sliced(equals + 1);
        bool isNumber = false;
        if (key == u"port") {
            const int port = text.toInt(&isNumber);
            if (!isNumber || port < 1 || port > 65535)
                return fail(u"the port \"" + text.toString() + u"\" is not one from 1 to 65535");
            policy.port = port;
        } else if (key == u"duration") {
            const qint64 duration = text.toLongLong(&isNumber);
            if (!isNumber || duration < 0)
                return fail(u"the duration \"" + text.toString() +
                            u"\" is not a number of seconds");
            // Zero is accepted, and a repeated key overwrites the earlier one.
            policy.durationSeconds = duration;
        } else if (key == u"preload") {
            policy.preload = true;
        }
    }
    // An empty value also ends here, with neither port nor duration set, so callers must check
    // both.
    return policy;
}
