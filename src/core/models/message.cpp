/*
 * Stores a chat line compactly and compares, searches and exports it. The constructor packs id,
 * content and tags into one byte block, with one character width for the whole block. id(),
 * content() and the tag readers find their parts by walking the sizes in it, so writer and readers
 * must agree on the layout and on _wide. The methods that return a changed line alter a copy's
 * flags or time and leave the block alone.
 */
#include "models/message.h"

#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cstring>

namespace {
// Indexed by the numeric value of MessageType, so order and number of names must match the enum; a
// type inserted in one place only would shift the names after it.
const std::array<QString, 12> &typeNames()
{
    static const std::array<QString, 12> names = {
        QStringLiteral("privmsg"), QStringLiteral("notice"), QStringLiteral("action"),
        QStringLiteral("join"),    QStringLiteral("part"),   QStringLiteral("quit"),
        QStringLiteral("kick"),    QStringLiteral("mode"),   QStringLiteral("topic"),
        QStringLiteral("nick"),    QStringLiteral("system"), QStringLiteral("error"),
    };
    return names;
}
} // namespace

QString messageTypeName(MessageType type)
{
    return typeNames()[static_cast<size_t>(type)];
}

// The inverse of messageTypeName. The match is case-sensitive, and an unknown name gives nullopt.
std::optional<MessageType> messageTypeFromName(const QString &name)
{
    const auto &names = typeNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<MessageType>(i);
    }
    return std::nullopt;
}

namespace {

bool fitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

// The bytes appendVarint writes for value: 1 up to 127, 2 up to 16383, at most 5. The two must
// stay in step, because the constructor reserves by this count.
qsizetype varintSize(quint32 value)
{
    qsizetype size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

// Low seven bits go first, and the high bit marks that more bytes follow: 300 becomes 0xAC, 0x02.
void appendVarint(QByteArray &out, quint32 value)
{
    for (; value >= 0x80; value >>= 7)
        out.append(char((value & 0x7f) | 0x80));
    out.append(char(value));
}

// Undoes appendVarint and leaves at on the byte after the number: 0xAC, 0x02 gives 44 + (2 << 7) =
// 300. Only a byte with a clear high bit ends the loop, so at must stand on the start of a written
// size.
quint32 readVarint(const char *&at)
{
    quint32 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*at++);
        value |= quint32(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

void appendText(QByteArray &out, QStringView text, bool wide)
{
    if (wide) {
        // The UTF-16 units go in as they lie in memory, in host byte order; _text copies them back
        // the same way.
        out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return;
    }
    // Without wide, each character must be at most 0xff, or the cast to char would drop its high
    // byte.
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *to = out.data() + at;
    for (const QChar c : text)
        *to++ = char(c.unicode());
}

} // namespace

ChatMessage::ChatMessage(QString id, QString serverId, QString target, QString sender,
                         QString content, QDateTime timestamp, MessageType type, bool isOwnMessage,
                         bool isHighlight, MessageTags tags)
    : _serverId(std::move(serverId))
    , _target(std::move(target))
    , _sender(std::move(sender))
    , _timestamp(std::move(timestamp))
    , _contentSize(quint32(content.size()))
    , _type(quint8(type))
    , _isOwnMessage(isOwnMessage)
    , _isHighlight(isHighlight)
{
    // One character above 0xff anywhere, even in a tag, makes the entire block wide. The width
    // must be known before the first text is written, hence a separate pass over the tags, which
    // also counts the space needed.
    bool wide = !fitsLatin1(id) || !fitsLatin1(content);
    qsizetype characters = id.size() + content.size();
    qsizetype sizes = varintSize(quint32(id.size()));
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        wide = wide || !fitsLatin1(it.key()) || !fitsLatin1(it.value());
        characters += it.key().size() + it.value().size();
        sizes += varintSize(quint32(it.key().size())) + varintSize(quint32(it.value().size()));
    }
    // Set before the reserve below, because _charSize() reads it.
    _wide = wide;
    // Reserved at its size: appending within it never reallocates, and leaves no slack.
    QByteArray packed;
    packed.reserve(sizes + characters * _charSize());
    // Id "a1", content "hi" and one tag k=v are packed as 2, a1, hi, 1, 1, k, v: 3 size bytes and
    // 6 characters, so 9 bytes, or 15 when wide. The content's own size is kept in _contentSize
    // instead of the block.
    appendVarint(packed, quint32(id.size()));
    appendText(packed, id, wide);
    appendText(packed, content, wide);
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        appendVarint(packed, quint32(it.key().size()));
        appendVarint(packed, quint32(it.value().size()));
        appendText(packed, it.key(), wide);
        appendText(packed, it.value(), wide);
    }
    _packed = std::move(packed);
}

