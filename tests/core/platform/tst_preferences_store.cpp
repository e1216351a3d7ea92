/*
 * Runs PreferencesStore against files in a temporary directory and checks both what the store
 * answers and what the JSON on disk holds. Each test starts with a new directory and an empty log,
 * so a test can compare the log exactly. The program has two roles: normally it runs the tests,
 * but with the write-loop argument and a path it becomes a child that writes records one after
 * another. killedDuringWrites starts this same executable in the second role, kills it, and loads
 * what the child left behind.
 */
#include "platform/debug_log.h"
#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
const char *writeLoopArgument = "--write-loop";

// A file that cannot be opened reads as empty, which parses to an empty JSON object. The polling
// in killedDuringWrites relies on this while the child has not yet created the file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent directory must exist, since QFile does not create it. A failed QVERIFY here returns
// from this helper only; the calling test is marked as failed but runs on.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A large value, so that a kill often lands in the middle of a write.
QString recordValue(int counter)
{
    // The filler letter follows from the counter, so parts of two neighbouring records cannot pass
    // for one. Counter 27 gives "27:" and then 200000 times 'b', because 27 % 26 is 1.
    return QString::number(counter) + u':' + QString(200000, QChar(u'a' + counter % 26));
}

// Accepts whole records only: it reads the number before the colon, builds the record again from
// it and compares all of it. A shortened or mixed value, and an empty one, gives nullopt.
std::optional<int> recordCounter(const QString &value)
{
    bool ok = false;
    const int counter = value.section(u':', 0, 0).toInt(&ok);
    if (!ok || value != recordValue(counter))
        return std::nullopt;
    return counter;
}

// The child side of the kill test: writes ever larger counters until killed (bounded anyway).
int writeLoop(const QString &path)
{
    PreferencesStore store(path);
    QCoro::waitFor(store.load());
    // Goes on from the record of the round before, or from 0 when there is none. The parent
    // expects the counter to grow from round to round, so starting again at 0 would stall its
    // polling.
    int counter = recordCounter(store.getString("record").value_or(QString())).value_or(0);
    // Awaited before the first record goes out, so a file in which the parent finds a record must
    // also hold this key.
    QCoro::waitFor(store.setString("fixed", "kept"));
    // Longer than the 20 seconds the parent polls for records, so the child is still writing when
    // the kill comes. It also ends a child whose parent has gone.
    const QDeadlineTimer deadline(30000);
    for (int i = 0; i < 100000 && !deadline.hasExpired(); ++i) {
        if (!QCoro::waitFor(store.setString("record", recordValue(++counter))))
            return 1;
    }
    return 0;
}
} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void defaultLocation();
    void missingFile();
    void writeAndReadBack();
    void writesKeepTheirOrder_data();
    void writesKeepTheirOrder();
    void unreadableFile_data();
    void unreadableFile();
    void valueThatIsNoText();
    void writeFailure();
    void killedDuringWrites();

private:
    // The "prefs" directory does not exist in a new temporary directory. Tests that place a file
    // by hand must create it first; the others leave that to the store.
    QString _path() const { return _dir->filePath("prefs/preferences.json"); }

    std::unique_ptr<QTemporaryDir> _dir;
    QStringList _log;
};

void TestPreferencesStore::initTestCase()
{
    // Must come before a default path is asked for: it moves the standard locations below a
    // ".qttest" directory, away from the user's real settings.
    QStandardPaths::setTestModeEnabled(true);
    DebugLog::setHandler([this](const QString &line) { _log.append(line); });
}

void TestPreferencesStore::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _log.clear();
}

void TestPreferencesStore::cleanup()
{
    _dir.reset();
}

void TestPreferencesStore::defaultLocation()
{
    const QString path = PreferencesStore::defaultFilePath();
    QCOMPARE(path,
             QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                 "/preferences.json");
    QVERIFY2(path.contains("/.qttest/"), qPrintable(path));
    QCOMPARE(PreferencesStore().filePath(), path);
}

