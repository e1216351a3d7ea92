// History beyond what a conversation holds: 3,000 lines another user sent, read back after a
// restart up to the first, found by search and opened in context, and exported in order. The
// real root and window (Xvfb, OpenGL) against the loopback test network.
#include "profile_seed.h"
#include "providers/irc_provider.h"
#include "raw_irc_client.h"
#include "services/message_database.h"
#include "ui/chat_message_model.h"
#include "ui/parlo_app.h"
#include "window_items.h"

#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Sets up one long stored conversation and checks three ways of reaching all of it. Setup has a
// raw client fill the channel while the application is in it, then shuts the application down and
// starts it again on the same directory, so the tests work on stored lines. Each test drives the
// window through its QML functions and properties and then reads the message model behind the
// list. The tests share the application and the conversation page last opened, so a page opened by
// one may be used by the next.
Q_IMPORT_QML_PLUGIN(ParloPlugin)

namespace {
constexpr int netTimeout = 20000;
constexpr int uiTimeout = 5000;
constexpr int lineCount = 3000;

QString lineText(int n)
{
    return u"history line " + QString::number(n);
}
} // namespace

class TestHistoryNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scrollsBackToTheFirstLineAfterARestart();
    void searchOpensALineInContext();
    void exportWritesEveryLineInOrder();
    void cleanupTestCase();

private:
    // Starts the application on the directory's existing data and returns false if it cannot
    // connect or does not get the channel's lines back in time.
    bool _start();
    QQuickItem *_open();
    ChatMessageModel *_model() const;
    QQuickItem *_list() const;

    std::optional<TestNet> _net;
    QTemporaryDir _dir;
    std::unique_ptr<ParloApp> _root;
    QQuickWindow *_window = nullptr;
    RawIrcClient _other;
    QString _me;
    QString _channel;
    QString _serverId = QStringLiteral("net");
    // Guarded because the window can destroy a page while the test still refers to it; the pointer
    // then reads as null, and the helpers below return null in turn.
    QPointer<QQuickItem> _screen;
};

bool TestHistoryNetwork::_start()
{
    _root = startApp(_dir.path(),
                     ProfileSeed::connectingTo(_serverId, _net->host, _net->plainPort, _me));
    if (!_root)
        return false;
    // Fetched anew on each start, since the pointer from an earlier root does not outlive that
    // root.
    _window = _root->window();
    IrcProvider *irc = _root->state()->irc();
    if (!QTest::qWaitFor([&] { return irc->isConnected(_serverId); }, netTimeout))
        return false;
    // The seeded profile is given only the server and nickname, so the channel has to be joined
    // here, and only once connected.
    irc->client(_serverId)->joinChannel(_channel);
    // Joined with the other user there, and the stored lines read back for it.
    return QTest::qWaitFor(
        [&] {
            return irc->getChannelUsers(_serverId, _channel).size() == 2 &&
                irc->getMessages(_serverId, _channel).size() >= MessageDatabase::recentLimit;
        },
        netTimeout);
}

void TestHistoryNetwork::initTestCase()
{
    // Must come before the application starts, so that standard paths point to test locations
    // instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    _net = TestNet::load(&error);
    QVERIFY2(_net, qPrintable(error));
    ParloApp::prepareToolkit();
    // The process id keeps nicknames and channel apart from those of other runs on the same
    // server: process 4242 uses hme4242, hother4242 and #history4242.
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    _me = u"hme" + suffix;
    _channel = u"#history" + suffix;
    QVERIFY(_dir.isValid());

    // The application has to be in the channel before the other client joins. That way it sees the
    // join and stores it as the first line, which the later row counts depend on.
    _root = startJoinedApp(_dir.path(), _serverId, _net->host, _net->plainPort, _me, _channel);
    QVERIFY(_root);
    QVERIFY(_other.connectAndRegister(*_net, u"hother" + suffix));
    QVERIFY(_other.join(_channel));
    for (int n = 1; n <= lineCount; ++n)
        _other.send(u"PRIVMSG " + _channel + u" :" + lineText(n));
    IrcProvider *irc = _root->state()->irc();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QList<ChatMessage> held = irc->getMessages(_serverId, _channel);
            return !held.isEmpty() && held.last().content() == lineText(lineCount);
        }(),
        netTimeout);

    // A restart: the conversation comes back with its newest stored lines only.
    QCoro::waitFor(_root->shutdown());
    _root.reset();
    QVERIFY(_start());
}

