/*
 * Tests the emoji catalogue and the picker model on top of it, from parsing the list to keeping
 * recent emoji in a preferences file. Catalogue entries and model rows are reduced to plain string
 * lists, so one comparison covers both content and order. Tests with a file wait for isLoaded
 * before they check the recents, because the store may be read after the constructor returns; a
 * model without a store is loaded from the start. A use changes the recents at once, while the
 * rows of a visible Recent tab wait for the next showRecents.
 */
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "ui/emoji_catalog.h"
#include "ui/emoji_picker_model.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// "261D FE0F" -> "☝️": sequences with invisible parts, spelled out.
QString points(const QString &hex)
{
    QString text;
    for (const QString &point : hex.split(' ', Qt::SkipEmptyParts)) {
        // One code point may need two QChars: 1F600 becomes a surrogate pair, FE0F a single unit.
        // Going through UCS-4 handles both.
        const char32_t c = point.toUInt(nullptr, 16);
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// The five one-tone forms of a sequence, "%1" standing for the tone.
QStringList toned(const QString &pattern)
{
    // The order is light to dark, the order in which the catalogue numbers its variants, so index
    // 0 here is variant 0 there.
    QStringList forms;
    // The pattern is copied for each tone because replace edits in place. It replaces every "%1",
    // which gives both people in a pair the same tone.
    for (const char *tone : {"1F3FB", "1F3FC", "1F3FD", "1F3FE", "1F3FF"})
        forms.append(points(QString(pattern).replace("%1", tone)));
    return forms;
}

// Keeps the order of the entries and drops names and variants.
QStringList textsOf(const QList<EmojiEntry> &entries)
{
    QStringList texts;
    for (const EmojiEntry &entry : entries)
        texts.append(entry.text);
    return texts;
}

// Reads through index and role as a view does, so it shows the rows on display, which can differ
// from recents().
QStringList rowsOf(const EmojiPickerModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row).data(EmojiPickerModel::EmojiRole).toString());
    return rows;
}

QStringList numbered(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(QString::number(i));
    return list;
}

// A store and a picker over one preferences file, the picker's stored recents read.
struct Profile
{
    // Members are built in the order they are declared, so the store exists before the model gets
    // its raw pointer, and the model before the tester attaches to it.
    explicit Profile(const QString &file)
        : store(std::make_unique<PreferencesStore>(file))
        , model(std::make_unique<EmojiPickerModel>(store.get()))
        , tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }

    // Keep this order: destruction runs backwards, so the tester goes first, then the model, and
    // the store outlives the model that points to it.
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<EmojiPickerModel> model;
    QAbstractItemModelTester tester;
};
} // namespace

// The compiled-in emoji list and the picker's recent emoji.
class TestEmojiPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void categoriesInOrder();
    void knownEmoji_data();
    void knownEmoji();
    void skinTones_data();
    void skinTones();
    void parseKeepsOnlyWhatThePickerShows();
    void withUse_data();
    void withUse();
    void recentsFollowUse();
    void recentTabKeepsItsOrderWhileShown();
    void recentsPersist();
    void badStoredValueIgnored_data();
    void badStoredValueIgnored();
};

