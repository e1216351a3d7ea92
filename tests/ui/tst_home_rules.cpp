/*
 * Checks the decisions behind the home screen, mostly by passing plain values to static functions,
 * so no window and no desktop service is needed. The rows pin down the fallbacks: what happens
 * while a setting is not loaded, when the desktop sends an unknown value, or when a saved place no
 * longer fits the screen. The pane widths are different, as they go through a real settings file
 * in a temporary directory, first read as prepared and then written and read again.
 */
#include "ui/home_view_model.h"
#include "ui/system_color_scheme.h"
#include "ui/theme_controller.h"
#include "ui/window_geometry.h"

#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Test data columns are stored through Qt's metatype system, so the optional types are declared to
// it here.
Q_DECLARE_METATYPE(std::optional<ThemeMode>)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {
Conversation conversation(const QString &target, int unread, bool mention = false)
{
    // The leading "#" decides whether this is a channel, so "#a" is one and "bob" is a private
    // conversation. Everything sits on the one server "s1", which also prefixes the id.
    return Conversation("s1:" + target, "s1", target, target.startsWith(u'#'), {}, unread, mention,
                        std::nullopt);
}
} // namespace

// The badge, the theme choice and the window's first place.
class TestHomeRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badge_data();
    void badge();
    void conversationsText_data();
    void conversationsText();
    void theme_data();
    void theme();
    void desktopScheme_data();
    void desktopScheme();
    void windowPlace_data();
    void windowPlace();
    void paneWidths_data();
    void paneWidths();
};

void TestHomeRules::badge_data()
{
    QTest::addColumn<QList<Conversation>>("conversations");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("shown");

    QTest::newRow("nothing connected") << QList<Conversation>{} << 0 << false;
    QTest::newRow("all read") << QList<Conversation>{conversation("#a", 0)} << 0 << false;
    // 3 + 2 + 0 = 5: channels and private conversations count alike.
    QTest::newRow("channel 3 and query 2")
        << QList<Conversation>{conversation("#a", 3), conversation("bob", 2), conversation("#b", 0)}
        << 5 << true;
    // The mention flag is set but nothing is unread, and the badge follows the unread number.
    QTest::newRow("a mention alone is no badge")
        << QList<Conversation>{conversation("#a", 0, true)} << 0 << false;
    // 1200 + 99 is given in full rather than cut to a form such as "99+".
    QTest::newRow("no cap") << QList<Conversation>{conversation("#a", 1200), conversation("#b", 99)}
                            << 1299 << true;
}

void TestHomeRules::badge()
{
    QFETCH(QList<Conversation>, conversations);
    QFETCH(int, count);
    QFETCH(bool, shown);
    const HomeViewModel::Unread unread = HomeViewModel::unreadOf(conversations);
    QCOMPARE(unread.count, count);
    QCOMPARE(unread.any, shown);
}

void TestHomeRules::conversationsText_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("text");

    // The casts are needed: a value must have exactly the type of its column, and a plain 0 is an
    // int.
    QTest::newRow("none") << qsizetype(0) << "No conversations yet";
    QTest::newRow("one") << qsizetype(1) << "1 conversation";
    QTest::newRow("several") << qsizetype(12) << "12 conversations";
}

void TestHomeRules::conversationsText()
{
    QFETCH(qsizetype, count);
    QFETCH(QString, text);
    QCOMPARE(HomeViewModel::conversationsTextOf(count), text);
}

void TestHomeRules::theme_data()
{
    QTest::addColumn<std::optional<ThemeMode>>("mode");
    QTest::addColumn<bool>("systemDark");
    QTest::addColumn<bool>("dark");

    // An empty optional means that the setting has not been read yet. The desktop decides until
    // then, just as it does for ThemeMode::system.
    QTest::newRow("not loaded, system light") << std::optional<ThemeMode>() << false << false;
    QTest::newRow("not loaded, system dark") << std::optional<ThemeMode>() << true << true;
    QTest::newRow("system follows the desktop") << std::optional(ThemeMode::system) << true << true;
    // An explicit choice wins over the desktop, here and in the reverse case below.
    QTest::newRow("light over a dark desktop") << std::optional(ThemeMode::light) << true << false;
    QTest::newRow("dark over a light desktop") << std::optional(ThemeMode::dark) << false << true;
}

void TestHomeRules::theme()
{
    QFETCH(std::optional<ThemeMode>, mode);
    QFETCH(bool, systemDark);
    QFETCH(bool, dark);
    QCOMPARE(ThemeController::useDark(mode, systemDark), dark);
}