void TestHistoryNetwork::cleanupTestCase()
{
    if (_other.isConnected())
        _other.quit();
    if (_root) {
        QCoro::waitFor(_root->shutdown());
        _root.reset();
    }
}

// Returns null when the QML call fails or gives back no item. On success the page is also kept as
// the one the list and model helpers work on.
QQuickItem *TestHistoryNetwork::_open()
{
    QVariant opened;
    if (!QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, opened),
                                   Q_ARG(QVariant, _serverId), Q_ARG(QVariant, _channel),
                                   Q_ARG(QVariant, true)))
        return nullptr;
    _screen = opened.value<QQuickItem *>();
    return _screen;
}

QQuickItem *TestHistoryNetwork::_list() const
{
    return _screen ? qobject_cast<QQuickItem *>(_screen->property("messageList").value<QObject *>())
                   : nullptr;
}

ChatMessageModel *TestHistoryNetwork::_model() const
{
    QQuickItem *list = _list();
    return list ? qobject_cast<ChatMessageModel *>(list->property("model").value<QObject *>())
                : nullptr;
}

void TestHistoryNetwork::scrollsBackToTheFirstLineAfterARestart()
{
    QVERIFY(_open());
    ChatMessageModel *model = _model();
    QVERIFY(model);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), MessageDatabase::recentLimit, uiTimeout);
    QCOMPARE(model->messageAt(0).content(), lineText(lineCount - MessageDatabase::recentLimit + 1));
    // The user goes to the top again and again: each time a page more is in front.
    QQuickItem *list = _list();
    // The cap of 20 pages ends the loop if the start is never reached; the check after it then
    // fails.
    for (int page = 0; page < 20 && !model->atHistoryStart(); ++page) {
        const int before = model->rowCount();
        QMetaObject::invokeMethod(_screen, "_scrollKey", Q_ARG(QVariant, QStringLiteral("start")));
        // The second condition covers a last request that finds nothing older and so adds no row.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > before || model->atHistoryStart(), uiTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            !_screen->property("chat").value<QObject *>()->property("loadingOlder").toBool(),
            uiTimeout);
    }
    QVERIFY(model->atHistoryStart());
    // The first stored line is the other user's join, then every line they sent.
    QCOMPARE(model->rowCount(), lineCount + 1);
    QCOMPARE(model->messageAt(0).type(), MessageType::join);
    for (int n = 1; n <= lineCount; ++n)
        QCOMPARE(model->messageAt(n).content(), lineText(n));
    QMetaObject::invokeMethod(_screen, "_scrollKey", Q_ARG(QVariant, QStringLiteral("start")));
    QVERIFY(findItem(_screen, QStringLiteral("historyStart")));
    QTRY_VERIFY_WITH_TIMEOUT(list->property("atYBeginning").toBool(), uiTimeout);

    // Back at the end, the view holds what the conversation holds again.
    QMetaObject::invokeMethod(_screen, "_scrollToBottom");
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), MessageDatabase::recentLimit, uiTimeout);
}

