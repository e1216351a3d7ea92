/*
 * Checks how application settings are read from JSON, filled with defaults, written back and
 * copied. One constant holds the complete text of a default record, and most expectations are that
 * text with a value swapped. A table drives fromJson through accepted and refused inputs, while
 * the other tests cover a default-constructed record, the theme names and partial copies.
 * Comparisons are made on the written text, so key order and number format are part of what is
 * checked.
 */
#include "models/json_read_error.h"
#include "models/settings.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

namespace {
// Must match the written form exactly, including the order of the keys and "14.0" with its
// decimal. A new setting, or a changed default, has to be entered here at the position where
// toJson writes it.
const QByteArray defaults =
    R"({"themeMode":"system","fontSize":14.0,"showTimestamps":true,"timestampFormat":"HH:mm",)"
    R"("showJoinPart":true,"showAvatars":true,"compactMode":false,"enterSends":true,)"
    R"("sendTypingNotifications":true,"messageStyle":"bubbles","keepRunningInBackground":true,"notificationsEnabled":true,)"
    R"("notifyOnMention":true,"notifyOnPrivateMessage":true,"highlightWords":[],)"
    R"("soundEnabled":true,"vibrateEnabled":true,"defaultNickname":"","defaultUsername":"",)"
    R"("defaultRealname":""})";

// Replaces each occurrence of "from", so pass a text that is found only once, such as "14.0". It
// works on a copy, and the shared constant stays as it is for the next row.
QByteArray withField(const char *from, const char *to)
{
    return QByteArray(defaults).replace(from, to);
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void fromJson_data();
    void fromJson();
    void freshRecord();
    void themeNames();
    void copyWith();
};

// An empty error marks input that must be accepted and written back as "written". Refused input
// has an empty "written" and the full message instead.
void TestSettings::fromJson_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("error");

    // No setting is required, so an object without keys reads as a complete default record.
    QTest::newRow("empty object") << QByteArray("{}") << defaults << QString();
    // One replace call changes all matches: the call for "true" covers each switch that is on by
    // default, and the last one covers the three empty default names. A null must then read like a
    // missing key.
    QTest::newRow("all null") << QByteArray(defaults)
                                     .replace("\"system\"", "null")
                                     .replace("14.0", "null")
                                     .replace("true", "null")
                                     .replace("false", "null")
                                     .replace("\"HH:mm\"", "null")
                                     .replace("[]", "null")
                                     .replace("\"\"", "null")
                              << defaults << QString();
    QTest::newRow("defaults round trip") << defaults << defaults << QString();
    // Font size is a real number: 16 is accepted and comes back as 16.0, so a record written again
    // may differ in form from its input.
    QTest::newRow("integer font size widened")
        << QByteArray(R"({"fontSize":16})") << withField("14.0", "16.0") << QString();
    QTest::newRow("fractional font size")
        << QByteArray(R"({"fontSize":13.5})") << withField("14.0", "13.5") << QString();
    // The unknown key "extra" is dropped even though its value is an array.
    QTest::newRow("dark theme") << QByteArray(R"({"themeMode":"dark","extra":[1]})")
                                << withField("\"system\"", "\"dark\"") << QString();
    // Each value differs from its default, so a field that was skipped while reading would show up
    // as its default. The second highlight word includes its own quotation marks, which have to be
    // escaped again on writing.
    QTest::newRow("every field")
        << QByteArray(R"({"themeMode":"light","fontSize":20,"showTimestamps":false,)"
                      R"("timestampFormat":"h:mm a","showJoinPart":false,"showAvatars":false,)"
                      R"("compactMode":true,"enterSends":false,)"
                      R"("sendTypingNotifications":false,"messageStyle":"lines",)"
                      R"("keepRunningInBackground":false,"notificationsEnabled":false,)"
                      R"("notifyOnMention":false,)"
                      R"("notifyOnPrivateMessage":false,"highlightWords":["a","\"b\""],)"
                      R"("soundEnabled":false,"vibrateEnabled":false,"defaultNickname":"n",)"
                      R"("defaultUsername":"u","defaultRealname":"R"})")
        << QByteArray(R"({"themeMode":"light","fontSize":20.0,"showTimestamps":false,)"
                      R"("timestampFormat":"h:mm a","showJoinPart":false,"showAvatars":false,)"
                      R"("compactMode":true,"enterSends":false,)"
                      R"("sendTypingNotifications":false,"messageStyle":"lines",)"
                      R"("keepRunningInBackground":false,"notificationsEnabled":false,)"
                      R"("notifyOnMention":false,)"
                      R"("notifyOnPrivateMessage":false,"highlightWords":["a","\"b\""],)"
                      R"("soundEnabled":false,"vibrateEnabled":false,"defaultNickname":"n",)"
                      R"("defaultUsername":"u","defaultRealname":"R"})")
        << QString();
    // Names are matched with case, and the message repeats the name as it was given.
    QTest::newRow("capitalised theme") << QByteArray(R"({"themeMode":"Dark"})") << QByteArray()
                                       << "\"themeMode\" names no theme mode: Dark";
    QTest::newRow("unknown theme") << QByteArray(R"({"themeMode":"blue"})") << QByteArray()
                                   << "\"themeMode\" names no theme mode: blue";
    QTest::newRow("unknown message style")
        << QByteArray(R"({"messageStyle":"cards"})") << QByteArray()
        << "\"messageStyle\" names no message style: cards";
    // The type is checked apart from the name: a number gives this message, while an unknown text
    // gives the "names no theme mode" one.
    QTest::newRow("theme as number") << QByteArray(R"({"themeMode":1})") << QByteArray()
                                     << "\"themeMode\" must be a text or null";
    QTest::newRow("font size as text") << QByteArray(R"({"fontSize":"14"})") << QByteArray()
                                       << "\"fontSize\" must be a number or null";
    // Numbers do not stand for booleans; 0 is refused and not read as false.
    QTest::newRow("boolean as number") << QByteArray(R"({"compactMode":0})") << QByteArray()
                                       << "\"compactMode\" must be a boolean or null";
    QTest::newRow("format as number") << QByteArray(R"({"timestampFormat":5})") << QByteArray()
                                      << "\"timestampFormat\" must be a text or null";
    // A null in place of the list means the default, but a null inside the list is refused.
    QTest::newRow("highlight word not text")
        << QByteArray(R"({"highlightWords":["a",null]})") << QByteArray()
        << "\"highlightWords\" must be an array of texts or null";
    QTest::newRow("nickname as bool") << QByteArray(R"({"defaultNickname":false})") << QByteArray()
                                      << "\"defaultNickname\" must be a text or null";
}

