#pragma once
// The emoji the picker offers, by category: Unicode's emoji-test.txt, compiled into the program.

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

struct EmojiEntry
{
    QString text;
    QString name; // "waving hand"
    // Skin tones, lightest first; each has one tone (on every person it shows).
    QStringList variants;
    QStringList variantNames;
};

class EmojiCatalog
{
public:
    // The picker's tabs in order; the recent emoji are kept by the picker, not here.
    enum Category { Recent, Smileys, Animals, Food, Activities, Travel, Objects, Symbols, Flags };
    static constexpr int categoryCount = Flags + 1;

    struct CategoryInfo
    {
        QString name;
        QString icon; // a Material Icons ligature
    };
    static const std::array<CategoryInfo, categoryCount> &categoryInfo();

    // The fully-qualified entries of emoji-test.txt; components and mixed skin tones are left out.
    static EmojiCatalog parse(QByteArrayView text);
    // The compiled-in list, parsed on the first call only.
    static const EmojiCatalog &instance();

    // Empty for Recent and for an index out of range.
    const QList<EmojiEntry> &emoji(int category) const;

    struct Found
    {
        const EmojiEntry *entry = nullptr;
        int variant = -1; // -1: the entry itself
    };
    // An emoji by its text, a skin-tone variant included; no entry for text not in the list.
    Found find(const QString &text) const;

private:
    struct Place
    {
        int category;
        int row;
        int variant;
    };

    std::array<QList<EmojiEntry>, categoryCount> _emoji;
    QHash<QString, Place> _index;
};
