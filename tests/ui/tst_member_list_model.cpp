/*
 * Checks how MemberListModel turns a channel's users into rows a list view can show. A test fills
 * a model through setMembers, may then set a search, and reads the rows back by role, through the
 * helpers column and headers or straight from an index. Rank decides the order and the section
 * text, the search narrows the rows and the counts in the sections, and the own nick marks a row.
 * The static helpers groupOf, matchesSearch and isOwnNick are compared with the same expectations
 * as the rows, so the two cannot drift apart unnoticed. Each test builds its own model, so no
 * state passes between data rows.
 */
#include "ui/member_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// QTest keeps column values in QVariant, so a type used in addColumn and QFETCH has to be known to
// the meta-type system. The macro must stand at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(IrcUser)
Q_DECLARE_METATYPE(UserModes)
Q_DECLARE_METATYPE(MemberListModel::Group)

namespace {
using Group = MemberListModel::Group;

// Leaves out the user name and the host, which matter just to the member() tests; those build
// IrcUser directly.
IrcUser user(const QString &nick, UserModes modes = {}, bool away = false)
{
    return IrcUser(nick, std::nullopt, std::nullopt, modes, away);
}

// Reads through data() as a view would, in row order. toString() turns an invalid value into an
// empty string, so a role without a value compares equal to "".
QStringList column(const MemberListModel &model, MemberListModel::Role role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row), role).toString();
    return values;
}

// The headers a ListView shows: each change of the section text along the rows.
QStringList headers(const MemberListModel &model)
{
    QStringList sections;
    for (const QString &section : column(model, MemberListModel::SectionRole)) {
        // Compares with the last header alone, not with all earlier ones. A group split in two,
        // say op, voiced, op, would therefore give its header twice and fail the comparison.
        if (sections.isEmpty() || sections.last() != section)
            sections << section;
    }
    return sections;
}
} // namespace

// Grouping by rank, the search, the own row and what a tap reports.
class TestMemberListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls the slot with the _data suffix first, then the plain slot once for each row it
    // added. The two names must be changed together, or the test runs without its rows.
    void grouping_data();
    void grouping();
    void filter_data();
    void filter();
    void headersFollowTheSearch_data();
    void headersFollowTheSearch();
    void unsortedInputStaysGrouped();
    void ownRow_data();
    void ownRow();
    void initial_data();
    void initial();
    void member_data();
    void member();
    void detailShowsTheAccount();
    void modelStaysConsistentWhileSearching();
};

void TestMemberListModel::grouping_data()
{
    QTest::addColumn<UserModes>("modes");
    QTest::addColumn<Group>("group");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QColor>("prefixColor");

    // The top byte is the alpha, so FF makes these opaque. Owners and admins share the red; their
    // prefix and section tell them apart.
    const QColor red = QColor::fromRgba(0xFFEF4444);
    const QColor amber = QColor::fromRgba(0xFFF59E0B);
    const QColor cyan = QColor::fromRgba(0xFF06B6D4);
    const QColor green = QColor::fromRgba(0xFF22C55E);
    using M = UserMode;
    // Holds five modes at once, and the highest alone decides group, prefix and colour. The rows
    // below drop the top mode step by step to check each rank against a lower one.
    QTest::newRow("owner over everything")
        << UserModes{M::owner, M::admin, M::op, M::halfOp, M::voice} << Group::owners
        << "Owners (1)"
        << "~" << red;
    QTest::newRow("admin and op") << UserModes{M::admin, M::op} << Group::admins << "Admins (1)"
                                  << "&" << red;
    QTest::newRow("op and voice") << UserModes{M::op, M::voice} << Group::operators
                                  << "Operators (1)"
                                  << "@" << amber;
    QTest::newRow("half-op and voice")
        << UserModes{M::halfOp, M::voice} << Group::halfOps << "Half-Ops (1)"
        << "%" << cyan;
    QTest::newRow("voice") << UserModes{M::voice} << Group::voiced << "Voiced (1)"
                           << "+" << green;
    // A member without modes still gets a section, but an empty prefix and a transparent colour in
    // place of a missing value.
    QTest::newRow("no modes") << UserModes{} << Group::users << "Users (1)"
                              << "" << QColor(Qt::transparent);
}