void TestPreferencesStore::missingFile()
{
    PreferencesStore store(_path());
    QVERIFY(!store.isLoaded());
    QCOMPARE(store.getString("settings"), std::nullopt);
    QCoro::waitFor(store.load());
    QVERIFY(store.isLoaded());
    QCOMPARE(store.getString("settings"), std::nullopt);
    // Loading alone must not create the file, and a missing file is no error, so the log stays
    // empty too.
    QVERIFY(!QFile::exists(_path()));
    QCOMPARE(_log, QStringList());
}

void TestPreferencesStore::writeAndReadBack()
{
    const QString text = QStringLiteral("{\"fontSize\":14.0,\"x\":\"é\\n\"}");
    {
        // There is no load() before the first write here. The store goes out of scope before the
        // file is read, and a second store then has nothing but the file to answer from.
        PreferencesStore store(_path());
        QVERIFY(QCoro::waitFor(store.setString("settings", text)));
        QVERIFY(QCoro::waitFor(store.setString("servers", "[]")));
        QVERIFY(QCoro::waitFor(store.setString("gone", "x")));
        QVERIFY(QCoro::waitFor(store.remove("gone")));
        QCOMPARE(store.getString("settings"), text);
    }
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(_path())).object();
    // QJsonObject keeps its keys sorted, so "servers" comes before "settings" although it was
    // written later.
    QCOMPARE(onDisk.keys(), QStringList({"servers", "settings"}));
    QCOMPARE(onDisk.value("settings").toString(), text);

    PreferencesStore again(_path());
    QCoro::waitFor(again.load());
    QCOMPARE(again.getString("settings"), text);
    QCOMPARE(again.getString("servers"), QString("[]"));
    QCOMPARE(again.getString("gone"), std::nullopt);
    QCOMPARE(_log, QStringList());
}

void TestPreferencesStore::writesKeepTheirOrder_data()
{
    QTest::addColumn<bool>("loadedFirst");
    QTest::newRow("after load") << true;
    QTest::newRow("while loading") << false;
}

void TestPreferencesStore::writesKeepTheirOrder()
{
    QFETCH(bool, loadedFirst);
    PreferencesStore store(_path());
    if (loadedFirst)
        QCoro::waitFor(store.load());
    // The tasks are collected without waiting, so the writes overlap and the store itself has to
    // keep them in call order.
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < 200; ++i) {
        writes.push_back(store.setString("k", QString::number(i)));
        // The last removal follows i = 198, since 198 % 3 is 0. The write of "199" comes after it
        // with no removal behind it, so "199" must be the final value.
        if (i % 3 == 0)
            writes.push_back(store.remove("k"));
    }
    writes.push_back(store.setString("last", "x"));
    // Once loaded, a value can be read back as soon as setString was called, before its write is
    // awaited. In the "while loading" row this holds only after the tasks are done.
    if (loadedFirst)
        QCOMPARE(store.getString("k"), QString("199"));
    for (auto &write : writes)
        QVERIFY(QCoro::waitFor(std::move(write)));
    QCOMPARE(store.getString("k"), QString("199"));
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(_path())).object();
    QCOMPARE(onDisk.value("k").toString(), "199");
    QCOMPARE(onDisk.value("last").toString(), "x");
}

void TestPreferencesStore::unreadableFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("problem");
    QTest::newRow("truncated") << QByteArray("{\"settings\":\"ab") << "unterminated string";
    QTest::newRow("empty") << QByteArray() << "illegal value";
    QTest::newRow("array") << QByteArray("[\"a\"]") << "not a JSON object";
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    QTest::newRow("garbage") << QByteArray("\x00\xff\xfe", 3) << "illegal value";
}

