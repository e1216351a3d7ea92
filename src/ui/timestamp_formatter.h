#pragma once
// Formats message times in local time with a user-chosen date pattern (English symbols).

#include <QString>
#include <memory>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

class TimestampFormatter
{
public:
    TimestampFormatter();
    ~TimestampFormatter();
    TimestampFormatter(const TimestampFormatter &) = delete;
    TimestampFormatter &operator=(const TimestampFormatter &) = delete;

    // The time in the given pattern; "HH:mm" when the pattern cannot be applied.
    QString format(qint64 msecsSinceEpoch, const QString &pattern);

private:
    bool _prepare(const QString &pattern);

    QString _pattern;
    bool _prepared = false;
    bool _patternUsable = false;
    // The span one text stands for (a minute for "HH:mm"); 0 when the pattern shows
    // fractions of a second.
    qint64 _slotMs = 0;
    qint64 _cachedSlot = 0;
    QString _cachedText;
    std::unique_ptr<icu::SimpleDateFormat> _format;
    std::unique_ptr<icu::SimpleDateFormat> _fallback;
};