void TestEmojiPicker::categoriesInOrder()
{
    // Both lists are indexed by category number, so the position of a tab is also the number that
    // setCategory and the catalogue take.
    const QStringList icons = {"access_time",       "tag_faces",      "pets",
                               "fastfood",          "directions_run", "location_city",
                               "lightbulb_outline", "emoji_symbols",  "flag"};
    const QStringList names = {"Recent",       "Smileys & People", "Animals & Nature",
                               "Food & Drink", "Activities",       "Travel & Places",
                               "Objects",      "Symbols",          "Flags"};
    const QVariantList categories = EmojiPickerModel::categories();
    QCOMPARE(categories.size(), EmojiCatalog::categoryCount);
    for (int i = 0; i < EmojiCatalog::categoryCount; ++i) {
        QCOMPARE(categories[i].toMap().value("name").toString(), names[i]);
        QCOMPARE(categories[i].toMap().value("icon").toString(), icons[i]);
    }
    const EmojiCatalog &catalog = EmojiCatalog::instance();
    // The catalogue holds nothing for Recent, whose rows come from the model's own list. A number
    // past the last category gives an empty list as well, not a failure.
    QVERIFY(catalog.emoji(EmojiCatalog::Recent).isEmpty());
    QVERIFY(catalog.emoji(EmojiCatalog::categoryCount).isEmpty());
    qsizetype total = 0;
    for (int category = EmojiCatalog::Smileys; category < EmojiCatalog::categoryCount; ++category) {
        // Emoji under a group heading the parser does not know are dropped, so a heading that no
        // longer matches would show up here as a nearly empty tab. The message names that tab.
        QVERIFY2(catalog.emoji(category).size() > 50, qPrintable(names[category]));
        total += catalog.emoji(category).size();
    }
    // Unicode 15's 1,870 emoji without a tone, give or take a version.
    QVERIFY2(total > 1800 && total < 2500, qPrintable(QString::number(total)));
}

void TestEmojiPicker::knownEmoji_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("emoji");
    QTest::addColumn<QString>("name");

    QTest::newRow("smiley") << int(EmojiCatalog::Smileys) << "😀"
                            << "grinning face";
    // The list's "People & Body" group has no tab of its own; its emoji are filed with the
    // smileys.
    QTest::newRow("people join smileys") << int(EmojiCatalog::Smileys) << "👋"
                                         << "waving hand";
    QTest::newRow("animal") << int(EmojiCatalog::Animals) << "🐶"
                            << "dog face";
    QTest::newRow("food") << int(EmojiCatalog::Food) << "🍕"
                          << "pizza";
    QTest::newRow("activity") << int(EmojiCatalog::Activities) << "⚽"
                              << "soccer ball";
    QTest::newRow("travel") << int(EmojiCatalog::Travel) << "🚗"
                            << "automobile";
    QTest::newRow("object") << int(EmojiCatalog::Objects) << "💡"
                            << "light bulb";
    // FE0F asks for the colour form of a character that also has a plain text form. It is part of
    // the entry's text, so a lookup has to include it.
    QTest::newRow("symbol, with its selector")
        << int(EmojiCatalog::Symbols) << points("267B FE0F") << "recycling symbol";
    QTest::newRow("flag") << int(EmojiCatalog::Flags) << "🇫🇷"
                          << "flag: France";
    // Seven code points that make one emoji: a black flag, the tag letters g, b, s, c, t and a
    // closing tag. Splitting them would leave a plain black flag.
    QTest::newRow("subdivision flag")
        << int(EmojiCatalog::Flags) << points("1F3F4 E0067 E0062 E0073 E0063 E0074 E007F")
        << "flag: Scotland";
}

void TestEmojiPicker::knownEmoji()
{
    QFETCH(int, category);
    QFETCH(QString, emoji);
    QFETCH(QString, name);
    const EmojiCatalog &catalog = EmojiCatalog::instance();
    QVERIFY(textsOf(catalog.emoji(category)).contains(emoji));
    const EmojiCatalog::Found found = catalog.find(emoji);
    // A failed QVERIFY leaves the slot, so the entry is not dereferenced below when the lookup
    // found nothing.
    QVERIFY(found.entry);
    // -1 means that the text is the base itself; a toned form gives its index in variants, 0 to 4.
    QCOMPARE(found.variant, -1);
    QCOMPARE(found.entry->name, name);

    // The model's tab shows the same list.
    EmojiPickerModel model(nullptr);
    // Attached before the category changes, so the tester also watches the model's signals while
    // the rows are replaced.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCategory(category);
    QCOMPARE(rowsOf(model), textsOf(catalog.emoji(category)));
}

