/*
 * Checks the value type for a chat line: its type names, the links found in its text, equality,
 * storage without loss, changed copies and JSON, as well as the preview a conversation builds from
 * its last message. The messages are made in memory by the constructor and read back through the
 * accessors. The tables favour texts outside ASCII and empty or very long values, where a compact
 * way of storing text could lose something. The JSON is compared byte for byte, so order and
 * number format count too.
 */
#include "models/conversation.h"
#include "models/message.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

class TestMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests and points QStandardPaths at separate test folders, so that
    // code asking it for a place to write does not get the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void typeNames_data();
    void typeNames();
    void unknownTypeName();
    void conversationPreview_data();
    void conversationPreview();
    void urls_data();
    void urls();
    void equalityById();
    void equalityByIdAnyText();
    void readsBackWhatItWasGiven_data();
    void readsBackWhatItWasGiven();
    void copiesKeepTheirChanges();
    void toJson_data();
    void toJson();
};

// The place in the list is the number of the enum value, so this table fixes the order as well as
// the names: "join" is 3. A type inserted in the middle of the enum must be inserted here at the
// same place.
void TestMessage::typeNames_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    const QStringList names = {"privmsg", "notice", "action", "join", "part",   "quit",
                               "kick",    "mode",   "topic",  "nick", "system", "error"};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << i << names[i];
}

// Goes from type to name and back, so the two functions cannot drift apart.
void TestMessage::typeNames()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    const auto type = static_cast<MessageType>(index);
    QCOMPARE(messageTypeName(type), name);
    QCOMPARE(messageTypeFromName(name), std::optional<MessageType>(type));
}

// Names are matched exactly. Capitals, a leading blank and the empty string all give no type
// instead of a default.
void TestMessage::unknownTypeName()
{
    for (const char *name : {"PRIVMSG", "", "halfop", " join"})
        QVERIFY2(!messageTypeFromName(name).has_value(), name);
}

void TestMessage::urls_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("trailing punctuation kept")
        << "see https://a/b, then HTTP://c/d." << QStringList{"https://a/b,", "HTTP://c/d."};
    QTest::newRow("parentheses") << "(https://a/b)" << QStringList{"https://a/b"};
    QTest::newRow("angle brackets") << "<http://x>" << QStringList{"http://x"};
    QTest::newRow("square brackets") << "[http://x]y" << QStringList{"http://x"};
    QTest::newRow("ftp") << "ftp://a" << QStringList{};
    QTest::newRow("scheme only") << "http:// x" << QStringList{};
    QTest::newRow("unicode space ends a url") << QStringLiteral("http://a\u00a0b https://c\u3000")
                                              << QStringList{"http://a", "https://c"};
    QTest::newRow("mixed case scheme") << "HtTpS://q?x=1&y=2" << QStringList{"HtTpS://q?x=1&y=2"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestMessage::urls()
{
    QFETCH(QString, content);
    QFETCH(QStringList, urls);
    const ChatMessage message("1", "s", "#c", "nick", content, QDateTime::currentDateTimeUtc(),
                              MessageType::privmsg);
    QCOMPARE(message.urls(), urls);
    QCOMPARE(message.hasUrls(), !urls.isEmpty());
    // Two calls must return the same object: the pattern is shared and not built anew for each
    // message.
    QCOMPARE(&ChatMessage::urlPattern(), &ChatMessage::urlPattern());
}

// The id alone decides. Message b differs from a in everything else and is still equal, while c
// differs just in its id and is not. Equal messages must also hash alike, or a QSet or QHash could
// hold the same one twice.
void TestMessage::equalityById()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ChatMessage a("42", "s1", "#a", "x", "one", now, MessageType::privmsg);
    const ChatMessage b("42", "s2", "#b", "y", "two", now.addSecs(5), MessageType::notice, true);
    const ChatMessage c("43", "s1", "#a", "x", "one", now, MessageType::privmsg);
    QVERIFY(a == b);
    QVERIFY(a != c);
    QCOMPARE(qHash(a), qHash(b));
}

