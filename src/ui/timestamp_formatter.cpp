/*
 * Turns millisecond timestamps into text by an ICU date pattern, with HH:mm as the fallback.
 * format() has _prepare() rebuild the formatter when the pattern changes, then reuses the last
 * text while the time stays in the same slot, whose length slotOf() derives from the pattern.
 */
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
    // The locale is fixed, so month and day names come out in English whatever the desktop's
    // language.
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

// Lines in a flood share their minute: a text is reused for as long as the pattern
// cannot change. Letters inside quotes are literal text.
qint64 slotOf(const QString &pattern)
{
    // "HH:mm:ss" gives 1000 and "HH:mm 's'" gives 60000, as its s is quoted. Fractions of a second
    // (S) and milliseconds of the day (A) give 0, which turns reuse off. A doubled quote toggles
    // twice and changes nothing.
    bool quoted = false;
    bool seconds = false;
    for (QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u'S' || c == u'A'))
            return 0;
        else if (!quoted && c == u's')
            seconds = true;
    }
    return seconds ? 1000 : 60000;
}

qint64 floorDiv(qint64 value, qint64 by)
{
    // Plain division rounds towards zero and would put -1 ms into slot 0 of the next minute; here
    // (-1 - 60000 + 1) / 60000 gives -1.
    return value >= 0 ? value / by : (value - by + 1) / by;
}

} // namespace

TimestampFormatter::TimestampFormatter()
    : _fallback(makeFormat(QStringLiteral("HH:mm")))
{
}

TimestampFormatter::~TimestampFormatter() = default;

bool TimestampFormatter::_prepare(const QString &pattern)
{
    // Failure is remembered too, so an unusable pattern is not parsed again for each line.
    if (_prepared && pattern == _pattern)
        return _patternUsable;
    _prepared = true;
    _pattern = pattern;
    _format = makeFormat(pattern);
    _patternUsable = _format != nullptr;
    // Otherwise the old pattern's text could be returned for a time in the same slot.
    _cachedText.clear();
    _slotMs = slotOf(pattern);
    return _patternUsable;
}

QString TimestampFormatter::format(qint64 msecsSinceEpoch, const QString &pattern)
{
    if (_prepare(pattern)) {
        const qint64 slot = _slotMs ? floorDiv(msecsSinceEpoch, _slotMs) : 0;
        if (_slotMs && !_cachedText.isEmpty() && slot == _cachedSlot)
            return _cachedText;
        // An unknown letter shows up only here, not in _prepare(), and leads on to the fallback.
        if (std::optional<QString> text = apply(*_format, msecsSinceEpoch)) {
            if (_slotMs) {
                _cachedSlot = slot;
                _cachedText = *text;
            }
            return *text;
        }
    }
    if (_fallback) {
        if (std::optional<QString> text = apply(*_fallback, msecsSinceEpoch))
            return *text;
    }
    return QString();
}
