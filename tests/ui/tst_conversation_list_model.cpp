/*
 * Checks that the conversation list, its search filter and the server list turn new data into the
 * smallest fitting model signals instead of resets. Helpers build conversations and servers from a
 * few values; sync then replaces the whole list, while update changes or adds one conversation.
 * Spies count the signals, and a model tester verifies along the way that they agree with the
 * rows. Tester and spies must be attached before the change they watch, and several spies are
 * created after the first fill so that it is not counted.
 */
#include "ui/conversation_list_model.h"
#include "ui/conversation_search_model.h"
#include "ui/server_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// The minute gives the activity time, the message id and the message text together, so minute 200
// previews as "bob: hi 200". A negative minute gives a conversation with no messages and no
// activity. The id joins server and name, which keeps equal names on different servers apart.
Conversation conversation(const QString &name, int minute, int unread = 0, bool mention = false,
                          const QString &server = QStringLiteral("s1"))
{
    QList<ChatMessage> messages;
    std::optional<QDateTime> activity;
    if (minute >= 0) {
        activity = base.addSecs(minute * 60);
        messages.append(ChatMessage(QString::number(minute), server, name, QStringLiteral("bob"),
                                    QStringLiteral("hi ") + QString::number(minute), *activity,
                                    MessageType::privmsg));
    }
    return Conversation(server + u':' + name, server, name, name.startsWith(u'#'), messages, unread,
                        mention, activity);
}

// Reads through the general model interface, so it works for the list and for the search model on
// top of it.
QStringList names(const QAbstractItemModel &model)
{
    QStringList list;
    for (int i = 0; i < model.rowCount(); ++i)
        list << model.index(i, 0).data(ConversationListModel::NameRole).toString();
    return list;
}

// No port is set, so the address shown later carries the default one. Giving a SASL user name is
// what makes the server count as using SASL.
ServerConfig server(const QString &id, bool sasl = false)
{
    ServerConfig::Fields f;
    f.id = id;
    f.name = id;
    f.host = QStringLiteral("irc.") + id;
    f.nickname = QStringLiteral("zoe");
    if (sasl)
        f.saslUsername = QStringLiteral("acct");
    return ServerConfig(f);
}

} // namespace

// The Chats tab's and the Servers tab's list models: incremental changes only.
class TestConversationListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncInsertsMovesRemoves();
    void messageMovesOneRow();
    void unreadChangesOneRow();
    void newConversationIsInserted();
    void search();
    void serverStateIsOneDataChanged();
};

void TestConversationListModel::syncInsertsMovesRemoves()
{
    ConversationListModel model;
    // The tester checks the model after each signal and reports a violation as a failure of the
    // running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.sync({conversation("#a", 3), conversation("bob", 2), conversation("#c", -1)});
    QCOMPARE(names(model), (QStringList{"#a", "bob", "#c"}));
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
    // From #a, bob, #c to bob, #a, #d: one row is removed, one move swaps the first two, and #d is
    // inserted. Removing and inserting bob again would give the same names but lose a view's
    // selection, hence the signal counts.
    model.sync({conversation("bob", 5), conversation("#a", 3), conversation("#d", -1)});
    QCOMPARE(names(model), (QStringList{"bob", "#a", "#d"}));
    QCOMPARE(moves.size(), 1);
    QCOMPARE(removes.size(), 1);
    // Same name on two servers: two rows.
    model.sync({conversation("#a", 1), conversation("#a", 0, 0, false, "s2")});
    QCOMPARE(names(model), (QStringList{"#a", "#a"}));
    QCOMPARE(resets.size(), 0);
}

// Rows #c0 to #c19 have minutes 100 down to 81, so #c15 starts at row 15. Moved to the top, it
// pushes #c0 to #c14 down by one, while #c16 stays at row 16. One move and one data change must be
// enough for this.
void TestConversationListModel::messageMovesOneRow()
{
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Conversation> list;
    for (int i = 0; i < 20; ++i)
        list << conversation("#c" + QString::number(i), 100 - i);
    model.sync(list);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.update(conversation("#c15", 200, 1));
    QCOMPARE(names(model).first(), "#c15");
    QCOMPARE(names(model).at(16), "#c16");
    QCOMPARE(moves.size(), 1);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(inserts.size(), 0);
    QCOMPARE(model.index(0).data(ConversationListModel::PreviewRole).toString(), "bob: hi 200");
    // A move down the list: an older activity (a cleared history).
    model.update(conversation("#c15", -1));
    QCOMPARE(names(model).last(), "#c15");
    QCOMPARE(names(model).first(), "#c0");
    // Nothing new: no signal.
    model.update(conversation("#c15", -1));
    // The count covers the whole test: one change for the move up, one for the move down, and none
    // for the repeated update.
    QCOMPARE(changes.size(), 2);
}

