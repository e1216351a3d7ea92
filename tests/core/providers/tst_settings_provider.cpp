/*
 * Drives a SettingsProvider over a real preferences file in a temporary directory that is new for
 * each test, and compares its settings as exact JSON text, in memory and on disk. Tables supply
 * the cases for single setters, for the highlight word list and for stored text that can't be
 * used. The disk is prepared and inspected through separate PreferencesStore objects, so those
 * checks don't rely on what the provider's own store holds in memory. Loading finishes after
 * construction, so tests wait for it before checking loaded state. Log lines gather in a shared
 * list, which lets a test demand either silence or one particular message.
 */
#include "platform/debug_log.h"
#include "platform/preferences_store.h"
#include "providers/settings_provider.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
// Compared byte for byte with the provider's JSON, so key order and number format count: 14.0 here
// could not be written 14. The `from` fragments of the setter cases must occur in this text
// exactly as written, so a changed default has to be changed in both places.
const QByteArray defaults =
    R"({"themeMode":"system","fontSize":14.0,"showTimestamps":true,"timestampFormat":"HH:mm",)"
    R"("showJoinPart":true,"showAvatars":true,"compactMode":false,"enterSends":true,)"
    R"("sendTypingNotifications":true,"messageStyle":"bubbles","keepRunningInBackground":true,"notificationsEnabled":true,)"
    R"("notifyOnMention":true,"notifyOnPrivateMessage":true,"highlightWords":[],)"
    R"("soundEnabled":true,"vibrateEnabled":true,"defaultNickname":"","defaultUsername":"",)"
    R"("defaultRealname":""})";

using Setter = std::function<QCoro::Task<bool>(SettingsProvider &)>;

// One setter call and its effect on the JSON: `from` is the fragment in the defaults that the call
// turns into `to`. Everything outside that fragment must stay the same.
struct SetterCase
{
    // Becomes the name of the test row. Like the other char pointers here it points to a string
    // literal, so it stays valid for the whole run.
    const char *name;
    Setter call;
    const char *from;
    const char *to;
};

// Both setter_data() and setter() read this list, the first to number the rows and the second to
// look a case up by that number, so its order must not differ between calls. The static local
// keeps one copy, built on the first call.
const std::vector<SetterCase> &setterCases()
{
    // Some cases pin less obvious rules: a nickname is kept with its surrounding spaces, quotes in
    // a real name come out escaped, and 12.5 keeps its fraction. Removing an absent highlight word
    // has equal `from` and `to`, yet setter() still expects success, one changed signal and a
    // stored record.
    static const std::vector<SetterCase> cases = {
        {"setThemeMode", [](SettingsProvider &p) { return p.setThemeMode(ThemeMode::dark); },
         R"("themeMode":"system")", R"("themeMode":"dark")"},
        {"setFontSize", [](SettingsProvider &p) { return p.setFontSize(17.0); },
         R"("fontSize":14.0)", R"("fontSize":17.0)"},
        {"setFontSize fraction", [](SettingsProvider &p) { return p.setFontSize(12.5); },
         R"("fontSize":14.0)", R"("fontSize":12.5)"},
        {"setShowTimestamps", [](SettingsProvider &p) { return p.setShowTimestamps(false); },
         R"("showTimestamps":true)", R"("showTimestamps":false)"},
        {"setTimestampFormat", [](SettingsProvider &p) { return p.setTimestampFormat("h:mm a"); },
         R"("timestampFormat":"HH:mm")", R"("timestampFormat":"h:mm a")"},
        {"setShowJoinPart", [](SettingsProvider &p) { return p.setShowJoinPart(false); },
         R"("showJoinPart":true)", R"("showJoinPart":false)"},
        {"setShowAvatars", [](SettingsProvider &p) { return p.setShowAvatars(false); },
         R"("showAvatars":true)", R"("showAvatars":false)"},
        {"setCompactMode", [](SettingsProvider &p) { return p.setCompactMode(true); },
         R"("compactMode":false)", R"("compactMode":true)"},
        {"setEnterSends", [](SettingsProvider &p) { return p.setEnterSends(false); },
         R"("enterSends":true)", R"("enterSends":false)"},
        {"setSendTypingNotifications",
         [](SettingsProvider &p) { return p.setSendTypingNotifications(false); },
         R"("sendTypingNotifications":true)", R"("sendTypingNotifications":false)"},
        {"setMessageStyle",
         [](SettingsProvider &p) { return p.setMessageStyle(MessageStyle::lines); },
         R"("messageStyle":"bubbles")", R"("messageStyle":"lines")"},
        {"setKeepRunningInBackground",
         [](SettingsProvider &p) { return p.setKeepRunningInBackground(false); },
         R"("keepRunningInBackground":true)", R"("keepRunningInBackground":false)"},
        {"setNotificationsEnabled",
         [](SettingsProvider &p) { return p.setNotificationsEnabled(false); },
         R"("notificationsEnabled":true)", R"("notificationsEnabled":false)"},
        {"setNotifyOnMention", [](SettingsProvider &p) { return p.setNotifyOnMention(false); },
         R"("notifyOnMention":true)", R"("notifyOnMention":false)"},
        {"setNotifyOnPrivateMessage",
         [](SettingsProvider &p) { return p.setNotifyOnPrivateMessage(false); },
         R"("notifyOnPrivateMessage":true)", R"("notifyOnPrivateMessage":false)"},
        {"setSoundEnabled", [](SettingsProvider &p) { return p.setSoundEnabled(false); },
         R"("soundEnabled":true)", R"("soundEnabled":false)"},
        {"setVibrateEnabled", [](SettingsProvider &p) { return p.setVibrateEnabled(false); },
         R"("vibrateEnabled":true)", R"("vibrateEnabled":false)"},
        {"setDefaultNickname", [](SettingsProvider &p) { return p.setDefaultNickname("  n "); },
         R"("defaultNickname":"")", R"("defaultNickname":"  n ")"},
        {"setDefaultUsername", [](SettingsProvider &p) { return p.setDefaultUsername("u"); },
         R"("defaultUsername":"")", R"("defaultUsername":"u")"},
        {"setDefaultRealname", [](SettingsProvider &p) { return p.setDefaultRealname("R \"N\""); },
         R"("defaultRealname":"")", "\"defaultRealname\":\"R \\\"N\\\"\""},
        {"addHighlightWord", [](SettingsProvider &p) { return p.addHighlightWord("foo"); },
         R"("highlightWords":[])", R"("highlightWords":["foo"])"},
        {"removeHighlightWord absent",
         [](SettingsProvider &p) { return p.removeHighlightWord("foo"); }, R"("highlightWords":[])",
         R"("highlightWords":[])"},
    };
    return cases;
}

