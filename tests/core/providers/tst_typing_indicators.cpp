/*
 * Checks the list of people typing in a conversation, both the sentence made from their nicks and
 * the way the list changes through start, stop, server removal, silence and a flood. The changed
 * signal is counted along the way, so each step depends on the total left by the ones before it.
 */
#include "providers/typing_indicators.h"

#include <QSignalSpy>
#include <QTest>

class TestTypingIndicators : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void startsStopsAndExpires();
};

void TestTypingIndicators::text_data()
{
    QTest::addColumn<QStringList>("nicks");
    QTest::addColumn<QString>("text");
    QTest::newRow("nobody") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"alice"} << "alice is typing…";
    QTest::newRow("two") << QStringList{"alice", "bob"} << "alice and bob are typing…";
    QTest::newRow("three") << QStringList{"alice", "bob", "carol"}
                           << "alice, bob and carol are typing…";
    // Beyond three nicks only the first two are named and the rest are counted: five less two
    // gives 3 others.
    QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"}
                          << "a, b and 3 others are typing…";
}

void TestTypingIndicators::text()
{
    QFETCH(QStringList, nicks);
    QFETCH(QString, text);
    QCOMPARE(TypingIndicators::text(nicks), text);
}

void TestTypingIndicators::startsStopsAndExpires()
{
    TypingIndicators typing;
    // Short, so that the silent typist expires soon, and set before the first entry is made.
    typing.setExpiryMs(100);
    QSignalSpy changed(&typing, &TypingIndicators::changed);

    typing.set("s1", "#Chan", "alice", true);
    typing.set("s1", "#chan", "bob", true);
    typing.set("s2", "#chan", "carol", true);
    // Channel names match in any case, servers are kept apart, and nicks come in the order they
    // started.
    QCOMPARE(typing.nicks("s1", "#CHAN"), (QStringList{"alice", "bob"}));
    QCOMPARE(changed.size(), 3);
    // Saying it again changes nothing shown; stopping someone not typing neither.
    typing.set("s1", "#chan", "ALICE", true);
    typing.set("s1", "#chan", "dave", false);
    typing.set("s1", "#other", "dave", false);
    QCOMPARE(changed.size(), 3);

    // Nicks match in any case too, so "Bob" stops "bob".
    typing.set("s1", "#chan", "Bob", false);
    QCOMPARE(typing.nicks("s1", "#chan"), QStringList{"alice"});
    QCOMPARE(changed.size(), 4);

    typing.clearServer("s2");
    QCOMPARE(typing.nicks("s2", "#chan"), QStringList{});
    QCOMPARE(changed.size(), 5);
    QCOMPARE(changed.last(), (QVariantList{"s2", "#chan"}));

    // Silent for the expiry: no longer typing.
    QTRY_COMPARE_WITH_TIMEOUT(typing.nicks("s1", "#chan"), QStringList{}, 5000);
    // Only alice was left to expire, which adds one signal to the five before.
    QCOMPARE(changed.size(), 6);

    // A flood of typists stops growing the list.
    for (int i = 0; i < TypingIndicators::maxTypists + 10; ++i)
        typing.set("s1", "#big", QString("n%1").arg(i), true);
    // Ten more than the limit were offered, and the list holds exactly the limit.
    QCOMPARE(typing.nicks("s1", "#big").size(), TypingIndicators::maxTypists);
}

QTEST_GUILESS_MAIN(TestTypingIndicators)
#include "tst_typing_indicators.moc"
