#pragma once
// The short time of a conversation's last activity: the time today, "Yesterday", the
// weekday within a week, else month and day; always in local time, English date data.

#include <QDateTime>
#include <QString>
#include <memory>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

class ConversationTimeLabel
{
public:
    ConversationTimeLabel();
    ~ConversationTimeLabel();
    ConversationTimeLabel(const ConversationTimeLabel &) = delete;
    ConversationTimeLabel &operator=(const ConversationTimeLabel &) = delete;

    QString format(const QDateTime &activity, const QDateTime &now);

private:
    std::unique_ptr<icu::SimpleDateFormat> _time;
    std::unique_ptr<icu::SimpleDateFormat> _weekday;
    std::unique_ptr<icu::SimpleDateFormat> _monthDay;
};
