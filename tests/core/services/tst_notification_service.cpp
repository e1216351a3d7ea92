/*
 * Drives NotificationService over the session bus against a recording server that takes the
 * desktop's place. A test raises notifications through failureOf(), which waits for the operation
 * and gives its error as text, then reads the recorded calls to see what was sent. In the other
 * direction emitSignal() plays the server's signals, and the service's answer to a tap is seen as
 * a line in _log. init() therefore sets up the log handler and the server before a test makes its
 * service, and cleanup() takes both away again.
 */
#include "platform/debug_log.h"
#include "recording_notification_server.h"
#include "services/notification_service.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QTest>

namespace {

// Runs a show operation to its end; the failure's text, or empty on success.
template<typename Start> QString failureOf(Start start)
{
    // start is a parameter and not a capture, so the coroutine's own frame holds it while it runs.
    // What start() throws at once and what comes out of the awaited task both end in the same
    // catch.
    return QCoro::waitFor([](Start start) -> QCoro::Task<QString> {
        try {
            co_await start();
        } catch (const std::exception &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    }(std::move(start)));
}
} // namespace

// Each test makes its own NotificationService, so ids and payloads remembered by one don't reach
// the next. Server and log are renewed for each data row as well.
class TestNotificationService : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<RecordingNotificationServer> _server;
    // Filled by the DebugLog handler. Tests compare the whole list, so an extra line fails them
    // just as a missing one does.
    QStringList _log;