void TestMemberListModel::grouping()
{
    QFETCH(UserModes, modes);
    QFETCH(Group, group);
    QFETCH(QString, section);
    QFETCH(QString, prefix);
    QFETCH(QColor, prefixColor);

    QCOMPARE(MemberListModel::groupOf(modes), group);
    MemberListModel model;
    // One member makes the number in the expected section text 1 for every data row.
    model.setMembers({user("alice", modes)}, {});
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0);
    QCOMPARE(row.data(MemberListModel::SectionRole).toString(), section);
    QCOMPARE(row.data(MemberListModel::PrefixRole).toString(), prefix);
    QCOMPARE(row.data(MemberListModel::PrefixColorRole).value<QColor>(), prefixColor);
}

void TestMemberListModel::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("nicks");

    // The members are handed over in rank order already: owner, two ops, voiced, no modes. The
    // expected lists keep that order, since a search drops rows and does not rank them by match.
    QTest::newRow("empty shows all") << "" << QStringList{"Zed", "Alice", "natalie", "bob", "Kali"};
    // The text may sit anywhere: at the start of Alice, inside nat-ali-e, at the end of K-ali.
    QTest::newRow("substring anywhere") << "ali" << QStringList{"Alice", "natalie", "Kali"};
    QTest::newRow("query case ignored") << "ALI" << QStringList{"Alice", "natalie", "Kali"};
    QTest::newRow("middle") << "tal" << QStringList{"natalie"};
    QTest::newRow("whole nick") << "BOB" << QStringList{"bob"};
    QTest::newRow("no match") << "xyz" << QStringList{};
    // Alice and natalie are shown with @ as their prefix, yet the search looks at the nick alone
    // and finds nothing.
    QTest::newRow("prefix is not part of the nick") << "@" << QStringList{};
}

void TestMemberListModel::filter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, nicks);

    MemberListModel model;
    model.setMembers({user("Zed", {UserMode::owner}), user("Alice", {UserMode::op}),
                      user("natalie", {UserMode::op}), user("bob", {UserMode::voice}),
                      user("Kali")},
                     "bob");
    // Created after setMembers, so the change from 0 to 5 members is not counted and the signals
    // seen come from the search.
    QSignalSpy filtered(&model, &MemberListModel::filteredCountChanged);
    model.setSearchQuery(search);
    QCOMPARE(model.searchQuery(), search);
    QCOMPARE(column(model, MemberListModel::NickRole), nicks);
    QCOMPARE(model.filteredCount(), nicks.size());
    QCOMPARE(model.totalCount(), 5);
    // The signal reports a changed count, not a changed query. The empty search leaves all 5 rows
    // and gives no signal; "tal" goes from 5 to 1 and gives one, not one per removed row.
    QCOMPARE(filtered.size(), nicks.size() == 5 ? 0 : 1);
    // Checks the static test against the same expected list, with one nick in mixed case and one
    // in lower case.
    for (const QString &nick : {QStringLiteral("Alice"), QStringLiteral("bob")})
        QCOMPARE(MemberListModel::matchesSearch(nick, search), nicks.contains(nick));
}

void TestMemberListModel::headersFollowTheSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("headers");

    QTest::newRow("all") << "" << QStringList{"Operators (5)", "Voiced (1)", "Users (2)"};
    // "ann" is in ann, annie and jo-ann-a. The header counts the matches, 2 of the 5 operators,
    // and the voiced group loses its header because vic does not match.
    QTest::newRow("two of five ops") << "ann" << QStringList{"Operators (2)", "Users (1)"};
    QTest::newRow("one group left") << "kim" << QStringList{"Users (1)"};
    QTest::newRow("none") << "qq" << QStringList{};
}

void TestMemberListModel::headersFollowTheSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, headers);

    const UserModes op{UserMode::op};
    MemberListModel model;
    model.setMembers({user("ann", op), user("annie", op), user("bo", op), user("cy", op),
                      user("dan", op), user("vic", {UserMode::voice}), user("joanna"), user("kim")},
                     {});
    model.setSearchQuery(search);
    // The fetched variable hides the helper of the same name, so the call needs the leading
    // colons.
    QCOMPARE(::headers(model), headers);
}