// The activity stays at minute 3, so the order cannot change and only the data signal is expected.
// Its third argument lists the changed roles. The model passes on the full number, 150, and leaves
// any shortening to the display.
void TestConversationListModel::unreadChangesOneRow()
{
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sync({conversation("#a", 3, 2), conversation("#b", 2)});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    model.update(conversation("#a", 3, 150, true));
    QCOMPARE(moves.size(), 0);
    QCOMPARE(changes.size(), 1);
    const auto roles = changes.first().at(2).value<QList<int>>();
    QVERIFY(roles.contains(ConversationListModel::UnreadCountRole));
    QVERIFY(roles.contains(ConversationListModel::HasMentionRole));
    QCOMPARE(model.index(0).data(ConversationListModel::UnreadCountRole).toInt(), 150);
    QVERIFY(model.index(0).data(ConversationListModel::HasMentionRole).toBool());
}

// An update for an unknown conversation inserts it at its sorted place. Minute 1 puts carol below
// #a at 3 and above #b, which has no activity. Another one without activity goes below #b.
void TestConversationListModel::newConversationIsInserted()
{
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sync({conversation("#a", 3), conversation("#b", -1)});
    model.update(conversation("carol", 1));
    QCOMPARE(names(model), (QStringList{"#a", "carol", "#b"}));
    model.update(conversation("#new", -1));
    QCOMPARE(names(model), (QStringList{"#a", "carol", "#b", "#new"}));
    QCOMPARE(model.count(), 4);
}

void TestConversationListModel::search()
{
    ConversationListModel model;
    ConversationSearchModel search;
    search.setSourceModel(&model);
    // The tester watches the search model here, since filtering has to translate the source's
    // moves and inserts into valid signals of its own.
    QAbstractItemModelTester tester(&search,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sync({conversation("#rust", 3), conversation("#Rustaceans", 2), conversation("bob", 1)});
    QCOMPARE(search.count(), 3);
    // Matching ignores case and accepts any part of the name, so both channels are found while bob
    // is left out.
    search.setQuery(QStringLiteral("RUST"));
    QCOMPARE(names(search), (QStringList{"#rust", "#Rustaceans"}));
    // A message moves a match; the results follow the list's order.
    model.update(conversation("#Rustaceans", 9));
    QCOMPARE(names(search), (QStringList{"#Rustaceans", "#rust"}));
    // The query is not trimmed: the blank is searched for literally, and no name contains it.
    search.setQuery(QStringLiteral(" rust"));
    QCOMPARE(search.count(), 0);
}

// States are matched to servers by position, so both lists must have the same order and length.
// The optional third argument names the servers that require TLS.
void TestConversationListModel::serverStateIsOneDataChanged()
{
    ServerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    using S = IrcConnectionState;
    model.sync({server("a"), server("b", true)}, {S::disconnected, S::disconnected});
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.index(1).data(ServerListModel::HasSaslRole).toBool(), true);
    QCOMPARE(model.index(0).data(ServerListModel::AddressRole).toString(), "irc.a:6697");
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.sync({server("a"), server("b", true)}, {S::disconnected, S::connecting});
    // Only the second server's state differs, so the signal must concern row 1 alone.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
    // While connecting, the button is neither connect nor disconnect but "busy"; once connected it
    // becomes "disconnect".
    QCOMPARE(model.index(1).data(ServerListModel::ButtonRole).toString(), "busy");
    model.sync({server("a"), server("b", true)}, {S::disconnected, S::connected});
    QCOMPARE(model.index(1).data(ServerListModel::StatusLabelRole).toString(), "Connected");
    QCOMPARE(model.index(1).data(ServerListModel::ButtonRole).toString(), "disconnect");
    // Edited in place: SASL gone, same row.
    model.sync({server("a"), server("b")}, {S::disconnected, S::connected});
    QCOMPARE(model.index(1).data(ServerListModel::HasSaslRole).toBool(), false);
    // A server's STS policy came: that row's hint alone changes.
    changes.clear();
    QCOMPARE(model.index(1).data(ServerListModel::TlsRequiredRole).toBool(), false);
    model.sync({server("a"), server("b")}, {S::disconnected, S::connected}, {"b"});
    QCOMPARE(changes.size(), 1);
    // The whole role list is compared, so reporting an unchanged role as well would fail the test.
    QCOMPARE(changes.first().at(2).value<QList<int>>(),
             QList<int>{ServerListModel::TlsRequiredRole});
    QCOMPARE(model.index(1).data(ServerListModel::TlsRequiredRole).toBool(), true);
    QCOMPARE(model.index(0).data(ServerListModel::TlsRequiredRole).toBool(), false);
    model.sync({server("b")}, {S::connected});
    QCOMPARE(model.count(), 1);
}

QTEST_GUILESS_MAIN(TestConversationListModel)
#include "tst_conversation_list_model.moc"
