/*
 * Drives the client side of a SASL login without a network: first the SCRAM-SHA-256 messages by
 * themselves, then the choice of a mechanism, then whole exchanges through the handler. The nonce
 * is passed in, which makes the proofs repeatable and lets them be compared with a published
 * example. A SCRAM object is used in the order of the protocol, as the check of the server's
 * signature belongs to the challenge answered before it. Expected errors are given as fragments,
 * so the full wording may change as long as the fragment stays.
 */
#include "irc/sasl_handler.h"
#include "irc/scram_sha256.h"

#include <QTest>

namespace {
// RFC 7677, section 3: user "user", password "pencil".
const QByteArray rfcNonce = "rOprNGfwEbeRWgbNEkqO";
// The server's nonce starts with ours and adds its own part. The salt (s) and the number of rounds
// (i) follow.
const QByteArray rfcServerFirst =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// The client repeats the joined nonce in full, then adds its proof (p).
const QByteArray rfcClientFinal = "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                                  "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const QByteArray rfcServerFinal = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
} // namespace

// Lets the table in exchanges_data() hold the enum in a column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(SaslHandler::Mechanism)

class TestSaslHandler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scramRfcExample();
    void scramRefusesOddChallenges_data();
    void scramRefusesOddChallenges();
    void scramUserNameEscaped();
    void mechanismChosenFromTheOffer_data();
    void mechanismChosenFromTheOffer();
    void exchanges_data();
    void exchanges();
};

// Runs the three steps on one object, because the server's signature can be checked only against
// the exchange that led to it.
void TestSaslHandler::scramRfcExample()
{
    ScramSha256 scram(QStringLiteral("user"), QStringLiteral("pencil"), rfcNonce);
    QCOMPARE(scram.clientFirstMessage(), QByteArray("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"));
    QString error;
    QCOMPARE(scram.clientFinalMessage(rfcServerFirst, &error), rfcClientFinal);
    QVERIFY2(scram.verifyServerFinalMessage(rfcServerFinal, &error), qPrintable(error));
}

// Rows with a serverFinal pass the first challenge and must fail at the signature; the others must
// fail at the first challenge.
void TestSaslHandler::scramRefusesOddChallenges_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QByteArray>("serverFinal"); // empty: the first message is refused
    QTest::addColumn<QString>("error");

    const QByteArray salt = ",s=W22ZaJ0SNY7soEsUEjb6gQ==";
    // Our nonce with something added, as a proper server sends it. Rows built on it pass the nonce
    // check, so the fault under test is the one that gets reported.
    const QByteArray nonce = "r=rOprNGfwEbeRWgbNEkqOxyz";
    QTest::newRow("wrong server signature")
        << rfcServerFirst << QByteArray("v=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")
        << "signature is wrong";
    // The value is valid Base64 for 16 bytes, half of a SHA-256 signature, and agrees with the
    // start of the right one. A comparison must therefore take in the length and not just the
    // bytes present.
    QTest::newRow("signature cut short")
        << rfcServerFirst << QByteArray("v=6rriTRBi23WpRR/wtup+mA==") << "signature is wrong";
    QTest::newRow("no signature") << rfcServerFirst << QByteArray("x=1") << "carries no signature";
    QTest::newRow("signature not Base64")
        << rfcServerFirst << QByteArray("v=%%%") << "carries no signature";
    QTest::newRow("server error") << rfcServerFirst << QByteArray("e=invalid-proof")
                                  << "refused: invalid-proof";
    QTest::newRow("too few rounds") << nonce + salt + ",i=1" << QByteArray() << "1 rounds";
    QTest::newRow("no rounds at all") << nonce + salt + ",i=0" << QByteArray() << "0 rounds";
    QTest::newRow("negative rounds") << nonce + salt + ",i=-4096" << QByteArray() << "rounds";
    QTest::newRow("rounds not a number") << nonce + salt + ",i=many" << QByteArray() << "rounds";
    // The number is also beyond a 32-bit int, whose limit is 2147483647. The row asks just for the
    // word "rounds", so a failed conversion and a limit on the count both satisfy it.
    QTest::newRow("rounds that would hold us for minutes")
        << nonce + salt + ",i=99999999999" << QByteArray() << "rounds";
    QTest::newRow("no rounds field") << nonce + salt << QByteArray() << "lacks";
    QTest::newRow("no salt") << nonce + ",i=4096" << QByteArray() << "lacks";
    // The salt constant starts with a comma to be appended to a nonce; mid(1) drops it where the
    // salt comes first.
    QTest::newRow("no nonce") << salt.mid(1) + ",i=4096" << QByteArray() << "lacks";
    QTest::newRow("empty") << QByteArray() << QByteArray() << "lacks";
    QTest::newRow("another exchange's nonce")
        << "r=someoneElse" + salt + ",i=4096" << QByteArray() << "does not continue ours";
    // The server must add a part of its own, so a nonce equal to ours is refused like a foreign
    // one.
    QTest::newRow("our nonce alone")
        << "r=" + rfcNonce + salt + ",i=4096" << QByteArray() << "does not continue ours";
    QTest::newRow("salt not Base64") << nonce + ",s=***,i=4096" << QByteArray() << "not Base64";
    QTest::newRow("mandatory extension")
        << "m=ext," + nonce + salt + ",i=4096" << QByteArray() << "extension";
}

