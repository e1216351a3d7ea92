/*
 * Checks that a stored conversation is exported as a text file with one line per message. The line
 * format is tested alone through lineOf, and the full path runs from inserts into a real database
 * in a temporary directory, through an export that continues after start returns, to the bytes on
 * disk. Results arrive through the finished signal, so spies are attached before start is called.
 * The last test covers a file that cannot be opened.
 */
#include "services/message_database.h"
#include "ui/conversation_exporter.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {
// Local time is used because the export writes local times, so the expected text holds in any
// zone.
QDateTime at(int h, int m, int s)
{
    return QDateTime(QDate(2026, 12, 16), QTime(h, m, s), Qt::LocalTime);
}
} // namespace

class TestConversationExporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends standard paths to separate locations, away from the user's own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void lineOf_data();
    void lineOf();
    void writesEveryStoredLineInOrder();
    void unwritableFile();
};

// Messages and notices show the sender in angle brackets, actions use a star, and the other types
// tested put two dashes before the sentence. The "*" sender of system and error lines is not
// printed.
void TestConversationExporter::lineOf_data()
{
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<QString>("line");
    const auto m = [](MessageType type, const QString &sender, const QString &content) {
        return ChatMessage("1", "s1", "#c", sender, content, at(14, 30, 5), type);
    };
    QTest::newRow("message") << m(MessageType::privmsg, "nick", "text")
                             << "[2026-12-16 14:30:05] <nick> text";
    QTest::newRow("notice") << m(MessageType::notice, "srv", "hello")
                            << "[2026-12-16 14:30:05] <srv> hello";
    QTest::newRow("action") << m(MessageType::action, "nick", "waves")
                            << "[2026-12-16 14:30:05] * nick waves";
    QTest::newRow("join") << m(MessageType::join, "bob", "")
                          << "[2026-12-16 14:30:05] -- bob joined the channel";
    QTest::newRow("quit with reason")
        << m(MessageType::quit, "bob", "bye") << "[2026-12-16 14:30:05] -- bob quit (bye)";
    QTest::newRow("system") << m(MessageType::system, "*", "Connected")
                            << "[2026-12-16 14:30:05] -- Connected";
    QTest::newRow("error") << m(MessageType::error, "*", "No such nick")
                           << "[2026-12-16 14:30:05] -- No such nick";
    // The carriage return and the line feed each become one blank, hence two in the result. A
    // break left in place would split one message over two lines.
    QTest::newRow("line breaks and unicode") << m(MessageType::privmsg, "zoë", "a\r\nb 😀 <i>")
                                             << "[2026-12-16 14:30:05] <zoë> a  b 😀 <i>";
}

void TestConversationExporter::lineOf()
{
    QFETCH(ChatMessage, message);
    QTEST(ConversationExporter::lineOf(message), "line");
}

// Each third message is stored under "#C", so the export must match the target without regard to
// case. The #d messages share the server and must stay out.
void TestConversationExporter::writesEveryStoredLineInOrder()
{
    QTemporaryDir dir;
    MessageDatabase db(dir.filePath("messages.db"));
    constexpr int count = 2500;
    std::vector<QCoro::Task<>> inserts;
    for (int i = 0; i < count; ++i) {
        inserts.push_back(db.insertMessage(ChatMessage(
            QString::number(i), "s1", i % 3 ? "#c" : "#C", "nick", "line " + QString::number(i),
            at(10, 0, 0).addSecs(i), MessageType::privmsg)));
        // A decoy is queued after each wanted message, so the rows of the two channels are mixed
        // in the table.
        inserts.push_back(
            db.insertMessage(ChatMessage("d" + QString::number(i), "s1", "#d", "x", "other",
                                         at(10, 0, 0), MessageType::privmsg)));
    }
    // The inserts were all started above. waitFor runs an event loop until each is finished, so
    // the export finds the complete set.
    for (auto &insert : inserts)
        QCoro::waitFor(std::move(insert));

    ConversationExporter exporter;
    exporter.setDatabase(&db);
    exporter.setProperty("serverId", "s1");
    exporter.setProperty("target", "#c");
    QSignalSpy finished(&exporter, &ConversationExporter::finished);
    QSignalSpy progress(&exporter, &ConversationExporter::progressChanged);
    const QString path = dir.filePath("out/#c.txt");
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    exporter.start(QUrl::fromLocalFile(path));
    // Still running here means that finished has not been emitted yet, so the wait below cannot
    // miss it.
    QVERIFY(exporter.running());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), "Exported 2500 messages");
    QCOMPARE(exporter.total(), count);
    QCOMPARE(exporter.written(), count);
    // Written in pages: progress moved several times on the way.
    QVERIFY(progress.count() >= 4);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each line ends in a line feed, so splitting 2500 lines yields 2501 pieces, the last one
    // empty.
    QCOMPARE(lines.size(), count + 1);
    QCOMPARE(lines.last(), QByteArray());
    for (int i = 0; i < count; ++i)
        QVERIFY2(lines.at(i).endsWith(QByteArray("> line " + QByteArray::number(i))),
                 lines.at(i).constData());
    QCOMPARE(lines.first(), QByteArray("[2026-12-16 10:00:00] <nick> line 0"));
}

void TestConversationExporter::unwritableFile()
{
    QTemporaryDir dir;
    MessageDatabase db(dir.filePath("messages.db"));
    ConversationExporter exporter;
    exporter.setDatabase(&db);
    exporter.setProperty("target", "#c");
    QSignalSpy finished(&exporter, &ConversationExporter::finished);
    // A directory where the file should go.
    exporter.start(QUrl::fromLocalFile(dir.path()));
    // Unlike a wait on the spy, this also succeeds when the signal was already sent during start.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Only the prefix is fixed, as the reason after it can differ between systems.
    QVERIFY(finished.first().at(1).toString().startsWith("Export failed: "));
    QVERIFY(!exporter.running());
}

QTEST_GUILESS_MAIN(TestConversationExporter)
#include "tst_conversation_exporter.moc"
