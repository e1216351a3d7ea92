#include "irc/irc_message.h"

#include <array>

namespace {

bool isTrimmed(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView trimLeft(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isTrimmed(s[i].unicode()))
        ++i;
    return s.sliced(i);
}

QStringView trim(QStringView s)
{
    s = trimLeft(s);
    qsizetype end = s.size();
    while (end > 0 && isTrimmed(s[end - 1].unicode()))
        --end;
    return s.first(end);
}

// Commands seen on every busy connection share one string each instead of
// allocating per line.
QString commandText(QStringView raw)
{
    bool upper = true;
    bool digits = raw.size() == 3;
    for (QChar c : raw) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            upper = false;
        else if (u > 0x7F)
            upper = false;
        if (u < '0' || u > '9')
            digits = false;
    }
    if (digits) {
        static const auto numerics = [] {
            std::array<QString, 1000> all;
            for (int i = 0; i < 1000; ++i)
                all[i] = QString::number(i).rightJustified(3, u'0');
            return all;
        }();
        return numerics[(raw[0].unicode() - '0') * 100 + (raw[1].unicode() - '0') * 10 +
                        (raw[2].unicode() - '0')];
    }
    if (!upper)
        return raw.toString().toUpper();
    static const QString common[] = {
        QStringLiteral("PRIVMSG"), QStringLiteral("NOTICE"),  QStringLiteral("JOIN"),
        QStringLiteral("PART"),    QStringLiteral("QUIT"),    QStringLiteral("NICK"),
        QStringLiteral("MODE"),    QStringLiteral("PING"),    QStringLiteral("PONG"),
        QStringLiteral("CAP"),     QStringLiteral("KICK"),    QStringLiteral("TOPIC"),
        QStringLiteral("AWAY"),    QStringLiteral("ACCOUNT"), QStringLiteral("TAGMSG"),
    };
    for (const QString &c : common) {
        if (c.size() == raw.size() && QStringView(c) == raw)
            return c;
    }
    return raw.toString();
}

// Tag keys that arrive on nearly every line share one string each.
QString tagKey(QStringView raw)
{
    static const QString common[] = {
        QStringLiteral("time"),  QStringLiteral("msgid"), QStringLiteral("account"),
        QStringLiteral("batch"), QStringLiteral("label"),
    };
    for (const QString &k : common) {
        if (k.size() == raw.size() && QStringView(k) == raw)
            return k;
    }
    return raw.toString();
}