// Works on a copy, so `defaults` stays intact. QByteArray::replace() leaves the text alone when
// `from` isn't found, so a misspelt fragment yields plain defaults with no error from here. For
// example, "fontSize":14.0 with "fontSize":17.0 gives the default record with just that number
// changed.
QByteArray withField(const char *from, const char *to)
{
    return QByteArray(defaults).replace(from, to);
}
} // namespace

class TestSettingsProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstStart();
    void loadStored();
    void setter_data();
    void setter();
    void highlightWords_data();
    void highlightWords();
    void badStoredText_data();
    void badStoredText();
    void setterBeforeLoad();
    void failedWrite();

private:
    QString _path() const { return _dir->filePath("preferences.json"); }
    // The QVERIFY inside this helper and inside _waitLoaded() only returns from the helper. The
    // test is marked as failed, but its remaining lines still run.
    void _store(const QString &text);
    std::optional<QString> _stored();
    void _waitLoaded(SettingsProvider &provider);

    // Held by pointer so that init() can make a new directory for each test. Destroying the
    // QTemporaryDir also removes the directory and its files.
    std::unique_ptr<QTemporaryDir> _dir;
    // Filled by the handler installed in initTestCase(), which writes to this object through its
    // captured `this`.
    QStringList _log;
};

// Runs once, before the first test. The log handler set here stays in place for all the tests,
// which is why init() has to empty the log each time.
void TestSettingsProvider::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    DebugLog::setHandler([this](const QString &line) { _log.append(line); });
}

// Runs before every test and every table row, so no row sees a file or log line left by the one
// before it. If the directory can't be made, Qt Test skips the test function itself.
void TestSettingsProvider::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _log.clear();
}

// Qt Test calls this after a failed test too, so the directory goes away in either case.
void TestSettingsProvider::cleanup()
{
    _dir.reset();
}

// Prepares the file before the provider under test exists. Waiting for setString() completes the
// write while the local store is still alive.
void TestSettingsProvider::_store(const QString &text)
{
    PreferencesStore store(_path());
    QVERIFY(QCoro::waitFor(store.setString("settings", text)));
}

// Loads a new store from the same path, so the result reflects what reached the file and not what
// the tested store remembers.
std::optional<QString> TestSettingsProvider::_stored()
{
    PreferencesStore store(_path());
    QCoro::waitFor(store.load());
    return store.getString("settings");
}

