#include "irc/irc_message.h"

#include <QHash>
#include <QVarLengthArray>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

inline QStringView trimLeft(QStringView s)
{
    // Usually nothing to trim: answer that without a call.
    if (!s.isEmpty() && s[0].unicode() > 0x20 && s[0].unicode() < 0x85)
        return s;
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

// Equality of short texts, cheaper than QStringView's operator==. An empty view may have no
// data pointer, which memcmp must not be given.
bool same(QStringView a, QStringView b)
{
    return a.size() == b.size() &&
        (a.isEmpty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(QChar)) == 0);
}

// Commands seen on every busy connection share one string each instead of
// allocating per line.
QString commandText(QStringView raw)
{
    if (raw.size() == 3) {
        const unsigned a = raw[0].unicode() - u'0';
        const unsigned b = raw[1].unicode() - u'0';
        const unsigned c = raw[2].unicode() - u'0';
        if (a <= 9 && b <= 9 && c <= 9) {
            static const auto numerics = [] {
                std::array<QString, 1000> all;
                for (int i = 0; i < 1000; ++i)
                    all[i] = QString::number(i).rightJustified(3, u'0');
                return all;
            }();
            return numerics[a * 100 + b * 10 + c];
        }
    }
    static const QString common[] = {
        QStringLiteral("PRIVMSG"), QStringLiteral("NOTICE"),  QStringLiteral("JOIN"),
        QStringLiteral("PART"),    QStringLiteral("QUIT"),    QStringLiteral("NICK"),
        QStringLiteral("MODE"),    QStringLiteral("PING"),    QStringLiteral("PONG"),
        QStringLiteral("CAP"),     QStringLiteral("KICK"),    QStringLiteral("TOPIC"),
        QStringLiteral("AWAY"),    QStringLiteral("ACCOUNT"), QStringLiteral("TAGMSG"),
    };
    for (const QString &c : common) {
        if (same(c, raw))
            return c;
    }
    for (QChar c : raw) {
        if ((c >= u'a' && c <= u'z') || c.unicode() > 0x7F)
            return raw.toString().toUpper();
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
        if (same(k, raw))
            return k;
    }
    return raw.toString();
}

// The position of the first of `units` in s at or after `from`, else s.size(). Scans are
// most of the parser's work, so where SSE2 is there they look at eight units per step.
template<char16_t... units> qsizetype findFirst(QStringView s, qsizetype from = 0)
{
    const char16_t *begin = s.utf16();
    const char16_t *p = begin + from;
    const char16_t *end = begin + s.size();
#if defined(__SSE2__)
    for (; end - p >= 8; p += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chunk, _mm_set1_epi16(short(units))))), ...);
        if (const int mask = _mm_movemask_epi8(hits))
            return p - begin + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; p < end; ++p) {
        if (((*p == units) || ...))
            break;
    }
    return p - begin;
}

// A tag key inside the line, as a hash key. Qt's own string hash costs over 100 ns per
// short key here; tag keys are short, so a multiply per character is enough. The seed is
// Qt's random per-process one, so keys that collide cannot be chosen in advance.
struct TagKeyView
{
    QStringView text;
    friend bool operator==(TagKeyView a, TagKeyView b) { return same(a.text, b.text); }
};

size_t qHash(TagKeyView key, size_t seed)
{
    quint64 h = seed ^ 0xcbf29ce484222325ULL;
    for (QChar c : key.text)
        h = (h ^ c.unicode()) * 0x100000001b3ULL;
    // Spread every bit into the low ones, which pick the bucket.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return size_t(h ^ (h >> 33));
}