void TestEmojiPicker::skinTones_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("variants");
    QTest::addColumn<QString>("lastName");

    QTest::newRow("waving hand") << "👋" << toned("1F44B %1") << "waving hand: dark skin tone";
    // The base has a presentation selector, its toned forms none.
    QTest::newRow("index pointing up")
        << points("261D FE0F") << toned("261D %1") << "index pointing up: dark skin tone";
    // One tone on both people; the 20 mixed pairs are left out.
    QTest::newRow("people holding hands")
        << points("1F9D1 200D 1F91D 200D 1F9D1") << toned("1F9D1 %1 200D 1F91D 200D 1F9D1 %1")
        << "people holding hands: dark skin tone";
    // The tone goes right after the person, before the joiner and the hair, and the name likewise
    // puts the tone ahead of "red hair".
    QTest::newRow("with hair") << points("1F469 200D 1F9B0") << toned("1F469 %1 200D 1F9B0")
                               << "woman: dark skin tone, red hair";
    QTest::newRow("no tones") << "😀" << QStringList{} << "";
}

void TestEmojiPicker::skinTones()
{
    QFETCH(QString, base);
    QFETCH(QStringList, variants);
    QFETCH(QString, lastName);
    const EmojiCatalog &catalog = EmojiCatalog::instance();
    const EmojiCatalog::Found found = catalog.find(base);
    QVERIFY(found.entry);
    QCOMPARE(found.entry->variants, variants);
    QCOMPARE(found.entry->variantNames.size(), variants.size());
    // The row without tones has an empty list, on which last() must not be called.
    if (!variants.isEmpty())
        QCOMPARE(found.entry->variantNames.last(), lastName);
    for (int i = 0; i < variants.size(); ++i) {
        // A toned form is no entry of its own, and leads back to its base.
        QVERIFY(!textsOf(catalog.emoji(EmojiCatalog::Smileys)).contains(variants[i]));
        const EmojiCatalog::Found tone = catalog.find(variants[i]);
        // Compares the entry pointers: the toned form leads to the very entry of its base, not to
        // an equal copy.
        QCOMPARE(tone.entry, found.entry);
        QCOMPARE(tone.variant, i);
    }
}

void TestEmojiPicker::parseKeepsOnlyWhatThePickerShows()
{
    // A small sample in the layout of Unicode's emoji test file: code points, status, then the
    // emoji, its version and its name. Line order matters, as a toned form attaches to the base
    // just before it. The handshake's light form therefore becomes its variant, while the form
    // with two different tones is left out.
    const QByteArray text =
        "# group: Smileys & Emotion\n"
        "# subgroup: face-smiling\n"
        "1F600 ; fully-qualified # 😀 E1.0 grinning face\n"
        "263A FE0F ; fully-qualified # ☺️ E0.6 smiling face\n"
        "263A ; unqualified # ☺ E0.6 smiling face\n"
        "# group: People & Body\n"
        "1F91D ; fully-qualified # 🤝 E3.0 handshake\n"
        "1F91D 1F3FB ; fully-qualified # 🤝🏻 E14.0 handshake: light skin tone\n"
        "1FAF1 1F3FB 200D 1FAF2 1F3FC ; fully-qualified # 🫱🏻‍🫲🏼 E14.0 "
        "handshake: light skin tone, medium-light skin tone\n"
        "1F44D 1F3FB ; fully-qualified # 👍🏻 E1.0 thumbs up: light skin tone\n"
        "# group: Component\n"
        "1F3FB ; component # 🏻 E1.0 light skin tone\n"
        "1F9B0 ; fully-qualified # 🦰 E11.0 red hair\n"
        "# group: Travel & Places\n"
        "1F697 ; fully-qualified # 🚗 E0.6 automobile\n"
        "# group: Activities\n"
        "26BD ; fully-qualified # ⚽ E0.6 soccer ball\n"
        "XYZ ; fully-qualified # ? E0.6 not hex\n"
        "# group: Something Later\n"
        "1F600 ; fully-qualified # 😀 E1.0 grinning face\n";
    const EmojiCatalog catalog = EmojiCatalog::parse(text);
    // The handshake comes from the people group and lands behind the two smileys. The second
    // 1F600, under a heading the parser does not know, adds nothing.
    QCOMPARE(textsOf(catalog.emoji(EmojiCatalog::Smileys)),
             (QStringList{"😀", points("263A FE0F"), "🤝"}));
    QCOMPARE(catalog.find("🤝").entry->variants, QStringList{"🤝🏻"});
    QCOMPARE(catalog.find("🤝").entry->variantNames, QStringList{"handshake: light skin tone"});
    QCOMPARE(catalog.find(points("263A FE0F")).entry->name, "smiling face");
    // The unqualified form without its selector is skipped and does not serve as another spelling
    // of the entry either.
    QCOMPARE(catalog.find(points("263A")).entry, nullptr);
    QCOMPARE(catalog.find(points("1FAF1 1F3FB 200D 1FAF2 1F3FC")).entry, nullptr);
    // A toned form whose base is not right before it belongs to nothing.
    QCOMPARE(catalog.find("👍🏻").entry, nullptr);
    // The sample marks this line fully-qualified, so it is the Component group that keeps it out,
    // not its status.
    QCOMPARE(catalog.find("🦰").entry, nullptr);
    // The sample lists Travel before Activities, the reverse of the tab order: the heading's name
    // picks the tab, not its position. The line "XYZ" is dropped because it is not hex.
    QCOMPARE(textsOf(catalog.emoji(EmojiCatalog::Travel)), QStringList{"🚗"});
    QCOMPARE(textsOf(catalog.emoji(EmojiCatalog::Activities)), QStringList{"⚽"});
    QVERIFY(catalog.emoji(EmojiCatalog::Flags).isEmpty());

    // The real list has no component either.
    const EmojiCatalog &real = EmojiCatalog::instance();
    for (const QString component : {"🏻", "🏿", "🦰", "🦳"})
        QCOMPARE(real.find(component).entry, nullptr);
}

