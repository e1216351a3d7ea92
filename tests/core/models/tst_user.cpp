/*
 * Checks the IRC user value: what its modes say about rank, how its hostmask is put together, when
 * two users are equal, and what its copies keep. Three data tables feed tests of the same name,
 * and the rest build users directly. Changes are made through methods that return a new value, so
 * several tests look at the source again afterwards. Equality rests on the nick alone, which is
 * why sameDetails is tested separately for the remaining data.
 */
#include "models/user.h"

#include <QSet>
#include <QStandardPaths>
#include <QTest>

class TestUser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void privileges_data();
    void privileges();
    void hostmask_data();
    void hostmask();
    void equality_data();
    void equality();
    void copyWith();
    void details();
    void modeSets();
};

// Weight and prefix follow the highest mode held, while isOp and hasVoice are answered separately.
// isOp is true from op upwards, that is from weight 3; hasVoice depends on the voice mode itself.
void TestUser::privileges_data()
{
    QTest::addColumn<UserModes>("modes");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("isOp");
    QTest::addColumn<bool>("hasVoice");
    QTest::newRow("none") << UserModes{} << 0 << "" << false << false;
    QTest::newRow("voice") << UserModes{UserMode::voice} << 1 << "+" << false << true;
    // A half-op outranks voice, with weight 2 against 1, but counts neither as an operator nor as
    // voiced.
    QTest::newRow("halfOp") << UserModes{UserMode::halfOp} << 2 << "%" << false << false;
    QTest::newRow("op") << UserModes{UserMode::op} << 3 << "@" << true << false;
    QTest::newRow("admin") << UserModes{UserMode::admin} << 4 << "&" << true << false;
    QTest::newRow("owner") << UserModes{UserMode::owner} << 5 << "~" << true << false;
    // The weights are not added up: voice (1) and op (3) give 3 and "@", and the user still has
    // voice.
    QTest::newRow("voice and op") << UserModes{UserMode::voice, UserMode::op} << 3 << "@" << true
                                  << true;
    QTest::newRow("halfOp and voice")
        << UserModes{UserMode::halfOp, UserMode::voice} << 2 << "%" << false << true;
    QTest::newRow("all") << UserModes{UserMode::voice, UserMode::halfOp, UserMode::op,
                                      UserMode::admin, UserMode::owner}
                         << 5 << "~" << true << true;
}

void TestUser::privileges()
{
    QFETCH(UserModes, modes);
    QFETCH(int, weight);
    QFETCH(QString, prefix);
    QFETCH(bool, isOp);
    QFETCH(bool, hasVoice);
    const IrcUser user("Nick", std::nullopt, std::nullopt, modes);
    QCOMPARE(user.modeWeight(), weight);
    QCOMPARE(user.prefix(), prefix);
    QCOMPARE(user.isOp(), isOp);
    QCOMPARE(user.hasVoice(), hasVoice);
    // Uses the same prefix as above, so a user without modes is shown as plain "Nick".
    QCOMPARE(user.toString(), prefix + "Nick");
}

// Each known part brings its own separator, "!" before the user and "@" before the host, so one
// can be there without the other.
void TestUser::hostmask_data()
{
    QTest::addColumn<IrcUser>("user");
    QTest::addColumn<QString>("hostmask");
    QTest::newRow("nick only") << IrcUser("bob") << "bob";
    QTest::newRow("full") << IrcUser("bob", QString("b"), QString("h.example"))
                          << "bob!b@h.example";
    QTest::newRow("user only") << IrcUser("bob", QString("b")) << "bob!b";
    QTest::newRow("host only") << IrcUser("bob", std::nullopt, QString("h")) << "bob@h";
    // An empty user is not the same as an unknown one: this gives "bob!@h", whereas nullopt in the
    // row above gives "bob@h".
    QTest::newRow("empty user is known") << IrcUser("bob", QString(""), QString("h")) << "bob!@h";
}

void TestUser::hostmask()
{
    QFETCH(IrcUser, user);
    QFETCH(QString, hostmask);
    QCOMPARE(user.hostmask(), hostmask);
}

void TestUser::equality_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("case") << "Bob"
                          << "bob" << true;
    QTest::newRow("same") << "bob"
                          << "bob" << true;
    QTest::newRow("different") << "bob"
                               << "bobby" << false;
    // Case is folded beyond ASCII, so É and é match.
    QTest::newRow("non-ascii") << QStringLiteral("ÉMILE") << QStringLiteral("émile") << true;
    // Under the traditional IRC case mapping, "[" and "]" are the capitals of "{" and "}".
    // Equality does not apply it, so these two nicks stay different.
    QTest::newRow("irc case mapping not applied") << "a[b]"
                                                  << "a{b}" << false;
}