// Finds a tag's position by key. A few tags are scanned; past a handful, a key→position
// hash keeps a line with a flood of tags linear in its length. Its keys are views of the
// line or of stored keys, both unchanged while the line is parsed.
class TagIndex
{
public:
    // The position of key's tag, or -1 when it is new and will be appended as the next one.
    // `after` is the rest of the line, from the end of this tag on.
    qsizetype find(const IrcMessage::Tags &tags, QStringView key, QStringView after)
    {
        if (_byKey.isEmpty()) {
            if (tags.size() < hashFrom) {
                for (qsizetype i = 0; i < tags.size(); ++i) {
                    if (same(tags[i].first, key))
                        return i;
                }
                return -1;
            }
            // Sized once for the tags still to come, rather than rehashed as they arrive.
            const QStringView block = after.first(findFirst<u' '>(after));
            _byKey.reserve(tags.size() + block.count(u';') + 1);
            for (qsizetype i = 0; i < tags.size(); ++i)
                _byKey.insert({tags[i].first}, i + 1);
        }
        // One lookup that also inserts; positions are stored plus one, so 0 means new.
        qsizetype &slot = _byKey[{key}];
        if (slot == 0) {
            slot = tags.size() + 1;
            return -1;
        }
        return slot - 1;
    }

private:
    static constexpr qsizetype hashFrom = 16;
    QHash<TagKeyView, qsizetype> _byKey;
};

// Reads the tag block that opens `line` with '@' into tags, noting which one is the time
// tag; returns where the block ends.
qsizetype readTags(QStringView line, IrcMessage::Tags &tags, qsizetype &timeTag)
{
    tags.reserve(4);
    TagIndex index;
    for (qsizetype start = 1;;) {
        const qsizetype end = findFirst<u';', u' '>(line, start);
        const QStringView piece = line.sliced(start, end - start);
        const qsizetype eq = findFirst<u'='>(piece);
        const QStringView key = piece.first(eq);
        const QStringView raw = eq < piece.size() ? piece.sliced(eq + 1) : QStringView();
        QString value =
            findFirst<u'\\'>(raw) < raw.size() ? IrcMessage::unescapeTagValue(raw) : raw.toString();
        qsizetype at = index.find(tags, key, line.sliced(end));
        if (at >= 0) {
            tags[at].second = std::move(value);
        } else {
            at = tags.size();
            tags.emplaceBack(tagKey(key), std::move(value));
        }
        if (same(key, u"time"))
            timeTag = at;
        if (end == line.size() || line[end] == u' ')
            return end;
        start = end + 1;
    }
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
    return _parse(line, std::nullopt);
}

IrcMessage IrcMessage::parse(QStringView line, qint64 receivedMs)
{
    return _parse(line, receivedMs);
}

IrcMessage IrcMessage::_parse(QStringView line, std::optional<qint64> receivedMs)
{
    IrcMessage m;
    QStringView rest = trim(line);

    qsizetype timeTag = -1;
    if (rest.startsWith(u'@')) {
        const qsizetype end = readTags(rest, m._tags, timeTag);
        rest = end < rest.size() ? trimLeft(rest.sliced(end + 1)) : QStringView();
    }

    if (rest.startsWith(u':')) {
        const qsizetype space = findFirst<u' '>(rest);
        m._prefix = rest.sliced(1, space - 1).toString();
        rest = space < rest.size() ? trimLeft(rest.sliced(space + 1)) : QStringView();
    }

    const qsizetype space = findFirst<u' '>(rest);
    m._command = commandText(rest.first(space));
    if (space < rest.size()) {
        // Cut first, so the list is allocated once at its final size.
        QVarLengthArray<QStringView, 16> pieces;
        QStringView params = trimLeft(rest.sliced(space + 1));
        while (!params.isEmpty()) {
            if (params.startsWith(u':')) {
                pieces.append(params.sliced(1));
                break;
            }
            const qsizetype next = findFirst<u' '>(params);
            if (next == params.size()) {
                pieces.append(params);
                break;
            }
            pieces.append(params.first(next));
            params = trimLeft(params.sliced(next + 1));
        }
        m._params.reserve(pieces.size());
        for (QStringView piece : pieces)
            m._params.append(piece.toString());
    }

    std::optional<qint64> time;
    if (timeTag >= 0)
        time = parseIsoTime(m._tags[timeTag].second);
    m._stamped = time.has_value();
    if (!time)
        time = receivedMs ? *receivedMs : QDateTime::currentMSecsSinceEpoch();
    m._timeMs = *time;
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
