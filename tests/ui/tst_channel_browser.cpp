/*
 * Checks the channel browser's model and view model against hand-written results and against a
 * plain recomputation. The table-driven tests give the model a fixed five-row snapshot or call
 * static functions with plain values. The streaming tests feed raw IRC lines into a connection,
 * whose client keeps the list that the model follows. Those rows arrive through the event loop, so
 * a test waits for totalCount() or listInProgress() before it compares. Where a
 * QAbstractItemModelTester is attached, a signal that does not fit the model's contents fails the
 * test as well.
 */
#include "irc/irc_client.h"
#include "irc/irc_connection.h"
#include "ui/channel_browser_model.h"
#include "ui/channel_browser_view_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {
using Sort = ChannelBrowserModel::SortOption;
using Rows = ChannelListSnapshot::Rows;

// Reads the rows through the model's public interface, so the result has the filter and the sort
// order applied.
QStringList names(const ChannelBrowserModel &model)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row), ChannelBrowserModel::NameRole).toString();
    return values;
}

// A list that grows like a session's: one storage, snapshots of its first rows.
struct List
{
    // Shared with the snapshots, which take the row count at the time they are made.
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();

    // Returns a snapshot that ends with the new row: after two calls the first snapshot stands for
    // one row, the second for two.
    ChannelListSnapshot add(const QString &name, int users, const QString &topic = {})
    {
        rows->emplace_back(name, users, topic);
        return snapshot();
    }
    ChannelListSnapshot snapshot() const
    {
        return ChannelListSnapshot(rows, qsizetype(rows->size()));
    }
};

// The rows are picked for the tables below. A search for "dev" meets a name in #Devel, an
// upper-case topic in #chat and the middle of a topic in #art. #zoo has no topic, and #Devel tells
// a case-insensitive name order from a plain one.
ChannelListSnapshot sample(List &list)
{
    list.add(QStringLiteral("#Devel"), 40, QStringLiteral("Core work"));
    list.add(QStringLiteral("#chat"), 120, QStringLiteral("General DEVOPS talk"));
    list.add(QStringLiteral("#books"), 7, QStringLiteral("Reading"));
    list.add(QStringLiteral("#zoo"), 15, QString());
    return list.add(QStringLiteral("#art"), 10, QStringLiteral("Zines and devices"));
}

// What the browser must show, computed the plain way.
QStringList expected(const Rows &rows, const QString &search, int minimum, Sort sort,
                     bool ascending)
{
    // Holds row numbers rather than entries, so sorting leaves the source rows where they are.
    std::vector<int> ids;
    for (int i = 0; i < int(rows.size()); ++i) {
        const ChannelListEntry &e = rows[size_t(i)];
        const QString s = search.toLower();
        // The minimum is inclusive, and an empty search lets each row with enough users through.
        if (e.userCount() >= minimum &&
            (s.isEmpty() || e.name().toLower().contains(s) || e.topic().toLower().contains(s)))
            ids.push_back(i);
    }
    // Every sort option is reduced to a string key. Counts are padded with zeros so that text
    // order equals number order: 7 becomes 000000000007 and comes before 000000000040, while a
    // bare "7" would come after "40".
    auto key = [&](int i) {
        const ChannelListEntry &e = rows[size_t(i)];
        return sort == Sort::userCount ? QString::asprintf("%012d", e.userCount())
            : sort == Sort::name       ? e.name().toLower()
                                       : e.topic().toLower();
    };
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return key(a) < key(b); });
    // Reversing also turns round rows with equal keys, which the stable sort had left in arrival
    // order. The model may order such ties differently, so shownAsComputed() allows for it.
    if (!ascending)
        std::reverse(ids.begin(), ids.end());
    QStringList out;
    for (int i : ids)
        out << rows[size_t(i)].name();
    return out;
}

