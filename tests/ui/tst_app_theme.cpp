// Text stays readable on what it is drawn on, in both themes.
#include "ui/app_theme.h"

#include <QTest>
#include <cmath>

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear before the weighted sum; alpha is ignored.
double luminance(const QColor &color)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
        0.0722 * channel(color.blueF());
}

// The order of the colours does not matter, as the lighter one goes on top. White and black give
// 1.05 / 0.05 = 21, equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestAppTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pairsAreReadable_data();
    void pairsAreReadable();
};

// Four pairs for each of the two themes make eight rows, and the theme in the row name tells which
// palette failed.
void TestAppTheme::pairsAreReadable_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("ground");
    // 4.5:1 for body text; 3:1 for the bold labels of buttons and badges.
    QTest::addColumn<double>("minimum");
    for (const bool dark : {false, true}) {
        const ThemeColors &t = dark ? AppTheme::darkTheme() : AppTheme::lightTheme();
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("%s: text on page", theme) << t.onBackground << t.background << 4.5;
        QTest::addRow("%s: white on a mention badge", theme) << QColor(Qt::white) << t.alert << 4.5;
        QTest::addRow("%s: white bold on primary", theme) << QColor(Qt::white) << t.primary << 3.0;
        QTest::addRow("%s: error text on page", theme) << t.error << t.background << 4.5;
    }
}

void TestAppTheme::pairsAreReadable()
{
    QFETCH(QColor, text);
    QFETCH(QColor, ground);
    QFETCH(double, minimum);
    // The unrounded ratio is compared: 4.496 fails a minimum of 4.5 although the message prints it
    // as 4.50.
    QVERIFY2(contrast(text, ground) >= minimum,
             qPrintable(QStringLiteral("%1 on %2: %3:1")
                            .arg(text.name(), ground.name())
                            .arg(contrast(text, ground), 0, 'f', 2)));
}

QTEST_GUILESS_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
