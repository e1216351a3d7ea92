/*
 * Turns the text of emoji-test.txt into one list per category and an index from an emoji's text to
 * its place. parse() walks the lines in order, carrying the current category and the last untoned
 * entry, so order matters: a toned form is attached only to the base most recently read.
 * instance() holds one parsed catalog for the program, and lookups leave a catalog unchanged.
 */
#include "ui/emoji_catalog.h"

#include "platform/debug_log.h"

#include <QFile>
#include <charconv>

namespace {
bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

QByteArrayView trimmed(QByteArrayView text)
{
    // Carriage returns are stripped too, because parse() splits lines at the newline alone.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.chop(1);
    return text;
}

int categoryOfGroup(QByteArrayView group)
{
    // People & Body shares a tab with Smileys, so both groups append to one list.
    static const std::pair<QByteArrayView, int> groups[] = {
        {"Smileys & Emotion", EmojiCatalog::Smileys},
        {"People & Body", EmojiCatalog::Smileys},
        {"Animals & Nature", EmojiCatalog::Animals},
        {"Food & Drink", EmojiCatalog::Food},
        {"Activities", EmojiCatalog::Activities},
        {"Travel & Places", EmojiCatalog::Travel},
        {"Objects", EmojiCatalog::Objects},
        {"Symbols", EmojiCatalog::Symbols},
        {"Flags", EmojiCatalog::Flags},
    };
    for (const auto &[name, category] : groups) {
        if (group == name)
            return category;
    }
    return -1; // Component, and any group a later file adds
}

// "1F44B 1F3FD" -> code points; empty for anything else.
QList<char32_t> codePoints(QByteArrayView field)
{
    QList<char32_t> result;
    const char *p = field.data();
    const char *const end = p + field.size();
    while (p < end) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        uint32_t value = 0;
        const auto [next, error] = std::from_chars(p, end, value, 16);
        // One bad token rejects the whole field, so a sequence is never kept in part.
        if (error != std::errc() || next == p || value > 0x10FFFF)
            return {};
        result.append(char32_t(value));
        p = next;
    }
    return result;
}

// "👋🏽 E1.0 waving hand: medium skin tone" -> "waving hand: medium skin tone"
QString nameOf(QByteArrayView comment)
{
    comment = trimmed(comment);
    // The first pass drops the emoji itself, the second its version. If no space is left to cut
    // at, the name is empty.
    for (int skip = 0; skip < 2; ++skip) {
        const qsizetype space = comment.indexOf(' ');
        if (space < 0)
            return {};
        comment = trimmed(comment.sliced(space + 1));
    }
    return QString::fromUtf8(comment);
}
} // namespace

const std::array<EmojiCatalog::CategoryInfo, EmojiCatalog::categoryCount> &
EmojiCatalog::categoryInfo()
{
    // Listed in the order of Category, whose values serve as the index.
    static const std::array<CategoryInfo, categoryCount> info = {{
        {QStringLiteral("Recent"), QStringLiteral("access_time")},
        {QStringLiteral("Smileys & People"), QStringLiteral("tag_faces")},
        {QStringLiteral("Animals & Nature"), QStringLiteral("pets")},
        {QStringLiteral("Food & Drink"), QStringLiteral("fastfood")},
        {QStringLiteral("Activities"), QStringLiteral("directions_run")},
        {QStringLiteral("Travel & Places"), QStringLiteral("location_city")},
        {QStringLiteral("Objects"), QStringLiteral("lightbulb_outline")},
        {QStringLiteral("Symbols"), QStringLiteral("emoji_symbols")},
        {QStringLiteral("Flags"), QStringLiteral("flag")},
    }};
    return info;
}

EmojiCatalog EmojiCatalog::parse(QByteArrayView text)
{
    EmojiCatalog catalog;
    int category = -1;
    // The last entry without a tone, keyed by its code points less tones and presentation
    // selectors: toned forms drop the selector (261D FE0F, then 261D 1F3FB).
    int baseRow = -1;
    QList<char32_t> baseKey;

    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;

        if (line.startsWith("# group:")) {
            category = categoryOfGroup(trimmed(line.sliced(8)));
            // A row number means something only within its own category's list, so a base must not
            // carry over into the next group.
            baseRow = -1;
            continue;
        }
        if (category < 0 || line.isEmpty() || line.front() == '#')
            continue;
        const qsizetype semicolon = line.indexOf(';');
        const qsizetype hash = line.indexOf('#');
        // This also covers a line without '#': hash is then -1, below any semicolon position.
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (trimmed(line.sliced(semicolon + 1, hash - semicolon - 1)) != "fully-qualified")
            continue;
        const QList<char32_t> points = codePoints(trimmed(line.first(semicolon)));
        if (points.isEmpty())
            continue;

        // 261D FE0F gives the key 261D and no tone, so it becomes the base; 261D 1F3FB gives the
        // same key with tone 1F3FB and joins it as a variant.
        QList<char32_t> key;
        char32_t tone = 0;
        bool mixedTones = false;
        for (char32_t c : points) {
            if (isSkinTone(c)) {
                // The same tone twice is accepted; 1F3FB followed by 1F3FD sets the flag, which
                // then stays set for this line.
                mixedTones = mixedTones || (tone && tone != c);
                tone = c;
            } else if (c != 0xFE0F) {
                key.append(c);
            }
        }
        const QString emoji = QString::fromUcs4(points.constData(), points.size());
        const QString name = nameOf(line.sliced(hash + 1));
        QList<EmojiEntry> &list = catalog._emoji[category];
        if (!tone) {
            // The index stores row numbers rather than pointers, because later appends may move
            // the list's entries.
            baseRow = int(list.size());
            baseKey = key;
            list.append({emoji, name, {}, {}});
            catalog._index.insert(emoji, {category, baseRow, -1});
        } else if (!mixedTones && baseRow >= 0 && key == baseKey) {
            EmojiEntry &base = list[baseRow];
            // The size before the append is the new variant's index: the first tone gets 0, the
            // second 1.
            catalog._index.insert(emoji, {category, baseRow, int(base.variants.size())});
            base.variants.append(emoji);
            base.variantNames.append(name);
        }
        // Mixed tones would make the choice 25 wide; a toned form without its base is unreachable.
    }
    return catalog;
}

const EmojiCatalog &EmojiCatalog::instance()
{
    // Runs once. A failed open counts as that one run, so the catalog then stays empty until the
    // program ends.
    static const EmojiCatalog catalog = [] {
        QFile file(QStringLiteral(":/parlo/emoji/emoji-test.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            DebugLog::write(QStringLiteral("Emoji list not found: ") + file.errorString());
            return EmojiCatalog();
        }
        const QByteArray text = file.readAll();
        return parse(text);
    }();
    return catalog;
}

const QList<EmojiEntry> &EmojiCatalog::emoji(int category) const
{
    // The function returns a reference, so the empty fallback has to outlive the call.
    static const QList<EmojiEntry> none;
    return category >= 0 && category < categoryCount ? _emoji[category] : none;
}

EmojiCatalog::Found EmojiCatalog::find(const QString &text) const
{
    // Matches the exact text, presentation selectors included.
    const auto it = _index.constFind(text);
    if (it == _index.cend())
        return {};
    // The entry pointer leads into this catalog's own list, so it must not be used after the
    // catalog is gone.
    return {&_emoji[it->category][it->row], it->variant};
}