void TestEmojiPicker::withUse_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("first") << QStringList{} << "😀" << QStringList{"😀"};
    QTest::newRow("newest first") << QStringList{"😀", "👋"} << "🐶" << QStringList{"🐶", "😀", "👋"};
    // The dog moves from last place to first and is not listed twice.
    QTest::newRow("again moves up, once")
        << QStringList{"😀", "👋", "🐶"} << "🐶" << QStringList{"🐶", "😀", "👋"};
    // Emoji are compared as whole texts, so using a toned wave leaves the plain one in place.
    QTest::newRow("a tone is its own emoji")
        << QStringList{"👋"} << "👋🏽" << QStringList{"👋🏽", "👋"};
    // 28 stored and one new would make 29, so "28", the oldest, drops out.
    QTest::newRow("the oldest goes past 28")
        << numbered(1, 28) << "new" << QStringList{"new"} + numbered(1, 27);
    // Here "28" moves from the last place to the first and the other 27 stay, so nothing is lost.
    QTest::newRow("full, used again")
        << numbered(1, 28) << "28" << QStringList{"28"} + numbered(1, 27);
}

void TestEmojiPicker::withUse()
{
    QFETCH(QStringList, before);
    QFETCH(QString, used);
    QFETCH(QStringList, after);
    QCOMPARE(EmojiPickerModel::withUse(before, used), after);
}