int digitsAt(QStringView s, qsizetype pos, int count)
{
    if (pos + count > s.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The server-time form: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|+HHMM|+HH).
std::optional<qint64> parseZonedIso(QStringView s)
{
    const int year = digitsAt(s, 0, 4);
    const int month = digitsAt(s, 5, 2);
    const int day = digitsAt(s, 8, 2);
    const int hour = digitsAt(s, 11, 2);
    const int minute = digitsAt(s, 14, 2);
    const int second = digitsAt(s, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || s[4] != u'-' || s[7] != u'-' ||
        (s[10] != u'T' && s[10] != u't') || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > monthDays[month - 1] + (month == 2 && isLeap(year)))
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
        ++pos;
        int scale = 100;
        const qsizetype start = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            millis += (s[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    if (pos >= s.size())
        return std::nullopt;
    int offsetMinutes = 0;
    if (s[pos] == u'Z' || s[pos] == u'z') {
        ++pos;
    } else if (s[pos] == u'+' || s[pos] == u'-') {
        const int sign = s[pos] == u'-' ? -1 : 1;
        const int oh = digitsAt(s, pos + 1, 2);
        if (oh < 0 || oh > 23)
            return std::nullopt;
        pos += 3;
        int om = 0;
        if (pos < s.size()) {
            if (s[pos] == u':')
                ++pos;
            om = digitsAt(s, pos, 2);
            if (om < 0 || om > 59)
                return std::nullopt;
            pos += 2;
        }
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (pos != s.size())
        return std::nullopt;
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
        second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

} // namespace

IrcMessage::IrcMessage(Tags tags, std::optional<QString> prefix, QString command,
                       QStringList params, std::optional<qint64> timeMs)
    : _tags(std::move(tags))
    , _prefix(std::move(prefix))
    , _command(std::move(command))
    , _params(std::move(params))
    , _timeMs(timeMs ? *timeMs : QDateTime::currentMSecsSinceEpoch())
{
}

IrcMessage IrcMessage::parse(QStringView line)
{
    IrcMessage m;
    QStringView rest = trim(line);

    if (rest.startsWith(u'@')) {
        const qsizetype space = rest.indexOf(u' ');
        const QStringView block = space < 0 ? rest.sliced(1) : rest.sliced(1, space - 1);
        rest = space < 0 ? QStringView() : trimLeft(rest.sliced(space + 1));
        m._tags.reserve(4);
        qsizetype start = 0;
        while (start <= block.size()) {
            qsizetype end = block.indexOf(u';', start);
            if (end < 0)
                end = block.size();
            const QStringView piece = block.sliced(start, end - start);
            const qsizetype eq = piece.indexOf(u'=');
            QString key = tagKey(eq < 0 ? piece : piece.first(eq));
            QString value = eq < 0 ? QString() : unescapeTagValue(piece.sliced(eq + 1));
            auto existing = std::find_if(m._tags.begin(), m._tags.end(),
                                         [&](const auto &t) { return t.first == key; });
            if (existing != m._tags.end())
                existing->second = std::move(value);
            else
                m._tags.emplaceBack(std::move(key), std::move(value));
            start = end + 1;
        }
    }

    if (rest.startsWith(u':')) {
        const qsizetype space = rest.indexOf(u' ');
        m._prefix = (space < 0 ? rest.sliced(1) : rest.sliced(1, space - 1)).toString();
        rest = space < 0 ? QStringView() : trimLeft(rest.sliced(space + 1));
    }

    const qsizetype space = rest.indexOf(u' ');
    m._command = commandText(space < 0 ? rest : rest.first(space));
    if (space >= 0) {
        QStringView params = trimLeft(rest.sliced(space + 1));
        m._params.reserve(4);
        while (!params.isEmpty()) {
            if (params.startsWith(u':')) {
                m._params.append(params.sliced(1).toString());
                break;
            }
            const qsizetype next = params.indexOf(u' ');
            if (next < 0) {
                m._params.append(params.toString());
                break;
            }
            m._params.append(params.first(next).toString());
            params = trimLeft(params.sliced(next + 1));
        }
    }

    std::optional<qint64> time;
    for (const auto &[key, value] : std::as_const(m._tags)) {
        if (key == u"time") {
            time = parseIsoTime(value);
            break;
        }
    }
    m._timeMs = time ? *time : QDateTime::currentMSecsSinceEpoch();
    return m;
}

std::optional<qint64> IrcMessage::parseIsoTime(QStringView text)
{
    if (text.size() >= 20) {
        if (auto ms = parseZonedIso(text))
            return ms;
    }
    // Rarer forms (no zone designator means local time) go through the general parser.
    const QDateTime dt = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

std::optional<QString> IrcMessage::tag(QStringView key) const
{
    for (const auto &[k, v] : _tags) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

std::optional<QString> IrcMessage::nick() const
{
    if (!_prefix)
        return std::nullopt;
    const qsizetype bang = _prefix->indexOf(u'!');
    return bang < 0 ? *_prefix : _prefix->first(bang);
}

std::optional<QString> IrcMessage::user() const
{
    if (!_prefix)
        return std::nullopt;
    const qsizetype bang = _prefix->indexOf(u'!');
    const qsizetype at = _prefix->indexOf(u'@');
    if (bang < 0 || at < 0 || at < bang)
        return std::nullopt;
    return _prefix->sliced(bang + 1, at - bang - 1);
}

std::optional<QString> IrcMessage::host() const
{
    if (!_prefix)
        return std::nullopt;
    const qsizetype at = _prefix->indexOf(u'@');
    if (at < 0)
        return std::nullopt;
    return _prefix->sliced(at + 1);
}

std::optional<QString> IrcMessage::target() const
{
    if (_params.isEmpty())
        return std::nullopt;
    return _params.first();
}

std::optional<QString> IrcMessage::trailing() const
{
    if (_params.isEmpty())
        return std::nullopt;
    return _params.last();
}

QString IrcMessage::unescapeTagValue(QStringView value)
{
    if (!value.contains(u'\\'))
        return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case ':':
            out.append(u';');
            break;
        case 's':
            out.append(u' ');
            break;
        case '\\':
            out.append(u'\\');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case 'n':
            out.append(u'\n');
            break;
        default:
            out.append(c);
            out.append(next);
            break;
        }
        ++i;
    }
    return out;
}

QString IrcMessage::escapeTagValue(const QString &value)
{
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u';', QStringLiteral("\\:"));
    out.replace(u' ', QStringLiteral("\\s"));
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

QString IrcMessage::toRaw() const
{
    QString out;
    if (!_tags.isEmpty()) {
        out += u'@';
        bool first = true;
        for (const auto &[key, value] : _tags) {
            if (!first)
                out += u';';
            first = false;
            out += key;
            if (!value.isEmpty())
                out += u'=' + escapeTagValue(value);
        }
        out += u' ';
    }
    if (_prefix)
        out += u':' + *_prefix + u' ';
    out += _command;
    for (qsizetype i = 0; i < _params.size(); ++i) {
        out += u' ';
        const QString &p = _params[i];
        if (i == _params.size() - 1 && (p.contains(u' ') || p.startsWith(u':')))
            out += u':';
        out += p;
    }
    return out;
}
