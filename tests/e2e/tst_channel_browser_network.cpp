// The channel browser in the real root and window (Xvfb, OpenGL) against the loopback test
// network, where a second user on a raw connection has made a few hundred channels.
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "ui/channel_browser_view_model.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module has to be named like this, or its plugin may be missing from the
// program.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {

constexpr int netTimeout = 10000;
constexpr int uiTimeout = 5000;
constexpr int channelCount = 300;

} // namespace

// A raw client fills the network with channels, then the app's own window is driven by clicks and
// keys as a user would: fetch the list, narrow it by name and by topic, join the one match and
// open it. The view model tells when a step has taken effect, and the raw client, sitting in the
// same channels, confirms that the join reached the server.
class TestChannelBrowserNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fetchSearchJoinAndOpen();
    void cleanupTestCase();

private:
    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    // Belongs to _root and must not be used once that is reset.
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _prefix;
    QString _serverId = QStringLiteral("net");
};

void TestChannelBrowserNetwork::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();

    // Unique per run: other tests share the network.
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    // The closing dash ends the process id, so a search for cb12- does not also find the channels
    // of a run with id 123.
    _prefix = u"#cb" + suffix + u'-';
    QVERIFY(_other.connectAndRegister(*_net, u"cbother" + suffix));
    QStringList batch;
    for (int i = 0; i < channelCount; ++i) {
        // Padded to three digits: 7 gives 007 and the last one is 299, so names have equal length
        // and 137 matches a single channel.
        batch << _prefix + QString::number(i).rightJustified(3, u'0');
        // Twenty names keep a JOIN within the 512 bytes of an IRC line. 300 channels go out as 15
        // lines; the second condition sends a shorter rest if the count is no multiple of 20.
        if (batch.size() == 20 || i == channelCount - 1) {
            _other.send(u"JOIN " + batch.join(u','));
            batch.clear();
        }
    }
    const QString last = _prefix + QString::number(channelCount - 1);
    // JOINs are handled in the order sent, so the echo for the last channel means the others exist
    // too.
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            return RawIrcClient::commandOf(line) == u"JOIN" &&
                RawIrcClient::paramsOf(line).value(0) == last;
        },
        netTimeout));
    _other.send(u"TOPIC " + _prefix + u"137 :Where the needle" + suffix + u" lives");

    QVERIFY(_dir.isValid());
    _root = startApp(
        _dir.path(),
        ProfileSeed::connectingTo(_serverId, _net->host, _net->plainPort, u"cbme" + suffix));
    QVERIFY(_root);
    _window = _root->window();
    QTRY_VERIFY_WITH_TIMEOUT(_root->state()->irc()->isConnected(_serverId), netTimeout);
}

void TestChannelBrowserNetwork::cleanupTestCase()
{
    // Also runs after a failed initTestCase, when the client may be offline and the root null.
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

void TestChannelBrowserNetwork::fetchSearchJoinAndOpen()
{
    QVariant opened;
    QVERIFY(QMetaObject::invokeMethod(_window, "openChannelBrowser", Q_RETURN_ARG(QVariant, opened),
                                      Q_ARG(QVariant, QString())));
    auto *screen = opened.value<QQuickItem *>();
    QVERIFY(screen);
    auto *browser = screen->findChild<ChannelBrowserViewModel *>();
    QVERIFY(browser);
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    QVERIFY(stack);
    // Past the push transition, so the screen is where a click lands.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(browser->serverId(), _serverId, uiTimeout);
    QCOMPARE(browser->listCase(), QStringLiteral("noChannels"));

    clickItem(_window, findItem(screen, QStringLiteral("refreshButton")));
    QTRY_VERIFY_WITH_TIMEOUT(browser->hasRows() && !browser->listInProgress(), netTimeout);
    // At least, not exactly: other tests may have channels of their own on this network.
    QVERIFY(browser->channels()->totalCount() >= channelCount);

    QQuickItem *field = findItem(screen, QStringLiteral("searchField"));
    clickItem(_window, field);
    QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), uiTimeout);
    const QString all = _prefix.mid(1);
    // Typed key by key, without the leading "#", to take the path from keyboard to filter; the
    // process id in the prefix makes the exact count below possible.
    for (const QChar c : all)
        QTest::keyClick(_window, c.toLatin1());
    QCOMPARE(browser->channels()->shownCount(), channelCount);
    // The topic reaches the list as well as the names.
    const QString needle = u"needle" + QString::number(QCoreApplication::applicationPid());
    // Replaces the typed text in one go. The word stands in the topic of channel 137 and in no
    // channel name.
    field->setProperty("text", needle);
    QCOMPARE(browser->channels()->shownCount(), 1);
    const QString channel = _prefix + u"137";
    QCOMPARE(browser->channelAt(0).value(QStringLiteral("name")).toString(), channel);
    QCOMPARE(findItem(screen, QStringLiteral("countsText"))->property("text").toString(),
             u"1 channels of " + QString::number(browser->channels()->totalCount()));

    // Set before the click, so the wait cannot be met by the JOIN lines from the setup.
    _other.mark();
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("joinButton")), uiTimeout);
    clickItem(_window, findItem(screen, QStringLiteral("joinButton")));
    QVERIFY(_other.waitForLine(
        [&](const QString &line) {
            return RawIrcClient::commandOf(line) == u"JOIN" &&
                RawIrcClient::paramsOf(line).value(0) == channel;
        },
        netTimeout));
    // Once joined, the row shows a chip in place of its button, so both are checked.
    QTRY_VERIFY_WITH_TIMEOUT(findItem(screen, QStringLiteral("joinedChip")), netTimeout);
    QVERIFY(!findItem(screen, QStringLiteral("joinButton")));

    QQuickItem *list = findItem(screen, QStringLiteral("channelList"));
    QVERIFY(list);
    QQuickItem *tile = nullptr;
    // The filter has left one row, so index 0 is the channel just joined; clicking its tile should
    // now open the chat.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, 0));
    clickItem(_window, tile);
    // The lambda is called inside the macro's expression, so each poll looks at the stack afresh
    // until the chat screen has replaced the browser on top.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            auto *current = stack->property("currentItem").value<QQuickItem *>();
            return current && current != screen &&
                current->property("target").toString() == channel &&
                current->property("isChannel").toBool();
        }(),
        uiTimeout);
}

QTEST_MAIN(TestChannelBrowserNetwork)
#include "tst_channel_browser_network.moc"
