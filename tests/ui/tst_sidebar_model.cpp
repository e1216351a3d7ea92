/*
 * Checks that the sidebar model turns one list of rows into another with as few change signals as
 * the case needs, and that stepping between conversations finds the right one. Rows are written in
 * a short text notation: rowsFrom() turns it into model rows, and namesOf() writes the model back
 * in the same notation without unread counts. The sync test fills the model first and attaches its
 * signal spies afterwards, so only the second sync is counted.
 */
#include "ui/sidebar_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using Row = SidebarModel::Row;
using Kind = SidebarModel::Kind;

namespace {

// "A" is server A; "A#x" its channel #x, "A~bob" its query with bob; "3" after a name is its
// unread count.
std::vector<Row> rowsFrom(const QStringList &lines)
{
    std::vector<Row> rows;
    for (const QString &written : lines) {
        Row row;
        // The unread count stands after an equals sign: "A#b=2" is channel #b on server A with 2
        // unread. Without the sign the second section is empty and toInt() gives 0.
        const QString text = written.section(u'=', 0, 0);
        row.unreadCount = written.section(u'=', 1, 1).toInt();
        // A server id is exactly one character in this notation. What follows it decides the kind
        // of row.
        row.serverId = text.left(1);
        const QString rest = text.mid(1);
        if (rest.isEmpty()) {
            row.kind = Kind::server;
            row.name = row.serverId;
        } else if (rest.startsWith(u'#')) {
            row.kind = Kind::channel;
            row.name = rest;
        } else {
            row.kind = Kind::query;
            // Drops the ~ that marks a query, while a channel keeps its # as part of the name.
            row.name = rest.mid(1);
        }
        rows.push_back(row);
    }
    return rows;
}

// Leaves out the unread counts, so a caller has to strip them from its own list before comparing.
QStringList namesOf(const SidebarModel &model)
{
    QStringList names;
    for (int i = 0; i < model.count(); ++i)
        names << model.rowAt(i).serverId +
                (model.rowAt(i).kind == Kind::server      ? QString()
                     : model.rowAt(i).kind == Kind::query ? u'~' + model.rowAt(i).name
                                                          : model.rowAt(i).name);
    return names;
}

} // namespace

class TestSidebarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sync_data();
    void sync();
    void neighbour_data();
    void neighbour();
    void oneLineOneRow();
};

void TestSidebarModel::sync_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("changed");
    QTest::newRow("same rows, nothing signalled")
        << QStringList{"A", "A#a", "A~bob"} << QStringList{"A", "A#a", "A~bob"} << 0 << 0 << 0 << 0;
    QTest::newRow("a joined channel is one insert")
        << QStringList{"A", "A#b", "B"} << QStringList{"A", "A#a", "A#b", "B"} << 1 << 0 << 0 << 0;
    QTest::newRow("a left channel is one removal")
        << QStringList{"A", "A#a", "A#b", "B", "B#c"} << QStringList{"A", "A#b", "B", "B#c"} << 0
        << 1 << 0 << 0;
    // A changed order is signalled as one move, not as a removal and an insertion, and the moved
    // row does not count as changed.
    QTest::newRow("a query that spoke moves up")
        << QStringList{"A", "A#a", "A~bob", "A~carol"}
        << QStringList{"A", "A#a", "A~carol", "A~bob"} << 0 << 0 << 1 << 0;
    QTest::newRow("unread count is one changed row")
        << QStringList{"A", "A#a", "A#b"} << QStringList{"A", "A#a=2", "A#b"} << 0 << 0 << 0 << 1;
    // The server and the name are not enough to identify a row, the kind counts too: the query is
    // a new row and not a change of the channel.
    QTest::newRow("a channel and a query of the same name stay apart")
        << QStringList{"A", "A#x"} << QStringList{"A", "A#x", "A~x"} << 1 << 0 << 0 << 0;
    // The numbers count signals, not ranges: the two rows lie next to each other, but each is
    // removed with a signal of its own.
    QTest::newRow("a server's rows fold away") << QStringList{"A", "A#a", "A#b", "B", "B#c"}
                                               << QStringList{"A", "B", "B#c"} << 0 << 2 << 0 << 0;
}