void TestSaslHandler::scramRefusesOddChallenges()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QByteArray, serverFinal);
    QFETCH(QString, error);
    ScramSha256 scram(QStringLiteral("user"), QStringLiteral("pencil"), rfcNonce);
    QString why;
    const std::optional<QByteArray> final = scram.clientFinalMessage(serverFirst, &why);
    // An empty serverFinal marks a row whose first challenge must give no answer at all. Otherwise
    // an answer is required before the signature is tried, so that an early refusal cannot pass
    // for a wrong signature.
    if (serverFinal.isEmpty()) {
        QVERIFY(!final);
    } else {
        QVERIFY2(final, qPrintable(why));
        QVERIFY(!scram.verifyServerFinalMessage(serverFinal, &why));
    }
    // Whichever step refused has written its reason into why.
    QVERIFY2(why.contains(error), qPrintable(why));
}

// A comma ends a field and '=' opens an escape, so in a user name they become "=2C" and "=3D":
// "a=b,c" turns into "a=3Db=2Cc". Replacing the comma before the '=' would escape the new '='
// again and give "=3D2C".
void TestSaslHandler::scramUserNameEscaped()
{
    ScramSha256 scram(QStringLiteral("a=b,c"), QStringLiteral("pw"), "n");
    QCOMPARE(scram.clientFirstMessage(), QByteArray("n,,n=a=3Db=2Cc,r=n"));
}

// A certificate ties the login to EXTERNAL: if the server lists mechanisms without it, the result
// is none and not a fall back to a password. Without a certificate EXTERNAL is passed over and
// SCRAM-SHA-256 is preferred to PLAIN, whatever their order in the list.
void TestSaslHandler::mechanismChosenFromTheOffer_data()
{
    QTest::addColumn<QStringList>("caps");
    QTest::addColumn<bool>("certificate");
    QTest::addColumn<QString>("mechanism"); // empty: none
    QTest::newRow("SCRAM before PLAIN")
        << QStringList{"sasl=PLAIN,EXTERNAL,SCRAM-SHA-256"} << false << "SCRAM-SHA-256";
    QTest::newRow("PLAIN when listed") << QStringList{"sasl=PLAIN,EXTERNAL"} << false << "PLAIN";
    QTest::newRow("SCRAM alone") << QStringList{"sasl=SCRAM-SHA-256"} << false << "SCRAM-SHA-256";
    QTest::newRow("names in any case")
        << QStringList{"sasl=scram-sha-256"} << false << "SCRAM-SHA-256";
    QTest::newRow("no list: PLAIN") << QStringList{"sasl", "multi-prefix"} << false << "PLAIN";
    QTest::newRow("nothing advertised: PLAIN") << QStringList{} << false << "PLAIN";
    QTest::newRow("EXTERNAL only, no certificate") << QStringList{"sasl=EXTERNAL"} << false << "";
    QTest::newRow("SCRAM-SHA-1 only") << QStringList{"sasl=SCRAM-SHA-1"} << false << "";
    // "sasl=" is a list that offers nothing, unlike a bare "sasl", which names no list and leaves
    // the default in place.
    QTest::newRow("empty list") << QStringList{"sasl="} << false << "";
    QTest::newRow("certificate, EXTERNAL offered")
        << QStringList{"sasl=PLAIN,EXTERNAL,SCRAM-SHA-256"} << true << "EXTERNAL";
    QTest::newRow("certificate, external in lower case")
        << QStringList{"sasl=external"} << true << "EXTERNAL";
    QTest::newRow("certificate, EXTERNAL not offered")
        << QStringList{"sasl=PLAIN,SCRAM-SHA-256"} << true << "";
    QTest::newRow("certificate, no list: EXTERNAL")
        << QStringList{"sasl", "multi-prefix"} << true << "EXTERNAL";
    QTest::newRow("certificate, empty list") << QStringList{"sasl="} << true << "";
}