// In bytes, past the id's size and the id: for the id "a1" that is 1 + 2 = 3, or 1 + 4 = 5 when
// wide. The block must not be empty.
qsizetype ChatMessage::_contentOffset() const
{
    const char *at = _packed.constData();
    const quint32 idSize = readVarint(at);
    return at - _packed.constData() + qsizetype(idSize) * _charSize();
}

QByteArrayView ChatMessage::_idBytes() const
{
    // A default-constructed message has an empty block, whereas the constructor writes at least
    // the id's size byte.
    if (_packed.isEmpty())
        return {};
    const char *at = _packed.constData();
    const quint32 idSize = readVarint(at);
    return QByteArrayView(at, qsizetype(idSize) * _charSize());
}

QByteArrayView ChatMessage::_contentBytes() const
{
    if (_packed.isEmpty())
        return {};
    return QByteArrayView(_packed.constData() + _contentOffset(),
                          qsizetype(_contentSize) * _charSize());
}

// size counts characters, not bytes.
QString ChatMessage::_text(const char *at, qsizetype size) const
{
    if (size == 0)
        return QString();
    if (!_wide)
        return QString::fromLatin1(at, size);
    // Copied byte by byte: a wide text after a size byte need not be aligned.
    QString text(size, Qt::Uninitialized);
    std::memcpy(text.data(), at, size_t(size) * 2);
    return text;
}

QString ChatMessage::id() const
{
    const QByteArrayView bytes = _idBytes();
    return _text(bytes.data(), bytes.size() / _charSize());
}

QString ChatMessage::content() const
{
    const QByteArrayView bytes = _contentBytes();
    return _text(bytes.data(), bytes.size() / _charSize());
}

// Calls visit for each tag in packed order, which is the map's key order, until visit returns
// false. The pointers lead into the block and the texts have no terminator, so only the sizes, in
// characters, bound them.
template<typename Visit> void ChatMessage::_forEachTag(Visit visit) const
{
    if (_packed.isEmpty())
        return;
    const char *at = _packed.constData() + _contentOffset() + qsizetype(_contentSize) * _charSize();
    const char *end = _packed.constData() + _packed.size();
    while (at < end) {
        const qsizetype keySize = readVarint(at);
        const qsizetype valueSize = readVarint(at);
        const char *key = at;
        const char *value = key + keySize * _charSize();
        at = value + valueSize * _charSize();
        if (!visit(key, keySize, value, valueSize))
            return;
    }
}

MessageTags ChatMessage::tags() const
{
    MessageTags tags;
    _forEachTag([&](const char *key, qsizetype keySize, const char *value, qsizetype valueSize) {
        tags.insert(_text(key, keySize), _text(value, valueSize));
        return true;
    });
    return tags;
}

std::optional<QString> ChatMessage::tag(QStringView key) const
{
    std::optional<QString> found;
    _forEachTag([&](const char *k, qsizetype keySize, const char *value, qsizetype valueSize) {
        // A different length rules the key out without decoding it.
        if (keySize != key.size())
            return true;
        // The one-byte form is compared in place; the wide form is decoded first, as its bytes may
        // be unaligned.
        const bool same =
            _wide ? QStringView(_text(k, keySize)) == key : QLatin1String(k, keySize) == key;
        if (same)
            found = _text(value, valueSize);
        return !same;
    });
    return found;
}