void TestHistoryNetwork::searchOpensALineInContext()
{
    QVariant opened;
    QVERIFY(QMetaObject::invokeMethod(_window, "openMessageSearch", Q_RETURN_ARG(QVariant, opened),
                                      Q_ARG(QVariant, QStringLiteral("line 17"))));
    auto *page = opened.value<QQuickItem *>();
    QVERIFY(page);
    QQuickItem *stack = findItem(_window->contentItem(), QStringLiteral("stack"));
    // Waits for the page transition to end, so that the click further down lands on a result that
    // is no longer moving.
    QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), uiTimeout);
    QObject *results = page->findChild<QObject *>(QStringLiteral("messageResults"));
    QTRY_COMPARE_WITH_TIMEOUT(results->property("count").toInt(), 1, uiTimeout);
    QQuickItem *list = findItem(page, QStringLiteral("messageSearchResults"));
    QQuickItem *first = nullptr;
    // The list may not have created the row's item yet, so the call is repeated until it returns
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(list, "itemAtIndex",
                                                       Q_RETURN_ARG(QQuickItem *, first),
                                                       Q_ARG(int, 0)) &&
                                 first,
                             uiTimeout);
    clickItem(_window, first);

    // The conversation opens on top, at line 17 read back from the store, lines around it.
    QPointer<QQuickItem> searched = _screen;
    // The macro evaluates its condition once more after it has succeeded, when _screen is already
    // the new page. Comparing with the separate copy of the old page keeps that second evaluation
    // true.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            auto *top = stack->property("currentItem").value<QQuickItem *>();
            if (!top || top == searched || top->objectName() != u"chatScreen")
                return false;
            _screen = top;
            return true;
        }(),
        uiTimeout);
    ChatMessageModel *model = _model();
    int row = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Returning from inside the loop leaves row at the match for the checks below; a pass
            // without a match resets it to -1.
            for (row = 0; row < model->rowCount(); ++row) {
                if (model->messageAt(row).content() == lineText(17))
                    return true;
            }
            row = -1;
            return false;
        }(),
        uiTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(_screen, QStringLiteral("lineFlash")), uiTimeout);
    QQuickItem *item = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(_list(), "itemAtIndex",
                                                       Q_RETURN_ARG(QQuickItem *, item),
                                                       Q_ARG(int, row)) &&
                                 item,
                             uiTimeout);
    // In the list's own coordinates, a visible item lies between 0 and the list's height. In a
    // list 600 high, an item 40 high passes at 300 but fails at 580, where its bottom is at 620.
    const QRectF inList = item->mapRectToItem(_list(), QRectF(0, 0, item->width(), item->height()));
    QVERIFY(inList.top() >= 0 && inList.bottom() <= _list()->height());
    QCOMPARE(model->messageAt(row + 1).content(), lineText(18));
}

void TestHistoryNetwork::exportWritesEveryLineInOrder()
{
    // Uses the page left by an earlier test, or opens one when this test runs alone. The file must
    // hold the full history however few lines that page has loaded.
    QVERIFY(_screen || _open());
    QObject *exportDialog = _screen->findChild<QObject *>(QStringLiteral("exportDialog"));
    QVERIFY(exportDialog);
    QObject *exporter = exportDialog->property("exporter").value<QObject *>();
    QSignalSpy finished(exporter, SIGNAL(finished(bool, QString)));
    const QString path = _dir.filePath(QStringLiteral("export.txt"));
    QVERIFY(QMetaObject::invokeMethod(exporter, "start", Q_ARG(QUrl, QUrl::fromLocalFile(path))));
    // Waits for a signal emitted from now on, so the exporter has to finish after start has
    // returned.
    QVERIFY(finished.wait(netTimeout));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The join, the lines, and the end of the last line.
    QCOMPARE(lines.size(), lineCount + 2);
    QVERIFY2(lines.first().endsWith("joined the channel"), lines.first().constData());
    // The join is at index 0, so line n is at index n. Only the end of each line is compared, from
    // the "> " before the text onwards.
    for (int n = 1; n <= lineCount; ++n)
        QVERIFY2(lines.at(n).endsWith(QByteArray("> " + lineText(n).toUtf8())),
                 lines.at(n).constData());
}

QTEST_MAIN(TestHistoryNetwork)
#include "tst_history_network.moc"