void TestEmojiPicker::recentsFollowUse()
{
    QTemporaryDir dir;
    Profile profile(dir.filePath("preferences.json"));
    EmojiPickerModel &model = *profile.model;
    // Runs the event loop until the store has been read. Uses recorded earlier would be merged
    // with the stored ones, which is tested separately.
    QTRY_VERIFY(model.isLoaded());
    QCOMPARE(model.category(), 0);
    QVERIFY(model.isEmpty());

    // Created after loading, so the counts below cover just the category change.
    QSignalSpy empty(&model, &EmojiPickerModel::isEmptyChanged);
    QSignalSpy category(&model, &EmojiPickerModel::categoryChanged);
    model.setCategory(EmojiCatalog::Smileys);
    QCOMPARE(category.size(), 1);
    // Leaving the empty Recent tab for a filled one flips isEmpty exactly once.
    QCOMPARE(empty.size(), 1);
    QVERIFY(!model.isEmpty());
    // Asks for one exact hit from row 0 on. value(0) turns an empty result into an invalid index,
    // which the next check reports.
    const QModelIndex wave =
        model.match(model.index(0), EmojiPickerModel::EmojiRole, "👋", 1, Qt::MatchExactly).value(0);
    QVERIFY(wave.isValid());
    QCOMPARE(wave.data(EmojiPickerModel::VariantsRole).toStringList().size(), 5);
    QCOMPARE(wave.data(EmojiPickerModel::NameRole).toString(), "waving hand");

    // Newest first, the list grows to dog, toned wave, grin after three uses. The second grin
    // moves to the front, the empty text is ignored, and the plain wave goes ahead of them all,
    // leaving four.
    for (const QString emoji : {"😀", "👋🏽", "🐶", "😀", "", "👋"})
        model.recordUse(emoji);
    QCOMPARE(model.recents(), (QStringList{"👋", "😀", "🐶", "👋🏽"}));
    model.setCategory(EmojiCatalog::Flags);
    // Forty further uses push out the four above. With room for 28, "39" down to "12" remain.
    for (int i = 0; i < 40; ++i)
        model.recordUse(QString::number(i));
    QCOMPARE(model.recents().size(), EmojiPickerModel::maxRecents);
    QCOMPARE(model.recents().first(), "39");
    QCOMPARE(model.recents().last(), "12");

    // Opening the panel shows them, newest first; a base keeps its tones there, a tone has none.
    model.recordUse("👋");
    model.recordUse("👋🏽");
    model.showRecents();
    QCOMPARE(model.category(), 0);
    QCOMPARE(rowsOf(model), model.recents());
    // Row 0 is the toned wave used last, row 1 its base and row 2 the "39" from the loop, which
    // the catalogue does not know. The toned form takes its name from its base's variantNames.
    QCOMPARE(model.index(0).data(EmojiPickerModel::NameRole).toString(),
             "waving hand: medium skin tone");
    QVERIFY(model.index(0).data(EmojiPickerModel::VariantsRole).toStringList().isEmpty());
    QCOMPARE(model.index(1).data(EmojiPickerModel::VariantsRole).toStringList().size(), 5);
    // Not in the list (a later Unicode's, say): shown without a name.
    QCOMPARE(model.index(2).data(EmojiPickerModel::NameRole).toString(), "");

    // Out of range: nothing changes.
    category.clear();
    // The first number past the end and the first below zero: both must leave the category alone
    // and send no signal.
    model.setCategory(EmojiCatalog::categoryCount);
    model.setCategory(-1);
    QCOMPARE(category.size(), 0);
    QCOMPARE(model.category(), 0);
}

void TestEmojiPicker::recentTabKeepsItsOrderWhileShown()
{
    EmojiPickerModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Without a store there is nothing to wait for, so the recents can be used straight away.
    QVERIFY(model.isLoaded());
    model.recordUse("🐶");
    model.recordUse("😀");
    model.showRecents();
    QCOMPARE(rowsOf(model), (QStringList{"😀", "🐶"}));
    // A second click on the same spot picks the same emoji.
    model.recordUse("🐶");
    // The use is recorded in recents() but not yet in the rows. Moving the row at once would put
    // another emoji under the pointer.
    QCOMPARE(rowsOf(model), (QStringList{"😀", "🐶"}));
    QCOMPARE(model.recents(), (QStringList{"🐶", "😀"}));
    // The category is already Recent, so showRecents must refresh the rows even when the category
    // does not change.
    model.showRecents();
    QCOMPARE(rowsOf(model), (QStringList{"🐶", "😀"}));
}