void TestMessage::equalityByIdAnyText()
{
    // One line held with Latin-1 text, the other with text that is not.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ChatMessage narrow("id-1", "s", "#a", "x", "caf\u00e9", now, MessageType::privmsg);
    const ChatMessage wide("id-1", "s", "#a", "x", "\U0001F600", now, MessageType::privmsg);
    const ChatMessage other("id-2", "s", "#a", "x", "\U0001F600", now, MessageType::privmsg);
    // Asked both ways round, because the two operands hold different kinds of text and neither
    // order may change the answer.
    QVERIFY(narrow == wide);
    QVERIFY(wide == narrow);
    QVERIFY(wide != other);
    QCOMPARE(qHash(narrow), qHash(wide));
}

// Each row puts characters beyond Latin-1 in a different place (text, tag or id), so that one wide
// field cannot damage the narrow ones next to it.
void TestMessage::readsBackWhatItWasGiven_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("content");
    QTest::addColumn<MessageTags>("tags");
    QTest::newRow("ascii") << "1765-abc-1"
                           << "an ordinary line" << MessageTags{{"msgid", "0AA~17~2"}};
    QTest::newRow("latin-1") << "1765-abc-2" << QString::fromUtf8("d\u00e9j\u00e0 vu \u00ff")
                             << MessageTags{};
    QTest::newRow("emoji and CJK") << "1765-abc-3" << QString::fromUtf8("\U0001F600 \u4f60\u597d")
                                   << MessageTags{{"msgid", "m"}, {"account", "b\u00f6b"}};
    QTest::newRow("wide tag only") << "1765-abc-4"
                                   << "plain" << MessageTags{{"label", "\u4f60"}};
    QTest::newRow("wide id") << QString::fromUtf8("\u4f60-1") << "plain" << MessageTags{};
    // A tag with an empty value is present all the same and must not be confused with a missing
    // one.
    QTest::newRow("empty text") << "5" << QString() << MessageTags{{"msgid", ""}};
    // Half a surrogate pair is allowed in a QString but has no valid UTF-8 form, so a detour
    // through UTF-8 would replace it.
    QTest::newRow("lone surrogate") << "6" << QString(QChar(0xd800)) << MessageTags{};
    // The leading NUL would cut the text to nothing if it were handled as a C string. The lengths
    // 300 and 20,000 are too large for a single byte.
    QTest::newRow("NUL and long") << "7" << (QString(QChar(0)) + QString(300, u'x'))
                                  << MessageTags{{QString(200, u'k'), QString(20000, u'v')}};
}

void TestMessage::readsBackWhatItWasGiven()
{
    QFETCH(QString, id);
    QFETCH(QString, content);
    QFETCH(MessageTags, tags);
    // The time ends in 123 ms, so storage in whole seconds would be noticed.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const ChatMessage m(id, "srv", "#chan", "bob", content, when, MessageType::notice, true, true,
                        tags);
    QCOMPARE(m.id(), id);
    QCOMPARE(m.serverId(), QStringLiteral("srv"));
    QCOMPARE(m.target(), QStringLiteral("#chan"));
    QCOMPARE(m.sender(), QStringLiteral("bob"));
    QCOMPARE(m.content(), content);
    QCOMPARE(m.timestamp(), when);
    QCOMPARE(m.type(), MessageType::notice);
    QVERIFY(m.isOwnMessage());
    QVERIFY(m.isHighlight());
    QCOMPARE(m.tags(), tags);
    // Each tag is looked up by itself as well, since tag() must find what tags() returns as a
    // whole.
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        const std::optional<QString> value = m.tag(it.key());
        QVERIFY(value.has_value());
        QCOMPARE(*value, it.value());
    }
    // A name that was not given yields nullopt, not an empty string.
    QVERIFY(!m.tag(u"absent").has_value());
}

// The with... methods return a changed copy and leave the original alone, which is why they can be
// chained on const messages.
void TestMessage::copiesKeepTheirChanges()
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const ChatMessage m("1", "srv", "#chan", "bob", "text", when, MessageType::privmsg);
    QVERIFY(!m.isFromServer() && !m.isReplay() && !m.isPending());
    // The second call works on the copy made by the first, so the delivery flags have to survive
    // it.
    const ChatMessage delivered = m.withDelivery(true, true).withPending(true);
    QVERIFY(delivered.isFromServer() && delivered.isReplay() && delivered.isPending());
    QCOMPARE(delivered.content(), QStringLiteral("text"));
    const ChatMessage later = delivered.withTimestamp(when.addSecs(1));
    QCOMPARE(later.timestamp(), when.addSecs(1));
    QVERIFY(later.isPending());
    QCOMPARE(later.id(), QStringLiteral("1"));
    // Asked after all the copies were made: the changes must not reach the message they came from,
    // even if the copies share storage with it.
    QVERIFY(!m.isPending());
    // A message built without arguments must be readable too, with empty texts and no tags.
    QCOMPARE(ChatMessage().id(), QString());
    QCOMPARE(ChatMessage().content(), QString());
    QVERIFY(ChatMessage().tags().isEmpty());
}