// Identity is the id alone: lines with equal ids are equal whatever their text or flags, which
// matches qHash.
bool ChatMessage::operator==(const ChatMessage &other) const
{
    // Equal texts are packed alike when both are one byte a character, or both two.
    if (_wide == other._wide)
        return _idBytes() == other._idBytes();
    // A Latin-1 id may still be stored wide because of its line's content, so here the decoded ids
    // decide.
    return id() == other.id();
}

OrderedJsonObject ChatMessage::toJson() const
{
    QJsonObject tagsJson;
    // Held in a variable because each tags() call builds a new map, and the loop's two iterators
    // must belong to the same one.
    const MessageTags all = tags();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        tagsJson.insert(it.key(), it.value());
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), id())
        .insert(QStringLiteral("serverId"), _serverId)
        .insert(QStringLiteral("target"), _target)
        .insert(QStringLiteral("sender"), _sender)
        .insert(QStringLiteral("content"), content())
        .insert(QStringLiteral("timestamp"), _timestamp.toString(Qt::ISODateWithMs))
        .insert(QStringLiteral("type"), messageTypeName(type()))
        .insert(QStringLiteral("isOwnMessage"), bool(_isOwnMessage))
        .insert(QStringLiteral("isHighlight"), bool(_isHighlight))
        .insert(QStringLiteral("tags"), tagsJson);
    return json;
}

ChatMessage ChatMessage::withDelivery(bool fromServer, bool replay) const
{
    ChatMessage copy = *this;
    copy._isFromServer = fromServer;
    copy._isReplay = replay;
    return copy;
}

ChatMessage ChatMessage::withPending(bool pending) const
{
    ChatMessage copy = *this;
    copy._isPending = pending;
    return copy;
}

ChatMessage ChatMessage::withTimestamp(QDateTime timestamp) const
{
    ChatMessage copy = *this;
    copy._timestamp = std::move(timestamp);
    return copy;
}

bool ChatMessage::isSameLineAs(const ChatMessage &stored) const
{
    if (_type != stored._type)
        return false;
    // With the same width, equal texts have equal bytes and need no decoding.
    if (_wide == stored._wide ? _contentBytes() != stored._contentBytes()
                              : content() != stored.content())
        return false;
    // A missing msgid tag and an empty one both count as having none.
    const QString msgid = tag(u"msgid").value_or(QString());
    const QString storedMsgid = stored.tag(u"msgid").value_or(QString());
    if (!msgid.isEmpty() && !storedMsgid.isEmpty())
        return msgid == storedMsgid;
    // Positive when this line is stamped later than the stored one. For two own lines, 5000 ms
    // either way still matches, 5001 does not, and the sender is not compared.
    const qint64 delta = _timestamp.toMSecsSinceEpoch() - stored._timestamp.toMSecsSinceEpoch();
    if (_isOwnMessage && stored._isOwnMessage)
        return delta >= -ownReplayWindowMs && delta <= ownReplayWindowMs;
    return delta == 0 && _sender == stored._sender;
}

QStringList ChatMessage::urls() const
{
    QStringList result;
    // Results come in order of appearance, with repeats kept.
    auto it = urlPattern().globalMatch(content());
    while (it.hasNext())
        result.append(it.next().captured(0));
    return result;
}

bool ChatMessage::hasUrls() const
{
    return urlPattern().match(content()).hasMatch();
}

// Built on first use and then shared. A match runs up to white space or an angle, square or round
// bracket, so a closing parenthesis after an address stays out, while a trailing full stop stays
// in.
const QRegularExpression &ChatMessage::urlPattern()
{
    // Unicode properties make \s cover every kind of white space, not only ASCII.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>\[\]()]+)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