void TestEmojiPicker::recentsPersist()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("preferences.json");
    {
        // The inner scopes end one profile before the next opens the same file, so the second sees
        // just what the first has written.
        Profile first(file);
        QTRY_VERIFY(first.model->isLoaded());
        first.model->recordUse("🐶");
        first.model->recordUse("😀");
        first.model->recordUse("🐶");
    }
    {
        Profile second(file);
        // Used at once, likely before the store is read: newer than the stored ones either way.
        second.model->recordUse("🍕");
        // Loading puts the early pizza in front of the stored dog and grin; neither list replaces
        // the other.
        QTRY_VERIFY(second.model->isLoaded());
        QCOMPARE(second.model->recents(), (QStringList{"🍕", "🐶", "😀"}));
        QCOMPARE(second.model->category(), 0);
        // The Recent tab is the one shown at the start, and it takes over the loaded list without
        // a call to showRecents.
        QCOMPARE(rowsOf(*second.model), second.model->recents());
        // The list is kept as JSON text inside a string preference. The wait allows for the merged
        // list reaching the store after isLoaded turns true.
        QTRY_COMPARE(second.store->getString(EmojiPickerModel::recentsKey()).value_or(""),
                     R"(["🍕","🐶","😀"])");
    }
    // A third profile proves that the merged list reached the file and not just the second one's
    // memory.
    Profile third(file);
    QTRY_VERIFY(third.model->isLoaded());
    QCOMPARE(third.model->recents(), (QStringList{"🍕", "🐶", "😀"}));
}

void TestEmojiPicker::badStoredValueIgnored_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QStringList>("recents");

    // The closing bracket is missing, so the text does not parse; the next row parses but is no
    // array.
    QTest::newRow("not JSON") << QJsonValue("[\"😀\"") << QStringList{};
    QTest::newRow("an object") << QJsonValue("{\"a\":\"😀\"}") << QStringList{};
    QTest::newRow("no text at all") << QJsonValue(42) << QStringList{};
    // The number, the null and the empty text are dropped and the second grin is merged with the
    // first. What is left keeps its order.
    QTest::newRow("some items no text")
        << QJsonValue(R"(["😀", 5, null, "", "😀", "👋"])") << QStringList{"😀", "👋"};
}

void TestEmojiPicker::badStoredValueIgnored()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QStringList, recents);
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The value goes in as given, so 42 stays a number rather than becoming text. The "other"
        // key is there to show that writing the recents keeps the rest of the file.
        const QJsonObject values{{EmojiPickerModel::recentsKey(), stored}, {"other", "kept"}};
        file.write(QJsonDocument(values).toJson());
    }
    // Declared before the guard, so it is destroyed after the guard has put the old handler back.
    QStringList log;
    const DebugLog::Handler previous =
        DebugLog::setHandler([&log](const QString &line) { log.append(line); });
    // Restored on a failed check as well: the handler refers to this frame.
    const auto restore = qScopeGuard([&previous] { DebugLog::setHandler(previous); });
    {
        Profile profile(path);
        QTRY_VERIFY(profile.model->isLoaded());
        // One line per bad value, even for the array whose good items are kept.
        QCOMPARE(log.size(), 1);
        QCOMPARE(profile.model->recents(), recents);
        profile.model->recordUse("🐶");
        // Stored at once, over the bad value.
        QVERIFY(profile.store->getString(EmojiPickerModel::recentsKey())
                    .value_or("")
                    .startsWith(R"(["🐶")"));
    }

    // A new store, opened once the profile is gone, so the checks below read the file and not the
    // earlier store's memory.
    PreferencesStore store(path);
    // Runs the event loop until the load coroutine has finished; getString needs the loaded
    // values.
    QCoro::waitFor(store.load());
    QCOMPARE(store.getString("other").value_or(""), "kept");
    // For the last row this is the dog, then the grin and the wave, as compact JSON.
    QCOMPARE(store.getString(EmojiPickerModel::recentsKey()).value_or(""),
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(QStringList{"🐶"} + recents))
                                   .toJson(QJsonDocument::Compact)));
}

// Sets up a core application without a display, which is enough for the event loop that the waits
// above need.
QTEST_GUILESS_MAIN(TestEmojiPicker)
#include "tst_emoji_picker.moc"