void TestSettings::fromJson()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QFETCH(QString, error);
    QJsonParseError parseError;
    const QJsonObject object = QJsonDocument::fromJson(input, &parseError).object();
    // Malformed text would become an empty object, which reads as valid defaults. Checking the
    // parse error first keeps a typo in a row from passing unnoticed or failing for the wrong
    // reason.
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    try {
        const AppSettings settings = AppSettings::fromJson(object);
        // Input that was accepted although the row expects an error fails here, before the text
        // comparison.
        QVERIFY2(error.isEmpty(), "expected a failure");
        QCOMPARE(settings.toJson().toJsonText(), written);
    } catch (const JsonReadError &e) {
        // For a row that must be accepted the expected error is empty, so any JsonReadError fails
        // this comparison.
        QCOMPARE(e.message(), error);
    }
}

// A default-constructed record must give the same text as reading "{}", which ties the defaults of
// the constructor to those of the reader.
void TestSettings::freshRecord()
{
    const AppSettings settings;
    QCOMPARE(settings.toJson().toJsonText(), defaults);
    // Looks at the kind of number held, not its value: held as an integer, 14 would lose its ".0"
    // in the written text.
    QVERIFY(settings.toJson().isReal("fontSize"));
    QCOMPARE(settings.toJson().keys(),
             QStringList({"themeMode",
                          "fontSize",
                          "showTimestamps",
                          "timestampFormat",
                          "showJoinPart",
                          "showAvatars",
                          "compactMode",
                          "enterSends",
                          "sendTypingNotifications",
                          "messageStyle",
                          "keepRunningInBackground",
                          "notificationsEnabled",
                          "notifyOnMention",
                          "notifyOnPrivateMessage",
                          "highlightWords",
                          "soundEnabled",
                          "vibrateEnabled",
                          "defaultNickname",
                          "defaultUsername",
                          "defaultRealname"}));
}

// Checks the names in both directions. An unknown name gives nullopt instead of falling back to
// some mode, and the lookup does not ignore case.
void TestSettings::themeNames()
{
    QCOMPARE(themeModeName(ThemeMode::system), "system");
    QCOMPARE(themeModeName(ThemeMode::light), "light");
    QCOMPARE(themeModeName(ThemeMode::dark), "dark");
    QCOMPARE(themeModeFromName("light"), std::optional(ThemeMode::light));
    QCOMPARE(themeModeFromName("LIGHT"), std::nullopt);
}

void TestSettings::copyWith()
{
    const AppSettings settings;
    // Only the two named fields are set; the others stay unset in the change set and are taken
    // from the source.
    const AppSettings changed =
        settings.copyWith({.fontSize = 17.0, .highlightWords = QStringList{"x"}});
    QCOMPARE(changed.fontSize(), 17.0);
    QCOMPARE(changed.highlightWords(), QStringList{"x"});
    QVERIFY(settings.highlightWords().isEmpty());
    // Comparing the whole text shows that nothing but the two fields moved: "14.0" became "17.0"
    // and the empty list became one holding "x".
    QCOMPARE(
        changed.toJson().toJsonText(),
        withField("14.0", "17.0").replace("\"highlightWords\":[]", "\"highlightWords\":[\"x\"]"));
    // An empty change set must give a copy with the same content, not a record reset to defaults.
    QCOMPARE(changed.copyWith({}).toJson().toJsonText(), changed.toJson().toJsonText());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