void TestMemberListModel::unsortedInputStaysGrouped()
{
    MemberListModel model;
    // The members without modes stand on both sides of a voiced one, so rows left in input order
    // would show the Users header twice.
    model.setMembers(
        {user("zoe"), user("bob", {UserMode::voice}), user("amy"), user("carl", {UserMode::op})},
        {});
    // Inside a group the input order stays: zoe before amy, not by alphabet. The parentheses keep
    // the macro from splitting the braced list at its commas.
    QCOMPARE(column(model, MemberListModel::NickRole), (QStringList{"carl", "bob", "zoe", "amy"}));
    QCOMPARE(::headers(model), (QStringList{"Operators (1)", "Voiced (1)", "Users (2)"}));
}

void TestMemberListModel::ownRow_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("currentNick");
    QTest::addColumn<bool>("own");

    QTest::newRow("same") << "alice"
                          << "alice" << true;
    // IRC nicks do not differ by case alone, so the own row must be found whatever case either
    // side uses.
    QTest::newRow("case differs") << "Alice"
                                  << "aLICE" << true;
    QTest::newRow("other nick") << "alice"
                                << "bob" << false;
    // The whole nick has to match, unlike in the search, where a part is enough.
    QTest::newRow("a prefix of it") << "alice"
                                    << "alic" << false;
    // An empty own nick marks no row, which is the state with no nick known.
    QTest::newRow("no own nick") << "alice"
                                 << "" << false;
}

void TestMemberListModel::ownRow()
{
    QFETCH(QString, nick);
    QFETCH(QString, currentNick);
    QFETCH(bool, own);

    QCOMPARE(MemberListModel::isOwnNick(nick, currentNick), own);
    MemberListModel model;
    // The op mode puts the tested nick in row 0 and zed in row 1. It is also away in each data
    // row, which shows that the away mark does not depend on the own mark.
    model.setMembers({user(nick, {UserMode::op}, true), user("zed")}, currentNick);
    QCOMPARE(model.index(0).data(MemberListModel::IsOwnRole).toBool(), own);
    QCOMPARE(model.index(0).data(MemberListModel::IsAwayRole).toBool(), true);
    QCOMPARE(model.index(1).data(MemberListModel::IsOwnRole).toBool(), false);
}

void TestMemberListModel::initial_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("initial");

    QTest::newRow("lower") << "alice"
                           << "A";
    QTest::newRow("upper") << "Bob"
                           << "B";
    QTest::newRow("accented") << QStringLiteral("\u00e9mile") << QStringLiteral("\u00c9");
    // Full Unicode upper-casing turns the sharp s into two letters, SS. The initial has to stay
    // one character, so the letter is kept as it is.
    QTest::newRow("sharp s stays one character")
        << QStringLiteral("\u00dfen") << QStringLiteral("\u00df");
    // This letter takes two UTF-16 units in a QString. Taking just the first QChar would leave
    // half a surrogate pair, which cannot be drawn.
    QTest::newRow("outside the BMP")
        << QStringLiteral("\U0001D49Cbc") << QStringLiteral("\U0001D49C");
    QTest::newRow("punctuation") << "[bot]"
                                 << "[";
}

void TestMemberListModel::initial()
{
    QFETCH(QString, nick);
    QFETCH(QString, initial);

    MemberListModel model;
    model.setMembers({user(nick)}, {});
    QCOMPARE(model.index(0).data(MemberListModel::InitialRole).toString(), initial);
}