// A connection with a client on top of it. The tests open no socket; feed() supplies what a server
// would send.
struct Session
{
    Session()
    {
        IrcConnectionConfig config;
        config.id = QStringLiteral("t");
        config.host = QStringLiteral("127.0.0.1");
        config.nickname = QStringLiteral("me");
        connection = std::make_unique<IrcConnection>(config);
        client = std::make_unique<IrcClient>(connection.get());
    }
    // One call may carry several lines, each ended by CR LF, which lets a test deliver rows
    // together.
    void feed(const QByteArray &bytes) { connection->_handleData(bytes); }

    // Declared before the client, which is built on a raw pointer to it: members are destroyed in
    // reverse order, so the client goes first.
    std::unique_ptr<IrcConnection> connection;
    std::unique_ptr<IrcClient> client;
};
} // namespace

// The browser's rules: filter, minimum, sorts, counts, highlight and the list area's case,
// and the model kept consistent while a list streams in.
class TestChannelBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QStringList>("shown");
        // Initial sort: users, descending.
        QTest::newRow("everything")
            << "" << 0 << QStringList{"#chat", "#Devel", "#zoo", "#art", "#books"};
        QTest::newRow("name or topic, any case")
            << "dev" << 0 << QStringList{"#chat", "#Devel", "#art"};
        QTest::newRow("upper-case search") << "DEV" << 0 << QStringList{"#chat", "#Devel", "#art"};
        QTest::newRow("topic only") << "reading" << 0 << QStringList{"#books"};
        QTest::newRow("nothing") << "nothing" << 0 << QStringList{};
        // #art has exactly 10 users and stays; #books with 7 goes.
        QTest::newRow("minimum 10 keeps 10")
            << "" << 10 << QStringList{"#chat", "#Devel", "#zoo", "#art"};
        // Both conditions must hold: #Devel (40) and #art (10) match the search but fall below 41,
        // which leaves #chat with 120.
        QTest::newRow("search and minimum") << "dev" << 41 << QStringList{"#chat"};
    }
    void filter()
    {
        QFETCH(QString, search);
        QFETCH(int, minimum);
        QFETCH(QStringList, shown);
        List list;
        ChannelBrowserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(sample(list), false);
        model.setSearchText(search);
        model.setMinUsers(minimum);
        QCOMPARE(names(model), shown);
        // The total counts the rows received, whatever the search and the minimum hide.
        QCOMPARE(model.totalCount(), 5);
    }

    void minimumOfTen()
    {
        List list;
        list.add("#five", 5);
        list.add("#ten", 10);
        ChannelBrowserModel model;
        model.setRows(list.add("#fifteen", 15), false);
        model.setMinUsers(10);
        // #fifteen was added last but comes first, because the initial order is by users,
        // descending. #ten shows that the minimum itself passes.
        QCOMPARE(names(model), (QStringList{"#fifteen", "#ten"}));
    }

    void sort_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("users, descending")
            << "userCount" << false << QStringList{"#chat", "#Devel", "#zoo", "#art", "#books"};
        QTest::newRow("users, ascending")
            << "userCount" << true << QStringList{"#books", "#art", "#zoo", "#Devel", "#chat"};
        // In plain character order #Devel would come first, since capitals sort before small
        // letters.
        QTest::newRow("name, ascending, any case")
            << "name" << true << QStringList{"#art", "#books", "#chat", "#Devel", "#zoo"};
        QTest::newRow("name, descending")
            << "name" << false << QStringList{"#zoo", "#Devel", "#chat", "#books", "#art"};
        // The empty topic of #zoo sorts first, followed by core, general, reading and zines.
        QTest::newRow("topic, ascending")
            << "topic" << true << QStringList{"#zoo", "#Devel", "#chat", "#books", "#art"};
        QTest::newRow("topic, descending")
            << "topic" << false << QStringList{"#art", "#books", "#chat", "#Devel", "#zoo"};
    }
    void sort()
    {
        QFETCH(QString, option);
        QFETCH(bool, ascending);
        QFETCH(QStringList, shown);
        List list;
        ChannelBrowserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(sample(list), false);
        // A persistent index follows its row through the new order.
        const QPersistentModelIndex chat(model.index(0));
        // The option goes through the view model's own parser, so the test covers the names it
        // accepts too.
        model.setSort(*ChannelBrowserViewModel::sortOptionFrom(option), ascending);
        QCOMPARE(names(model), shown);
        // #chat was row 0 under the initial order. Sorted by users, ascending, it ends up in row
        // 4, and the index must have moved with it.
        QCOMPARE(chat.data(ChannelBrowserModel::NameRole).toString(), QStringLiteral("#chat"));
    }

    void countsText_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        // The total is mentioned just when it differs from the number shown; equal numbers give
        // the short form.
        QTest::newRow("some hidden") << 30 << 120 << "30 channels of 120";
        QTest::newRow("all shown") << 120 << 120 << "120 channels";
        QTest::newRow("none shown") << 0 << 4 << "0 channels of 4";
    }
    void countsText()
    {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(ChannelBrowserViewModel::countsTextOf(shown, total), text);
    }

    void minimumText()
    {
        QCOMPARE(ChannelBrowserViewModel::minimumTextOf(25), QStringLiteral("25+ users"));
        // A minimum of 0 hides nothing, so there is no text for it.
        QCOMPARE(ChannelBrowserViewModel::minimumTextOf(0), QString());
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<QString>("html");
        const QString open = "<span style=\"white-space:pre-wrap\">";
        const QString mark = "<b><span style=\"background-color:#c7d2fe\">";
        QTest::newRow("first occurrence only")
            << "Dev and dev"
            << "dev" << qsizetype(0) << open + mark + "Dev</span></b> and dev</span>";
        // "#linux-" is seven characters long, so the match starts at 7. The output keeps the
        // capitals of the original text.
        QTest::newRow("middle") << "#linux-DEV-ops"
                                << "dev" << qsizetype(7)
                                << open + "#linux-" + mark + "DEV</span></b>-ops</span>";
        // The start counts characters of the raw text: "<b>" is 3, although it grows to nine
        // characters once escaped. Escaping first would shift the span or let it match inside an
        // entity.
        QTest::newRow("markup stays text")
            << "<b>dev</b> & co"
            << "dev" << qsizetype(3)
            << open + "&lt;b&gt;" + mark + "dev</span></b>&lt;/b&gt; &amp; co</span>";
        QTest::newRow("no match") << "chat"
                                  << "dev" << qsizetype(-1) << QString();
        QTest::newRow("no search") << "chat"
                                   << "" << qsizetype(-1) << QString();
    }
    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(qsizetype, start);
        QFETCH(QString, html);
        // Both strings are lower-cased by the caller. The span found that way is then applied to
        // the original text, which is why highlightedHtml() takes both forms.
        const ChannelBrowserModel::Span span =
            ChannelBrowserModel::highlightSpan(text.toLower(), search.toLower());
        QCOMPARE(span.start, start);
        // A miss must give length 0 along with start -1, not the length of the search.
        QCOMPARE(span.length, start < 0 ? 0 : search.size());
        QCOMPARE(ChannelBrowserModel::highlightedHtml(text, text.toLower(), search.toLower(),
                                                      QColor(0xc7d2fe)),
                 html);
    }

    void listCase_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("searchEmpty");
        QTest::addColumn<QString>("listCase");
        // A missing connection wins over everything else, even with a list in progress and three
        // rows to show.
        QTest::newRow("no server") << false << true << 3 << true << "noServer";
        // While the list is still coming in, an empty result means "loading", as a later row may
        // match. Rows that already pass are shown without waiting for the end.
        QTest::newRow("loading, nothing passes") << true << true << 0 << false << "loading";
        QTest::newRow("loading with rows") << true << true << 3 << true << "list";
        // With the list complete and no rows shown, the search decides: empty means the server
        // gave no channels, otherwise nothing matched.
        QTest::newRow("nothing loaded") << true << false << 0 << true << "noChannels";
        QTest::newRow("no match") << true << false << 0 << false << "noMatches";
        QTest::newRow("rows") << true << false << 2 << false << "list";
    }
    void listCase()
    {
        QFETCH(bool, connected);
        QFETCH(bool, inProgress);
        QFETCH(int, shown);
        QFETCH(bool, searchEmpty);
        QFETCH(QString, listCase);
        QCOMPARE(ChannelBrowserViewModel::listCaseOf(connected, inProgress, shown, searchEmpty),
                 listCase);
    }

    void joined()
    {
        List list;
        ChannelBrowserModel model;
        model.setRows(sample(list), false);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setJoined({QStringLiteral("#devel")});
        // One signal for one affected row. "#devel" has to find "#Devel", which is row 1 behind
        // #chat in the initial order.
        QCOMPARE(changed.size(), 1);
        QVERIFY(model.data(model.index(1), ChannelBrowserModel::JoinedRole).toBool());
        QVERIFY(!model.data(model.index(0), ChannelBrowserModel::JoinedRole).toBool());
        QVERIFY(model.isJoined(QStringLiteral("#DEVEL")));
    }

    // A new request starts an empty list; the old rows go at once.
    void newListReplacesRows()
    {
        List first;
        ChannelBrowserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(sample(first), false);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        List second;
        // A snapshot over another storage stands for a new list, so the old rows must go even
        // though it is still empty.
        model.setRows(second.snapshot(), true);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.listInProgress());
        model.setRows(second.add("#new", 3), true);
        QCOMPARE(names(model), QStringList{"#new"});
        // The spy was attached after the first list was set. The one reset is the change of lists;
        // "#new" must have come as an insertion.
        QCOMPARE(reset.size(), 1);
    }

    // The second row and the end of the list in one frame: the new row goes above the first.
    void rowsOfOneFrameTakeTheOrder()
    {
        Session session;
        ChannelBrowserModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setClient(session.client.get());
        session.feed(":srv 321 me Channel :Users Name\r\n:srv 322 me #devel 40 :Core\r\n");
        // Waits until the first row is in the model, so that the next feed belongs to a later
        // frame.
        QTRY_COMPARE_WITH_TIMEOUT(model.totalCount(), 1, 5000);
        // Attached after the first row has arrived, so it counts the second frame alone.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        session.feed(":srv 322 me #chat 120 :Talk\r\n:srv 323 me :End of /LIST\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!model.listInProgress(), 5000);
        QCOMPARE(names(model), (QStringList{"#chat", "#devel"}));
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row; 0 puts #chat with its 120 users above
        // #devel with 40.
        QCOMPARE(inserted[0][1].toInt(), 0);
    }

    // Rows streaming through a real session while the search, minimum and sort change: every
    // step is announced consistently and the rows shown are always the plain computation's.
    void streaming_data()
    {
        QTest::addColumn<int>("maxInsertRuns");
        // A step sends at most 30 rows, so this limit is out of reach and rows arrive as
        // insertions. The limit of 4 in the next row is low enough for a scattered burst to exceed
        // it.
        QTest::newRow("inserts") << 1000000;
        QTest::newRow("resets for scattered bursts") << 4;
    }
    void streaming()
    {
        QFETCH(int, maxInsertRuns);
        Session session;
        ChannelBrowserModel model;
        // Both settings are made before the client is attached, so they hold from the first row
        // on.
        model.setFrameInterval(0);
        model.setMaxInsertRuns(maxInsertRuns);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setClient(session.client.get());
        session.feed(":srv 321 me Channel :Users Name\r\n");
        // The fixed seed gives the same rows in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        // Names consist of #c, digits and a dash, so "d", "de", "dev" and "e" pass exactly the
        // rows with a topic and "x" passes none. The list narrows, opens up and empties as the
        // steps go through it.
        const QStringList searches{"", "d", "de", "dev", "e", "", "x"};
        const Sort sorts[] = {Sort::userCount, Sort::name, Sort::topic};
        int sent = 0;
        Sort sort = Sort::userCount;
        bool ascending = false;
        int minimum = 0;
        for (int step = 0; step < 40; ++step) {
            QByteArray lines;
            const int count = 1 + int(random.bounded(30));
            for (int i = 0; i < count; ++i, ++sent) {
                const QString topic = random.bounded(3) == 0
                    ? QString()
                    : u"Topic DeV " + QString::number(random.bounded(50));
                // The random number mixes the name order, and the running number keeps names
                // unique, which the lookup by name in shownAsComputed() needs. User counts from 0
                // to 59 repeat often, which gives plenty of ties.
                lines += ":srv 322 me #c" + QByteArray::number(random.bounded(500)) + '-' +
                    QByteArray::number(sent) + ' ' + QByteArray::number(random.bounded(60)) + " :" +
                    topic.toUtf8() + "\r\n";
            }
            // Nothing waits here, so the changes below can meet rows that have not reached the
            // model yet.
            session.feed(lines);
            if (step % 5 == 2)
                model.setSearchText(searches[(step / 5) % searches.size()]);
            if (step % 7 == 3) {
                // The sort changes at steps 3, 10, 17, 24, 31 and 38. Step modulo 3 picks the key
                // and an even step means ascending, which together gives all six combinations:
                // step 10 is name ascending, step 31 name descending.
                sort = sorts[step % 3];
                ascending = step % 2 == 0;
                model.setSort(sort, ascending);
            }
            // The three periods mostly fall on different steps but meet in pairs: search and sort
            // at 17, search and minimum at 27, sort and minimum at 38.
            if (step % 11 == 5) {
                minimum = int(random.bounded(30));
                model.setMinUsers(minimum);
            }
            // The total ignores the filter, so it reaches the number sent once the model has taken
            // in every row.
            QTRY_COMPARE_WITH_TIMEOUT(model.totalCount(), sent, 5000);
            QVERIFY(shownAsComputed(model, session, sort, ascending, minimum));
        }
        session.feed(":srv 323 me :End of LIST\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!model.listInProgress(), 5000);
        // The last search, set at step 37, is empty, so without a minimum the final round compares
        // the complete list in each of the six orders.
        model.setMinUsers(0);
        for (const Sort sort : sorts) {
            for (const bool ascending : {false, true}) {
                model.setSort(sort, ascending);
                QVERIFY(shownAsComputed(model, session, sort, ascending, 0));
            }
        }
    }

private:
    // Rows that compare equal may come in either order: the keys along the rows must match,
    // and the same rows must be there.
    static bool shownAsComputed(const ChannelBrowserModel &model, const Session &session, Sort sort,
                                bool ascending, int minimum)
    {
        // The client's list is the source for the plain computation, so the comparison is about
        // the model's filtering and sorting, not about parsing.
        const ChannelListSnapshot snapshot = session.client->channelList();
        const Rows rows(snapshot.begin(), snapshot.end());
        QStringList want = expected(rows, model.searchText(), minimum, sort, ascending);
        QStringList shown = names(model);
        auto keys = [&](const QStringList &list) {
            QStringList out;
            for (const QString &name : list) {
                // Finds the first row with this name and uses it unchecked: the names come from
                // these same rows and must be unique.
                const auto it =
                    std::find_if(rows.begin(), rows.end(),
                                 [&](const ChannelListEntry &e) { return e.name() == name; });
                // These keys are compared for equality only, so counts need no padding here.
                out << (sort == Sort::userCount  ? QString::number(it->userCount())
                            : sort == Sort::name ? name.toLower()
                                                 : it->topic().toLower());
            }
            return out;
        };
        if (sort != Sort::name && keys(shown) != keys(want))
            return false;
        // Names are unique, so a sort by name has no ties and the order must match exactly.
        if (sort == Sort::name && shown != want)
            return false;
        // Equal keys do not prove equal rows: one channel with 12 users could stand in for another
        // with 12. Sorting both lists by name compares the rows themselves, whatever the order of
        // ties.
        shown.sort();
        want.sort();
        return shown == want;
    }
};

// No GUI is needed, but the application object is: the waiting macros run its event loop to let
// streamed rows arrive.
QTEST_GUILESS_MAIN(TestChannelBrowser)
#include "tst_channel_browser.moc"