// Tests the flag first because a spy created after the signal was emitted would never see it, and
// the wait would run its full 10 seconds and fail. The last check makes sure that the flag is set
// by the time the signal arrives.
void TestSettingsProvider::_waitLoaded(SettingsProvider &provider)
{
    if (!provider.isLoaded()) {
        QSignalSpy loaded(&provider, &SettingsProvider::loaded);
        QVERIFY(loaded.wait(10000));
    }
    QVERIFY(provider.isLoaded());
}

// With no file present, the provider must offer the defaults both before and after loading.
// Loading then isn't a change: it emits no changed signal, creates no file and logs nothing.
void TestSettingsProvider::firstStart()
{
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    // Has to exist before the wait, or a signal emitted during loading would go uncounted.
    QSignalSpy changed(&provider, &SettingsProvider::changed);
    QCOMPARE(provider.settings().toJson().toJsonText(), defaults);
    _waitLoaded(provider);
    QCOMPARE(provider.settings().toJson().toJsonText(), defaults);
    QCOMPARE(changed.size(), 0);
    QVERIFY(!QFile::exists(_path()));
    QCOMPARE(_log, QStringList());
}

// Two stored fields differ from the defaults, font size and theme, but loading announces them
// together with a single changed signal. The final comparison shows that the record survives
// reading and writing unchanged, 17.0 included.
void TestSettingsProvider::loadStored()
{
    const QByteArray stored = withField(R"("fontSize":14.0)", R"("fontSize":17.0)")
                                  .replace(R"("themeMode":"system")", R"("themeMode":"dark")");
    _store(QString::fromUtf8(stored));
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    QSignalSpy changed(&provider, &SettingsProvider::changed);
    _waitLoaded(provider);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(provider.settings().fontSize(), 17.0);
    QCOMPARE(provider.settings().themeMode(), ThemeMode::dark);
    QCOMPARE(provider.settings().toJson().toJsonText(), stored);
}

// The row carries only an index, since an int can be a test data column as it is, while SetterCase
// would have to be registered as a metatype.
void TestSettingsProvider::setter_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < setterCases().size(); ++i)
        QTest::newRow(setterCases()[i].name) << int(i);
}