// The two rows set the own-message and highlight flags the opposite way round, so swapped fields
// would show. The tags come out sorted by name, although msgid is given first.
void TestMessage::toJson_data()
{
    QTest::addColumn<ChatMessage>("message");
    QTest::addColumn<QByteArray>("json");
    const qint64 ms = 1700000000123;
    QTest::newRow("utc") << ChatMessage("1700000000123", "srv", "#chan", "bob", "hi \"there\"",
                                        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                                        MessageType::action, true, false,
                                        MessageTags{{"msgid", "abc"}, {"account", "bob"}})
                         << QByteArray(R"({"id":"1700000000123","serverId":"srv","target":"#chan",)"
                                       R"("sender":"bob","content":"hi \"there\"",)"
                                       R"("timestamp":"2023-11-14T22:13:20.123Z","type":"action",)"
                                       R"("isOwnMessage":true,"isHighlight":false,)"
                                       R"("tags":{"account":"bob","msgid":"abc"}})");
    // The same instant as in the row above, one hour east of UTC: 22:13:20 becomes 23:13:20 with
    // +01:00. The offset is written out and not converted to UTC. Without tags the field stays, as
    // an empty object.
    QTest::newRow("offset time, no tags")
        << ChatMessage("7", "srv", "alice", "*", "",
                       QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, 3600),
                       MessageType::error, false, true)
        << QByteArray(R"({"id":"7","serverId":"srv","target":"alice","sender":"*","content":"",)"
                      R"("timestamp":"2023-11-14T23:13:20.123+01:00","type":"error",)"
                      R"("isOwnMessage":false,"isHighlight":true,"tags":{}})");
}

void TestMessage::toJson()
{
    QFETCH(ChatMessage, message);
    QFETCH(QByteArray, json);
    const OrderedJsonObject object = message.toJson();
    QCOMPARE(object.toJsonText(), json);
    // The order of the keys is part of the format. A QJsonObject would sort them by name, hence
    // the ordered type.
    QCOMPARE(object.keys(),
             QStringList({"id", "serverId", "target", "sender", "content", "timestamp", "type",
                          "isOwnMessage", "isHighlight", "tags"}));
}

// The type decides how sender and text are joined. A chat line gets a colon, a mode change reads
// as a sentence, a system line stands without its sender "*", and a quit leaves out its reason.
void TestMessage::conversationPreview_data()
{
    QTest::addColumn<MessageType>("type");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("preview");
    QTest::newRow("text") << MessageType::privmsg << "bob"
                          << "hi"
                          << "bob: hi";
    QTest::newRow("quit") << MessageType::quit << "bob"
                          << "bye"
                          << "bob quit";
    QTest::newRow("topic on join") << MessageType::system << "*"
                                   << "Topic: x (set by bob)"
                                   << "Topic: x (set by bob)";
    QTest::newRow("mode") << MessageType::mode << "bob"
                          << "gives voice to me"
                          << "bob gives voice to me";
    QTest::newRow("topic") << MessageType::topic << "bob"
                           << "Release day"
                           << "bob changed the topic";
    // An empty topic text means that the topic was removed, so the same type needs a second
    // wording.
    QTest::newRow("topic cleared") << MessageType::topic << "bob"
                                   << ""
                                   << "bob cleared the topic";
}

void TestMessage::conversationPreview()
{
    QFETCH(MessageType, type);
    QFETCH(QString, sender);
    QFETCH(QString, content);
    const ChatMessage m("1", "s", "#c", sender, content, QDateTime::currentDateTimeUtc(), type);
    // The conversation holds this one message, which is therefore also its last.
    const Conversation c("s:#c", "s", "#c", true, {m}, 0, false, std::nullopt);
    QTEST(c.lastMessagePreview(), "preview");
}

QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