void TestSidebarModel::sync()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, moved);
    QFETCH(int, changed);
    SidebarModel model;
    // Watches the model through both syncs and reports a broken rule of the item model interface,
    // such as a wrong row count after an insertion, as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.sync(rowsFrom(before));
    // replaceInStrings() changes the list itself, so the counts may be stripped only after
    // rowsFrom() has read them. The same order holds for after.
    QCOMPARE(namesOf(model), before.replaceInStrings(QRegularExpression("=.*"), QString()));
    QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.sync(rowsFrom(after));
    QCOMPARE(namesOf(model), after.replaceInStrings(QRegularExpression("=.*"), QString()));
    QCOMPARE(insertions.size(), inserted);
    QCOMPARE(removals.size(), removed);
    QCOMPARE(moves.size(), moved);
    QCOMPARE(changes.size(), changed);
}

void TestSidebarModel::neighbour_data()
{
    QTest::addColumn<QString>("fromServer");
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("unreadOnly");
    QTest::addColumn<QString>("expected"); // "server/target", empty for none
    QTest::newRow("next in the same server") << "A"
                                             << "#a" << 1 << false << "A/#b";
    QTest::newRow("a query follows the channels") << "A"
                                                  << "#b" << 1 << false << "A/bob";
    // From bob the next row is server B, which is passed over because a server row is not a
    // conversation.
    QTest::newRow("over the next server's row") << "A"
                                                << "bob" << 1 << false << "B/#c";
    QTest::newRow("previous over a server's row") << "B"
                                                  << "#c" << -1 << false << "A/bob";
    // The search stops at either end of the list and does not wrap round.
    QTest::newRow("none after the last") << "B"
                                         << "#c" << 1 << false << "";
    QTest::newRow("none before the first") << "A"
                                           << "#a" << -1 << false << "";
    // Without a starting conversation the search begins outside the list, so a step of 1 gives the
    // first one and a step of -1 the last.
    QTest::newRow("from nothing open, the first") << ""
                                                  << "" << 1 << false << "A/#a";
    QTest::newRow("from nothing open, backwards the last") << ""
                                                           << "" << -1 << false << "B/#c";
    QTest::newRow("next unread") << "A"
                                 << "#a" << 1 << true << "A/#b";
    // Two rows lie between: bob has nothing unread and B is a server row, so the result is #c with
    // its 1 unread message.
    QTest::newRow("next unread skips read ones") << "A"
                                                 << "#b" << 1 << true << "B/#c";
    QTest::newRow("previous unread") << "B"
                                     << "#c" << -1 << true << "A/#b";
    // The starting name #A finds the row #a, and the result carries the name as the row has it.
    QTest::newRow("names in any case") << "A"
                                       << "#A" << 1 << false << "A/#b";
}

void TestSidebarModel::neighbour()
{
    QFETCH(QString, fromServer);
    QFETCH(QString, from);
    QFETCH(int, step);
    QFETCH(bool, unreadOnly);
    QFETCH(QString, expected);
    SidebarModel model;
    model.sync(rowsFrom({"A=9", "A#a", "A#b=2", "A~bob", "B", "B#c=1"}));
    const QVariantMap next = model.neighbour(fromServer, from, step, unreadOnly);
    // An empty map means that there is no neighbour, which the table writes as an empty string.
    const QString got = next.isEmpty()
        ? QString()
        : next.value("serverId").toString() + u'/' + next.value("target").toString();
    QCOMPARE(got, expected);
    if (!next.isEmpty())
        QCOMPARE(next.value("isChannel").toBool(),
                 next.value("target").toString().startsWith(u'#'));
}

void TestSidebarModel::oneLineOneRow()
{
    SidebarModel model;
    model.sync(rowsFrom({"A", "A#a", "A#b"}));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Row 2 is A#b, as the server row counts as row 0. The second, identical call must not signal
    // again.
    model.updateConversation(2, 1, false);
    model.updateConversation(2, 1, false);
    QCOMPARE(changes.size(), 1);
    // The first argument of dataChanged is the top left index, which shows that the signal was for
    // this row.
    QCOMPARE(changes.first().at(0).toModelIndex().row(), 2);
    // The new count and the mention arrive together in one signal, so the total rises from 1 to 2.
    model.updateConversation(2, 2, true);
    QCOMPARE(changes.size(), 2);
    QCOMPARE(model.index(2).data(SidebarModel::HasMentionRole).toBool(), true);
    QCOMPARE(model.index(2).data(SidebarModel::UnreadCountRole).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestSidebarModel)
#include "tst_sidebar_model.moc"