void TestPreferencesStore::unreadableFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, problem);
    QVERIFY(QDir().mkpath(QFileInfo(_path()).absolutePath()));
    writeFile(_path(), contents);

    PreferencesStore store(_path());
    QCoro::waitFor(store.load());
    QCOMPARE(store.getString("settings"), std::nullopt);
    QCOMPARE(_log.size(), 1);
    QVERIFY2(_log[0].startsWith("Failed to read preferences from " + _path() + ": "),
             qPrintable(_log[0]));
    QVERIFY2(_log[0].contains(problem), qPrintable(_log[0]));
    QVERIFY2(_log[0].endsWith("the file was moved to " + _path() + ".bad"), qPrintable(_log[0]));
    QCOMPARE(readFile(_path() + ".bad"), contents);

    // The next write makes a new file at the old path and must leave the ".bad" copy as it was.
    QVERIFY(QCoro::waitFor(store.setString("settings", "{}")));
    QCOMPARE(readFile(_path() + ".bad"), contents);
    PreferencesStore again(_path());
    QCoro::waitFor(again.load());
    QCOMPARE(again.getString("settings"), QString("{}"));
}

void TestPreferencesStore::valueThatIsNoText()
{
    QVERIFY(QDir().mkpath(QFileInfo(_path()).absolutePath()));
    writeFile(_path(), R"({"n":5,"t":"x"})");
    PreferencesStore store(_path());
    QCoro::waitFor(store.load());
    QCOMPARE(store.getString("t"), QString("x"));
    QCOMPARE(store.getString("n"), std::nullopt);
    QCOMPARE(_log, QStringList{"Preferences: the value of \"n\" is not a text"});
    // A value that getString cannot hand out still belongs to the file: writing "u" must carry "n"
    // along as the number 5.
    QVERIFY(QCoro::waitFor(store.setString("u", "y")));
    const QJsonObject onDisk = QJsonDocument::fromJson(readFile(_path())).object();
    QCOMPARE(onDisk.value("n").toInt(), 5);
    QCOMPARE(onDisk.value("u").toString(), "y");
}

void TestPreferencesStore::writeFailure()
{
    // A regular file where the directory should be.
    writeFile(_dir->filePath("prefs"), "x");
    PreferencesStore store(_path());
    QVERIFY(!QCoro::waitFor(store.setString("k", "v")));
    // The failed write is reported by the task's false result and the log, yet the new value stays
    // readable in memory.
    QCOMPARE(store.getString("k"), QString("v"));
    QCOMPARE(_log.size(), 1);
    QVERIFY2(_log[0].startsWith("Failed to write preferences: "), qPrintable(_log[0]));
}

void TestPreferencesStore::killedDuringWrites()
{
    int lastCounter = 0;
    // The rounds share one file, because init() runs once for the whole test function. Each round
    // therefore also loads and extends what the earlier kills left.
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {writeLoopArgument, _path()});
        QVERIFY(child.waitForStarted(10000));
        // Wait until the child has written a few records, then kill it mid-stream.
        QTRY_VERIFY_WITH_TIMEOUT(
            recordCounter(
                QJsonDocument::fromJson(readFile(_path())).object().value("record").toString())
                    .value_or(0) >= lastCounter + 3,
            20000);
        // Waits 0, 7, 14 and so on up to 35 ms, so that the kills fall at different points of a
        // write.
        QTest::qWait(round * 7);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // A crash exit shows the child was still running when it was killed; one that had ended by
        // itself would report a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        PreferencesStore store(_path());
        QCoro::waitFor(store.load());
        // A damaged file would have been logged and moved aside by load(), so an empty log means
        // the file was whole after the kill.
        QCOMPARE(_log, QStringList());
        QCOMPARE(store.getString("fixed"), QString("kept"));
        const auto counter = recordCounter(store.getString("record").value_or(QString()));
        QVERIFY(counter.has_value());
        QVERIFY(*counter >= lastCounter + 3);
        lastCounter = *counter;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Has to be decided before QTest sees the arguments, as it would take the write-loop word for
    // an option of its own.
    if (argc == 3 && qstrcmp(argv[1], writeLoopArgument) == 0)
        return writeLoop(QString::fromLocal8Bit(argv[2]));
    TestPreferencesStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences_store.moc"