    // A failed QVERIFY here marks the test as failed but returns from this helper alone; the
    // calling test goes on.
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QVERIFY(_server->emitSignal(name, arguments));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        _log.clear();
        // The handler holds this object's pointer, which is why cleanup() replaces it with an
        // empty one.
        DebugLog::setHandler([this](const QString &line) { _log.append(line); });
        _server = std::make_unique<RecordingNotificationServer>();
        QVERIFY(_server->start());
    }

    void cleanup()
    {
        _server.reset();
        DebugLog::setHandler({});
    }

    // The payload names the kind, the server and the conversation: a mention ends with the
    // channel, a private message with the sender's nick. Sound is varied for both kinds because it
    // changes the hints and must leave title and payload alone.
    void content_data()
    {
        QTest::addColumn<bool>("mention");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("payload");
        QTest::newRow("mention, sound on") << true << true << "alice mentioned you in #x"
                                           << "mention:Home:#x";
        QTest::newRow("mention, sound off") << true << false << "alice mentioned you in #x"
                                            << "mention:Home:#x";
        QTest::newRow("private message, sound on") << false << true << "Private message from alice"
                                                   << "pm:Home:alice";
        QTest::newRow("private message, sound off")
            << false << false << "Private message from alice"
            << "pm:Home:alice";
    }
    void content()
    {
        QFETCH(bool, mention);
        QFETCH(bool, sound);
        QFETCH(QString, title);
        QFETCH(QString, payload);
        NotificationService service;
        // The server doesn't offer "body-markup" here, so these characters must arrive exactly as
        // written; markupServerGetsEscapedBody covers the other case.
        const QString text = QStringLiteral("hi bob <3 & \"you\"");
        // Not a coroutine itself: it hands on the service's task. Capturing by reference works
        // because failureOf() returns only once that task is done.
        const QString failure = failureOf([&]() -> QCoro::Task<> {
            if (mention)
                return service.showMentionNotification(QStringLiteral("#x"),
                                                       QStringLiteral("alice"), text,
                                                       QStringLiteral("Home"), sound, false);
            return service.showPrivateMessageNotification(QStringLiteral("alice"), text,
                                                          QStringLiteral("Home"), sound, false);
        });
        QCOMPARE(failure, QString());
        QCOMPARE(_server->calls.size(), 1);
        const RecordingNotificationServer::Call call = _server->calls.first();
        QCOMPARE(call.appName, QStringLiteral("Parlo"));
        // In the notification protocol 0 means a new notification, not the replacement of an
        // earlier one.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, text);
        // A flat list of pairs, key then label. "default" is the key that comes back in
        // ActionInvoked.
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
        // Leaves the time on screen to the server.
        QCOMPARE(call.timeout, -1);
        const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
        // The protocol wants a byte for urgency. A plain int of the same value would go out with
        // another D-Bus type, so the type is checked apart from the value.
        QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(urgency.value<uchar>(), uchar(1));
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(),
                 sound ? QStringLiteral("message-new-instant") : QString());
        // With sound on, the hint must be missing altogether, not present as false. In the same
        // way a missing sound-name reads as an empty string above.
        QCOMPARE(call.hints.contains(QStringLiteral("suppress-sound")), !sound);
        if (!sound)
            QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QVERIFY(_log.isEmpty());

        // Another action, or another client's notification, is not a tap.
        emitSignal(QStringLiteral("ActionInvoked"), {call.id, QStringLiteral("other")});
        emitSignal(QStringLiteral("ActionInvoked"), {call.id + 100, QStringLiteral("default")});
        // Signals from one sender arrive in order, so when this tap's line appears the two before
        // it have been dealt with. Had either counted as a tap, the list would hold more than one
        // line.
        emitSignal(QStringLiteral("ActionInvoked"), {call.id, QStringLiteral("default")});
        QTRY_COMPARE(_log, QStringList{u"Notification tapped: " % payload});
    }

    void markupServerGetsEscapedBody()
    {
        // Added before the service exists, so it is in place whenever the service asks for the
        // capabilities.
        _server->capabilities.append(QStringLiteral("body-markup"));
        NotificationService service;
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("alice"), QStringLiteral("<b>hi</b> & <3"),
                         QStringLiteral("Home"), true, false);
                 }),
                 QString());
        QCOMPARE(_server->calls.size(), 1);
        // Angle brackets and the ampersand are escaped once each; the ampersands of the new
        // entities are not escaped again, which would show them as text.
        QCOMPARE(_server->calls.first().body, QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &amp; &lt;3"));
    }

    // Notifications raised within one clock second share one place on screen: a later one replaces
    // the earlier and takes over its tap. The second is the whole one on the clock, not a span of
    // 1000 ms since the last.
    void sameSecondReplaces()
    {
        NotificationService service;
        qint64 now = 1'700'000'000'123;
        // Reads now by reference, so assigning to now moves the service's clock.
        service.setClock([&] { return now; });
        const auto show = [&](const QString &text) {
            return service.showMentionNotification(QStringLiteral("#x"), QStringLiteral("alice"),
                                                   text, QStringLiteral("Home"), true, false);
        };
        QCOMPARE(failureOf([&] { return show(QStringLiteral("one")); }), QString());
        // 123 and 999 ms lie in the same second, so "two" replaces "one" though 876 ms passed.
        now = 1'700'000'000'999;
        QCOMPARE(failureOf([&] { return show(QStringLiteral("two")); }), QString());
        // One millisecond later, but in the next second: "three" must get a new id.
        now = 1'700'000'001'000;
        QCOMPARE(failureOf([&] { return show(QStringLiteral("three")); }), QString());
        // Raised together, before the server has answered the first.
        QCOMPARE(failureOf([&]() -> QCoro::Task<> {
                     // Both tasks start at the call, so "five" is under way before "four" has been
                     // awaited. Both still fall in the second of "three" and must replace its id,
                     // which is already known; neither may open a notification of its own.
                     auto four = show(QStringLiteral("four"));
                     auto five = show(QStringLiteral("five"));
                     co_await four;
                     co_await five;
                 }),
                 QString());

        QCOMPARE(_server->calls.size(), 5);
        // A reference to the live list: calls.last() further down is the seventh call, although
        // there are five now.
        const auto &calls = _server->calls;
        QCOMPARE(calls[0].replacesId, 0u);
        QCOMPARE(calls[1].replacesId, calls[0].id);
        QCOMPARE(calls[2].replacesId, 0u);
        QVERIFY(calls[2].id != calls[0].id);
        QCOMPARE(calls[3].body, QStringLiteral("four"));
        QCOMPARE(calls[3].replacesId, calls[2].id);
        QCOMPARE(calls[4].body, QStringLiteral("five"));
        QCOMPARE(calls[4].replacesId, calls[2].id);

        // The tap gives the later notification's payload.
        service.setClock([] { return qint64(1'800'000'000'000); });
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("bob"), QStringLiteral("six"), QStringLiteral("Home"),
                         false, false);
                 }),
                 QString());
        // Half a second on, within the second of "six", so carol's message takes the place of
        // bob's.
        service.setClock([] { return qint64(1'800'000'000'500); });
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("carol"), QStringLiteral("seven"), QStringLiteral("Home"),
                         false, false);
                 }),
                 QString());
        emitSignal(QStringLiteral("ActionInvoked"), {calls.last().id, QStringLiteral("default")});
        // The payload kept for the shared id must be overwritten, or the tap would open bob's
        // conversation.
        QTRY_COMPARE(_log, QStringList{QStringLiteral("Notification tapped: pm:Home:carol")});
    }

    // The last argument asks for vibration. Its failure is logged and goes no further, whereas a
    // failed notification is thrown to the caller, as in noServerIsAnError.
    void vibrationFailsAndNotificationShows()
    {
        NotificationService service;
        QCOMPARE(failureOf([&] {
                     return service.showMentionNotification(
                         QStringLiteral("#x"), QStringLiteral("alice"), QStringLiteral("hi"),
                         QStringLiteral("Home"), false, true);
                 }),
                 QString());
        QCOMPARE(_log.size(), 1);
        QVERIFY2(_log.first().startsWith(QStringLiteral("Vibration not available: ")),
                 qPrintable(_log.first()));
        // There must be a reason after the prefix, not the prefix alone.
        QVERIFY(_log.first().size() > QStringLiteral("Vibration not available: ").size());
        QCOMPARE(_server->calls.size(), 1);
    }

    // A second initialize() must not connect the signals again, or one tap would be handled twice.
    // Other tests here never call initialize() and still get their taps, so showing a notification
    // is enough to set the service up.
    void initializeTwiceInitializesOnce()
    {
        NotificationService service;
        QCoro::waitFor(service.initialize());
        QCoro::waitFor(service.initialize());
        QVERIFY(QCoro::waitFor(service.requestPermissions()));
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("alice"), QStringLiteral("hi"), QStringLiteral("Home"),
                         true, false);
                 }),
                 QString());
        emitSignal(QStringLiteral("ActionInvoked"),
                   {_server->calls.first().id, QStringLiteral("default")});
        QTRY_COMPARE(_log, QStringList{QStringLiteral("Notification tapped: pm:Home:alice")});
        // A second handler would have written its line by the time this round trip is back.
        QCOMPARE(failureOf([&] { return service.initialize(); }), QString());
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("alice"), QStringLiteral("again"), QStringLiteral("Home"),
                         true, false);
                 }),
                 QString());
        // Still the one line from the single tap: neither the repeated initialize() nor the second
        // notification added another.
        QCOMPARE(_log.size(), 1);
    }

    void closedNotificationIsForgotten()
    {
        NotificationService service;
        QCOMPARE(failureOf([&] {
                     return service.showPrivateMessageNotification(
                         QStringLiteral("alice"), QStringLiteral("hi"), QStringLiteral("Home"),
                         true, false);
                 }),
                 QString());
        const uint id = _server->calls.first().id;
        // Both arguments have to be unsigned to fit the signal's signature. The id is forgotten on
        // this signal, so the tap that follows has no payload to report.
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
        emitSignal(QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")});
        // Signals arrive in order: once this later one is heard, the tap had its chance.
        QDBusConnection::sessionBus().connect(
            RecordingNotificationServer::busName, RecordingNotificationServer::objectPath,
            RecordingNotificationServer::busName, QStringLiteral("ActionInvoked"), this,
            SLOT(_heard(uint, QString)));
        // A foreign id and another key, so the service has no reason to log it; it serves to show
        // that everything sent before has been delivered.
        emitSignal(QStringLiteral("ActionInvoked"), {id + 1000, QStringLiteral("marker")});
        // Without this wait the empty log would prove nothing, as the tap might still be on its
        // way.
        QTRY_VERIFY(_heardMarker);
        QVERIFY(_log.isEmpty());
    }

    void noServerIsAnError()
    {
        // Takes the server off the bus but keeps the object, so its list of calls can still be
        // read below.
        _server->stop();
        NotificationService service;
        const QString failure = failureOf([&] {
            return service.showMentionNotification(QStringLiteral("#x"), QStringLiteral("alice"),
                                                   QStringLiteral("hi"), QStringLiteral("Home"),
                                                   true, true);
        });
        // The failure reaches the caller with a prefix, even though vibration was asked for too
        // and may have failed by itself.
        QVERIFY2(failure.startsWith(QStringLiteral("Notification failed: ")), qPrintable(failure));
        QVERIFY(_server->calls.isEmpty());
    }

public Q_SLOTS:
    // A public slot, since Qt Test runs private slots as tests. The string-based connect finds it
    // by its signature, so name and argument types must stay in step with the SLOT() text.
    void _heard(uint, const QString &key)
    {
        if (key == QStringLiteral("marker"))
            _heardMarker = true;
    }

private:
    // Not reset in init(); closedNotificationIsForgotten is its single reader.
    bool _heardMarker = false;
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