void TestHomeRules::desktopScheme_data()
{
    using Scheme = SystemColorScheme::Scheme;
    QTest::addColumn<QVariant>("value");
    // Passed as an int, so the enum needs no metatype declaration of its own.
    QTest::addColumn<int>("scheme");

    const auto wrapped = [](const QVariant &v) { return QVariant::fromValue(QDBusVariant(v)); };
    QTest::newRow("dark, as the signal sends it") << QVariant(1u) << int(Scheme::dark);
    // Two layers of D-Bus variant around the number, so unwrapping a single layer would not reach
    // the 2. The signal's value above has no layer at all.
    QTest::newRow("light, wrapped once more by Read")
        << wrapped(wrapped(QVariant(2u))) << int(Scheme::light);
    QTest::newRow("no preference") << wrapped(QVariant(0u)) << int(Scheme::noPreference);
    QTest::newRow("a value the portal does not define")
        << QVariant(7u) << int(Scheme::noPreference);
    // The text is not read as the name of a scheme; anything but a known number means no
    // preference.
    QTest::newRow("not a number") << QVariant("dark") << int(Scheme::noPreference);
}

void TestHomeRules::desktopScheme()
{
    QFETCH(QVariant, value);
    QFETCH(int, scheme);
    QCOMPARE(int(SystemColorScheme::schemeFromValue(value)), scheme);
}

void TestHomeRules::windowPlace_data()
{
    QTest::addColumn<std::optional<QRect>>("saved");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("placed");

    const QRect laptop(0, 0, 1280, 770);
    // The default size is 1000 by 700. Centred, that leaves (1280 - 1000) / 2 = 140 at the left
    // and (770 - 700) / 2 = 35 at the top.
    QTest::newRow("first run, centred")
        << std::optional<QRect>() << laptop << QRect(140, 35, 1000, 700);
    QTest::newRow("small screen cuts the default")
        << std::optional<QRect>() << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("saved place kept")
        << std::optional(QRect(50, 60, 700, 500)) << laptop << QRect(50, 60, 700, 500);
    // Nothing of the saved place lies on this screen, so its size is dropped too and the centred
    // default applies.
    QTest::newRow("saved on a screen that is gone")
        << std::optional(QRect(3000, 100, 700, 500)) << laptop << QRect(140, 35, 1000, 700);
    QTest::newRow("larger than the screen now")
        << std::optional(QRect(0, 0, 2500, 1400)) << laptop << QRect(0, 0, 1280, 770);
    // The size is kept and the window moves left until it fits: 1280 - 700 = 580. Its bottom edge
    // at 600 already fits, so the top stays at 100.
    QTest::newRow("half off the right edge pulled in")
        << std::optional(QRect(1000, 100, 700, 500)) << laptop << QRect(580, 100, 700, 500);
    // Width and height are raised to 360 and 480. The corner can stay, since the larger window
    // still fits.
    QTest::newRow("tiny saved size grows to the minimum")
        << std::optional(QRect(10, 10, 100, 100)) << laptop << QRect(10, 10, 360, 480);
}

void TestHomeRules::windowPlace()
{
    QFETCH(std::optional<QRect>, saved);
    QFETCH(QRect, screen);
    QFETCH(QRect, placed);
    QCOMPARE(WindowGeometry::initial(saved, screen), placed);
}

void TestHomeRules::paneWidths_data()
{
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<int>("sidebar");
    QTest::addColumn<int>("members");
    // A null string, as opposed to an empty one, tells the test to write no file at all.
    QTest::newRow("no file") << QString() << 260 << 240;
    QTest::newRow("kept widths") << "[panes]\nsidebarWidth=321\nmemberPaneWidth=199\n"
                                 << 321 << 199;
    // A width out of bounds is replaced by its default, not moved to the nearest bound: 5000 gives
    // 260.
    QTest::newRow("out of bounds") << "[panes]\nsidebarWidth=5000\nmemberPaneWidth=-3\n"
                                   << 260 << 240;
    QTest::newRow("not numbers") << "[panes]\nsidebarWidth=wide\nmemberPaneWidth=\n" << 260 << 240;
}

void TestHomeRules::paneWidths()
{
    QFETCH(QString, fileText);
    QFETCH(int, sidebar);
    QFETCH(int, members);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window.ini"));
    if (!fileText.isNull()) {
        // The file closes at the end of this block, which writes out its buffer before load reads
        // the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileText.toUtf8());
    }
    const WindowGeometry geometry(path);
    WindowGeometry::Saved saved = geometry.load();
    QCOMPARE(saved.sidebarWidth, sidebar);
    QCOMPARE(saved.memberPaneWidth, members);
    // What is saved comes back, beside the window's own place.
    geometry.save(QRect(10, 20, 900, 600), false);
    // Called after save, so the geometry check below shows that writing the panes leaves the
    // window's place in the file.
    geometry.savePanes(333, 222);
    saved = geometry.load();
    QCOMPARE(saved.sidebarWidth, 333);
    QCOMPARE(saved.memberPaneWidth, 222);
    QCOMPARE(saved.geometry, std::optional(QRect(10, 20, 900, 600)));
}

QTEST_GUILESS_MAIN(TestHomeRules)
#include "tst_home_rules.moc"
