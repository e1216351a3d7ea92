/*
 * Turns an activity time into a short label. The constructor builds three ICU formatters once, and
 * format() picks one of them, or a fixed word, by comparing local dates. A formatter that could
 * not be built stays null and yields an empty label.
 */
#include "ui/conversation_time_label.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace {

std::unique_ptr<icu::SimpleDateFormat> fromSkeleton(icu::DateTimePatternGenerator *generator,
                                                    const char *skeleton)
{
    const icu::Locale locale("en_US");
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern;
    if (generator)
        pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (!generator || U_FAILURE(status))
        return nullptr;
    status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

QString apply(icu::SimpleDateFormat *format, const QDateTime &time)
{
    if (!format)
        return QString();
    icu::UnicodeString out;
    format->format(static_cast<UDate>(time.toMSecsSinceEpoch()), out);
    // The length is passed because ICU's buffer need not end in a null character.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace

ConversationTimeLabel::ConversationTimeLabel()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale("en_US"), status));
    if (U_FAILURE(status))
        generator.reset();
    _time = fromSkeleton(generator.get(), "Hm");
    _weekday = fromSkeleton(generator.get(), "E");
    _monthDay = fromSkeleton(generator.get(), "MMMd");
}

// Defined here, where SimpleDateFormat is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ConversationTimeLabel::~ConversationTimeLabel() = default;

QString ConversationTimeLabel::format(const QDateTime &activity, const QDateTime &now)
{
    // A server time comes in UTC; the calendar days are the user's.
    const QDateTime local = activity.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QDate day = local.date();
    const QDate today = localNow.date();
    if (day == today)
        return apply(_time.get(), local);
    // Goes by calendar date, not elapsed time: 23:59 seen at 00:01 is already "Yesterday".
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Counts full 24-hour spans, rounded down. Seen on a Monday at 10:00, the previous Monday at
    // 11:00 is 6 days old and shows its weekday; at 09:00 it is 7 and shows month and day.
    const qint64 wholeDays = local.msecsTo(localNow) / (24LL * 3600 * 1000);
    if (wholeDays >= 7)
        return apply(_monthDay.get(), local);
    return apply(_weekday.get(), local);
}