void TestSaslHandler::mechanismChosenFromTheOffer()
{
    QFETCH(QStringList, caps);
    QFETCH(bool, certificate);
    QFETCH(QString, mechanism);
    QString error;
    const std::optional<SaslHandler::Mechanism> chosen =
        SaslHandler::chooseMechanism(QSet<QString>(caps.begin(), caps.end()), &error, certificate);
    // No choice becomes a null QString, which compares equal to the empty string in the table.
    QCOMPARE(chosen ? SaslHandler::mechanismName(*chosen) : QString(), mechanism);
    // An error is set exactly when nothing was chosen.
    QCOMPARE(error.isEmpty(), bool(chosen));
}

// Challenge i is answered by response i, so both lists of a row have the same length. An inner {}
// is an empty byte array, and {{}} is a list holding one of them, not an empty list.
void TestSaslHandler::exchanges_data()
{
    QTest::addColumn<SaslHandler::Mechanism>("mechanism");
    QTest::addColumn<QList<QByteArray>>("challenges");
    QTest::addColumn<QList<QByteArray>>("responses");
    QTest::addColumn<QString>("error"); // of the last step

    const auto plainLogin = SaslHandler::Mechanism::plain;
    const auto scramLogin = SaslHandler::Mechanism::scramSha256;
    const auto externalLogin = SaslHandler::Mechanism::external;
    // The length is given because the text starts with a NUL; without it the constructor would
    // stop there and yield an empty array. It counts 1 + 4 + 1 + 6 = 12 bytes.
    const QByteArray plain = QByteArray("\0user\0pencil", 12);
    QTest::newRow("PLAIN") << plainLogin << QList<QByteArray>{{}} << QList<QByteArray>{plain} << "";
    QTest::newRow("PLAIN challenged twice")
        << plainLogin << QList<QByteArray>{{}, {}} << QList<QByteArray>{plain, {}} << "unexpected";
    QTest::newRow("PLAIN with a challenge")
        << plainLogin << QList<QByteArray>{"x"} << QList<QByteArray>{{}} << "unexpected";
    // Three rounds: an empty challenge brings out the first message, the server's first message
    // the proof, and the server's final message an empty answer once its signature is accepted.
    QTest::newRow("SCRAM") << scramLogin << QList<QByteArray>{{}, rfcServerFirst, rfcServerFinal}
                           << QList<QByteArray>{"n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
                                                rfcClientFinal,
                                                {}}
                           << "";
    QTest::newRow("SCRAM challenged after the end")
        << scramLogin << QList<QByteArray>{{}, rfcServerFirst, rfcServerFinal, {}}
        << QList<QByteArray>{"n,,n=user,r=rOprNGfwEbeRWgbNEkqO", rfcClientFinal, {}, {}}
        << "unexpected";
    QTest::newRow("SCRAM opened with a challenge")
        << scramLogin << QList<QByteArray>{"r=x"} << QList<QByteArray>{{}} << "unexpected";
    // The right answer is empty here, just like the answer of a failed step, so the error tells
    // the two apart.
    QTest::newRow("EXTERNAL") << externalLogin << QList<QByteArray>{{}} << QList<QByteArray>{{}}
                              << "";
    QTest::newRow("EXTERNAL with a challenge")
        << externalLogin << QList<QByteArray>{"x"} << QList<QByteArray>{{}} << "unexpected";
    QTest::newRow("EXTERNAL challenged twice")
        << externalLogin << QList<QByteArray>{{}, {}} << QList<QByteArray>{{}, {}} << "unexpected";
}

void TestSaslHandler::exchanges()
{
    QFETCH(SaslHandler::Mechanism, mechanism);
    QFETCH(QList<QByteArray>, challenges);
    QFETCH(QList<QByteArray>, responses);
    QFETCH(QString, error);
    SaslHandler handler(QStringLiteral("user"), QStringLiteral("pencil"));
    // Sets the mechanism and the nonce before the first challenge. The handler keeps its place in
    // the exchange between the calls to respond().
    handler.begin(mechanism, rfcNonce);
    for (qsizetype i = 0; i < challenges.size(); ++i) {
        const SaslHandler::Step step = handler.respond(challenges.at(i));
        QCOMPARE(step.response, responses.at(i));
        // Steps before the last must succeed, or a later error could hide an early one. In the
        // last step an empty expectation needs its own case, because every string contains the
        // empty string.
        if (i + 1 < challenges.size())
            QCOMPARE(step.error, QString());
        else
            QVERIFY2(error.isEmpty() ? step.error.isEmpty() : step.error.contains(error),
                     qPrintable(step.error));
    }
}

// No application object is created; the tests call plain functions and need no event loop.
QTEST_APPLESS_MAIN(TestSaslHandler)
#include "tst_sasl_handler.moc"
