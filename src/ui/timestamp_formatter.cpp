#include "timestamp_formatter.h"

#include <optional>
#include <unicode/fpositer.h>
#include <unicode/smpdtfmt.h>

namespace {

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), icu::Locale("en_US"), status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

// Only this overload reports an unknown pattern letter.
std::optional<QString> apply(icu::SimpleDateFormat &format, qint64 msecs)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    icu::FieldPositionIterator positions;
    format.format(static_cast<UDate>(msecs), out, &positions, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace

TimestampFormatter::TimestampFormatter()
    : _fallback(makeFormat(QStringLiteral("HH:mm")))
{
}

TimestampFormatter::~TimestampFormatter() = default;

bool TimestampFormatter::_prepare(const QString &pattern)
{
    if (_prepared && pattern == _pattern)
        return _patternUsable;
    _prepared = true;
    _pattern = pattern;
    _format = makeFormat(pattern);
    _patternUsable = _format != nullptr;
    return _patternUsable;
}

QString TimestampFormatter::format(qint64 msecsSinceEpoch, const QString &pattern)
{
    if (_prepare(pattern)) {
        if (std::optional<QString> text = apply(*_format, msecsSinceEpoch))
            return *text;
    }
    if (_fallback) {
        if (std::optional<QString> text = apply(*_fallback, msecsSinceEpoch))
            return *text;
    }
    return QString();
}