// Checks each setter in three places: the provider's memory, the file, and a second provider
// started from that file.
void TestSettingsProvider::setter()
{
    QFETCH(int, index);
    const SetterCase &c = setterCases()[index];
    const QByteArray expected = withField(c.from, c.to);
    {
        // The inner scope ends the first provider and its store before the file is read again, as
        // a real restart would.
        PreferencesStore store(_path());
        SettingsProvider provider(&store);
        _waitLoaded(provider);
        // Created after loading, so the count below covers the setter alone.
        QSignalSpy changed(&provider, &SettingsProvider::changed);
        QVERIFY(QCoro::waitFor(c.call(provider)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(provider.settings().toJson().toJsonText(), expected);
    }
    QCOMPARE(_stored(), QString::fromUtf8(expected));

    // The next start reads the same record back.
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    _waitLoaded(provider);
    QCOMPARE(provider.settings().toJson().toJsonText(), expected);
    QCOMPARE(_log, QStringList());
}

// Adding and removing differ when the list stays the same. Adding an empty or already present word
// emits no signal, while removing an absent or empty word still emits one.
void TestSettingsProvider::highlightWords_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("notifies");
    QTest::newRow("add empty") << QStringList{"foo"} << "add"
                               << "" << QStringList{"foo"} << false;
    QTest::newRow("add present") << QStringList{"foo"} << "add"
                                 << "foo" << QStringList{"foo"} << false;
    // Words are compared with regard to case, so "Foo" is added beside "foo".
    QTest::newRow("add other case") << QStringList{"foo"} << "add"
                                    << "Foo" << QStringList{"foo", "Foo"} << true;
    QTest::newRow("add new") << QStringList{"a", "b"} << "add"
                             << "c" << QStringList{"a", "b", "c"} << true;
    // Removal takes out every equal entry, not just the first: a, b, a without "a" leaves b.
    QTest::newRow("remove twice present") << QStringList{"a", "b", "a"} << "remove"
                                          << "a" << QStringList{"b"} << true;
    QTest::newRow("remove is case-sensitive") << QStringList{"a", "A"} << "remove"
                                              << "a" << QStringList{"A"} << true;
    QTest::newRow("remove absent") << QStringList{"a"} << "remove"
                                   << "z" << QStringList{"a"} << true;
    QTest::newRow("remove empty") << QStringList{"a"} << "remove"
                                  << "" << QStringList{"a"} << true;
}

void TestSettingsProvider::highlightWords()
{
    QFETCH(QStringList, before);
    QFETCH(QString, operation);
    QFETCH(QString, word);
    QFETCH(QStringList, after);
    QFETCH(bool, notifies);
    // copyWith() is given one field, so the other fields keep the values of a default AppSettings
    // and the text is a complete record.
    const QString stored =
        QString::fromUtf8(AppSettings().copyWith({.highlightWords = before}).toJson().toJsonText());
    _store(stored);
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    _waitLoaded(provider);
    // Loading a list that isn't the default emits changed itself, so the spy must start after it
    // for the count of 0 or 1 to hold.
    QSignalSpy changed(&provider, &SettingsProvider::changed);
    // The result must be true even for the rows where nothing changes.
    QVERIFY(QCoro::waitFor(operation == "add" ? provider.addHighlightWord(word)
                                              : provider.removeHighlightWord(word)));
    QCOMPARE(provider.settings().highlightWords(), after);
    QCOMPARE(changed.size(), notifies ? 1 : 0);
    const QString expected =
        QString::fromUtf8(AppSettings().copyWith({.highlightWords = after}).toJson().toJsonText());
    QCOMPARE(_stored(), expected);
}

void TestSettingsProvider::badStoredText_data()
{
    QTest::addColumn<QString>("text");
    // Only the start of the log line, because a "not JSON" message goes on with details of the
    // parse error.
    QTest::addColumn<QString>("error");
    QTest::newRow("not json") << "{\"fontSize\":"
                              << "Failed to load settings: not JSON: ";
    QTest::newRow("array") << "[1]"
                           << "Failed to load settings: not a JSON object";
    // The font size is valid here, but one bad field rejects the whole record: the provider must
    // stay at 14.0 and not take the 20. It also shows that theme names are case-sensitive.
    QTest::newRow("unknown theme") << R"({"themeMode":"Dark","fontSize":20})"
                                   << "Failed to load settings: \"themeMode\" names no theme "
                                      "mode: Dark";
    QTest::newRow("wrong kind") << R"({"fontSize":"20"})"
                                << "Failed to load settings: \"fontSize\" must be a number or null";
}

// Text that can't be used counts as nothing stored: loading still completes, the defaults stay, no
// change is announced and exactly one line is logged.
void TestSettingsProvider::badStoredText()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    _store(text);
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    QSignalSpy changed(&provider, &SettingsProvider::changed);
    _waitLoaded(provider);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(provider.settings().toJson().toJsonText(), defaults);
    QCOMPARE(_log.size(), 1);
    QVERIFY2(_log[0].startsWith(error), qPrintable(_log[0]));

    // The next setter replaces the bad text with a good one.
    QVERIFY(QCoro::waitFor(provider.setCompactMode(true)));
    // The new record is the defaults plus the one change, so nothing of the rejected text is
    // carried over, not even its valid fields.
    QCOMPARE(_stored(),
             QString::fromUtf8(withField(R"("compactMode":false)", R"("compactMode":true)")));
}

// Pins what happens when a setter comes before loading is done. The call succeeds and shows in
// memory at once, but it doesn't count as loading. The stored record then replaces the early
// change: compactMode is false again and the font size is 20.0, in memory and in the file.
void TestSettingsProvider::setterBeforeLoad()
{
    const QByteArray stored = withField(R"("fontSize":14.0)", R"("fontSize":20.0)");
    _store(QString::fromUtf8(stored));
    PreferencesStore store(_path());
    SettingsProvider provider(&store);
    QVERIFY(!provider.isLoaded());
    QVERIFY(QCoro::waitFor(provider.setCompactMode(true)));
    QVERIFY(provider.settings().compactMode());
    QVERIFY(!provider.isLoaded());
    _waitLoaded(provider);
    QCOMPARE(provider.settings().toJson().toJsonText(), stored);
    QCOMPARE(_stored(), QString::fromUtf8(stored));
}

// A failed write makes the setter return false and emit no changed signal, yet the new value of
// 18.0 stays in memory. Exactly one line is logged, so loading from the blocked path must have
// been silent.
void TestSettingsProvider::failedWrite()
{
    PreferencesStore store(_dir->filePath("blocked/preferences.json"));
    // A plain file named "blocked" stands where the store's path needs a directory, so
    // preferences.json can't be created below it. It must exist before the provider tries to
    // write.
    QFile blocker(_dir->filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsProvider provider(&store);
    _waitLoaded(provider);
    QSignalSpy changed(&provider, &SettingsProvider::changed);
    QVERIFY(!QCoro::waitFor(provider.setFontSize(18.0)));
    QCOMPARE(provider.settings().fontSize(), 18.0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(_log.size(), 1);
    QVERIFY2(_log[0].startsWith("Failed to write preferences: "), qPrintable(_log[0]));
}

QTEST_GUILESS_MAIN(TestSettingsProvider)
#include "tst_settings_provider.moc"