void TestUser::equality()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    // The two users differ in user, host, modes and away state, leaving the nick as the only thing
    // that can make them equal.
    const IrcUser ua(a, QString("u1"), QString("h1"), {UserMode::op});
    const IrcUser ub(b, QString("u2"), std::nullopt, {}, true);
    QCOMPARE(ua == ub, equal);
    // Hashes are compared only for equal users, since unequal ones may share a hash by chance. A
    // set must then keep just one of the two.
    if (equal) {
        QCOMPARE(qHash(ua), qHash(ub));
        QCOMPARE(QSet<IrcUser>({ua, ub}).size(), 1);
    }
}

void TestUser::copyWith()
{
    const IrcUser user("Bob", QString("b"), QString("h"), {UserMode::voice});
    // The arguments are nick, modes and away state, in that order; nullopt keeps the present
    // value.
    const IrcUser away = user.copyWith(std::nullopt, std::nullopt, true);
    QCOMPARE(away.nick(), "Bob");
    QCOMPARE(away.user(), std::optional<QString>("b"));
    QCOMPARE(away.host(), std::optional<QString>("h"));
    QCOMPARE(away.modes(), UserModes{UserMode::voice});
    QVERIFY(away.isAway());
    QVERIFY(!user.isAway());

    const IrcUser renamed = user.copyWith(QString("Robert"), UserModes{UserMode::op});
    QCOMPARE(renamed.nick(), "Robert");
    QCOMPARE(renamed.hostmask(), "Robert!b@h");
    // New modes replace the old set and are not merged into it: voice is gone.
    QCOMPARE(renamed.modes(), UserModes{UserMode::op});
    QVERIFY(!renamed.isAway());
    QCOMPARE(user.nick(), "Bob");
}

void TestUser::details()
{
    const IrcUser bare("Bob", QString("b"), QString("h"), {UserMode::voice}, true);
    // An account that was not given is nullopt, while a real name that was not given is an empty
    // text.
    QVERIFY(!bare.account());
    QCOMPARE(bare.realName(), "");
    const IrcUser known = bare.withAccount(QString("bob-acct")).withRealName("Bob B");
    QCOMPARE(known.account(), std::optional<QString>("bob-acct"));
    QCOMPARE(known.realName(), "Bob B");
    // Here nullopt clears the account, unlike in copyWith, where it means "keep".
    QVERIFY(!known.withAccount(std::nullopt).account());
    QVERIFY(!bare.account()); // copies: the original stays

    // Every other change carries them over.
    const IrcUser renamed = known.copyWith(QString("Robert"), UserModes{UserMode::op}, false);
    QCOMPARE(renamed.account(), known.account());
    QCOMPARE(renamed.realName(), "Bob B");
    // Changes the user and host parts together; nick, modes, account and away state must survive.
    const IrcUser moved = known.withUserAndHost("b2", "new.host");
    QCOMPARE(moved.hostmask(), "Bob!b2@new.host");
    QCOMPARE(moved.account(), known.account());
    QCOMPARE(moved.modes(), UserModes{UserMode::voice});
    QVERIFY(moved.isAway());

    QVERIFY(known.sameDetails(bare.withAccount(QString("bob-acct")).withRealName("Bob B")));
    QVERIFY(!known.sameDetails(bare));
    // The nicks differ only in case, "Bob" and "bob". sameDetails counts that as a difference
    // although == does not.
    QVERIFY(!bare.sameDetails(IrcUser("bob", QString("b"), QString("h"), {UserMode::voice}, true)));
    QVERIFY(known == bare); // equality is still the nick's
}

// with and without return new sets, so the set they are called on can be checked again afterwards.
void TestUser::modeSets()
{
    const UserModes empty;
    QVERIFY(empty.isEmpty());
    QVERIFY(IrcUser("x").modes().isEmpty());
    const UserModes opVoice = empty.with(UserMode::op).with(UserMode::voice);
    QVERIFY(empty.isEmpty());
    QVERIFY(opVoice.contains(UserMode::op));
    QVERIFY(opVoice.contains(UserMode::voice));
    QVERIFY(!opVoice.contains(UserMode::halfOp));
    const UserModes voice = opVoice.without(UserMode::op);
    QCOMPARE(voice, UserModes{UserMode::voice});
    QVERIFY(opVoice.contains(UserMode::op));
    // Removing the last mode gives a set equal to one that never held any.
    QCOMPARE(voice.without(UserMode::voice), empty);
}

QTEST_GUILESS_MAIN(TestUser)
#include "tst_user.moc"