void TestMemberListModel::member_data()
{
    QTest::addColumn<IrcUser>("user");
    QTest::addColumn<QVariantMap>("map");

    // The maps are compared whole, so a key too many fails as well as one missing. An admin
    // without the op mode still counts as isOp.
    QTest::newRow("user and host")
        << IrcUser("alice", "al", "example.org", {UserMode::admin}, true)
        << QVariantMap{{"nick", "alice"},       {"hostmask", "alice!al@example.org"},
                       {"host", "example.org"}, {"isOp", true},
                       {"hasVoice", false},     {"isAway", true},
                       {"prefix", "&"}};
    // An unknown host leaves out both the @ part of the hostmask and the host key itself. The
    // prefix shows the higher rank, but hasVoice still reports the voice mode beneath it.
    QTest::newRow("host unknown") << IrcUser("bob", "b", std::nullopt,
                                             {UserMode::op, UserMode::voice})
                                  << QVariantMap{{"nick", "bob"},   {"hostmask", "bob!b"},
                                                 {"isOp", true},    {"hasVoice", true},
                                                 {"isAway", false}, {"prefix", "@"}};
    QTest::newRow("nick only") << IrcUser("carol")
                               << QVariantMap{{"nick", "carol"}, {"hostmask", "carol"},
                                              {"isOp", false},   {"hasVoice", false},
                                              {"isAway", false}, {"prefix", ""}};
    // The account fills two keys, the plain name and the ready sentence in detail. Members without
    // an account have neither key.
    QTest::newRow("account and real name")
        << IrcUser("dave", "d", "h").withAccount(QString("dave-acct")).withRealName("Dave D")
        << QVariantMap{{"nick", "dave"},
                       {"hostmask", "dave!d@h"},
                       {"host", "h"},
                       {"account", "dave-acct"},
                       {"detail", "Logged in as dave-acct"},
                       {"realName", "Dave D"},
                       {"isOp", false},
                       {"hasVoice", false},
                       {"isAway", false},
                       {"prefix", ""}};
}

void TestMemberListModel::member()
{
    QFETCH(IrcUser, user);
    QFETCH(QVariantMap, map);

    MemberListModel model;
    // Plain "zz" comes after it in any group.
    model.setMembers({user, ::user("zz")}, {});
    QCOMPARE(model.member(0), map);
    // Two members make rows 0 and 1, so 2 is the first row past the end. It and -1 give an empty
    // map.
    QCOMPARE(model.member(2), QVariantMap());
    QCOMPARE(model.member(-1), QVariantMap());
}

void TestMemberListModel::detailShowsTheAccount()
{
    MemberListModel model;
    // Covers an account, a real name alone and an account explicitly set to none. Just the first
    // gives a detail line; the real name does not stand in for it.
    model.setMembers({user("ann").withAccount(QString("ann-acct")), user("bob").withRealName("Bob"),
                      user("cat").withAccount(std::nullopt)},
                     {});
    QCOMPARE(column(model, MemberListModel::DetailRole),
             (QStringList{"Logged in as ann-acct", "", ""}));
    QCOMPARE(column(model, MemberListModel::AccountRole), (QStringList{"ann-acct", "", ""}));
}

void TestMemberListModel::modelStaysConsistentWhileSearching()
{
    MemberListModel model;
    // Follows the model's signals and checks its structure at each change, failing the test on a
    // broken rule. It has to exist before setMembers to see the first fill too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMembers(
        {user("ann", {UserMode::op}), user("bob", {UserMode::voice}), user("cat"), user("dana")},
        "cat");
    QSignalSpy searched(&model, &MemberListModel::searchQueryChanged);
    // Narrows step by step (3, 2, 1, then 0 rows), goes back to all 4, and ends at dana. This
    // covers removal and return of rows, also from an empty list.
    for (const char *query : {"a", "an", "ann", "annx", "", "A", "a", "D"})
        model.setSearchQuery(QString::fromLatin1(query));
    // Each query differs from the one before it, so each gives a signal. "A" to "a" counts too,
    // although the rows stay the same.
    QCOMPARE(searched.size(), 8);
    QCOMPARE(column(model, MemberListModel::NickRole), QStringList{"dana"});
    // The search outlives a new member list: "D" is still applied, and both dave and ed contain
    // it.
    model.setMembers({user("dave"), user("ed")}, {});
    QCOMPARE(model.searchQuery(), QStringLiteral("D"));
    QCOMPARE(column(model, MemberListModel::NickRole), (QStringList{"dave", "ed"}));
    QCOMPARE(model.totalCount(), 2);
}

// Starts a QCoreApplication, so no display is needed. The .moc include is required because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestMemberListModel)
#include "tst_member_list_model.moc"
