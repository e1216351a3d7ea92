/*
 * Checks the small text rules behind the settings rows: the second line that shows a setting's
 * current value, the choice of a timestamp pattern and the font size label. They are static
 * functions of SettingsViewModel, so no view model is created. Each test function runs once per
 * row of the table filled by its data function.
 */
#include "ui/settings_view_model.h"

#include <QTest>

// The rules behind the settings rows.
class TestSettingsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLines_data();
    void secondLines();
    void timestampOption_data();
    void timestampOption();
    void fontSizeLabel_data();
    void fontSizeLabel();
};

void TestSettingsRules::secondLines_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");

    using VM = SettingsViewModel;
    // The function under test is called while the table is built, so one column can hold the
    // results of several different functions and secondLines() only has to compare.
    QTest::newRow("theme system") << VM::themeModeLabelOf(ThemeMode::system) << "System";
    QTest::newRow("theme light") << VM::themeModeLabelOf(ThemeMode::light) << "Light";
    QTest::newRow("theme dark") << VM::themeModeLabelOf(ThemeMode::dark) << "Dark";
    QTest::newRow("no highlight words") << VM::highlightWordsTextOf({}) << "None";
    // The separator is a comma and one space. The second space belongs to the word, which is shown
    // untrimmed.
    QTest::newRow("words joined, spaces kept")
        << VM::highlightWordsTextOf({"deploy", " release "}) << "deploy,  release ";
    QTest::newRow("one word") << VM::highlightWordsTextOf({"x"}) << "x";
    QTest::newRow("empty identity value") << VM::valueOrNotSet("") << "Not set";
    QTest::newRow("identity value") << VM::valueOrNotSet("alice") << "alice";
    QTest::newRow("blank is a value") << VM::valueOrNotSet(" ") << " ";
}

void TestSettingsRules::secondLines()
{
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

void TestSettingsRules::timestampOption_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");

    // The index is the position in timestampOptionList(), so the order of that list is part of
    // what is checked.
    QTest::newRow("24-hour") << "HH:mm" << 0 << "24-hour (14:30)";
    QTest::newRow("24-hour seconds") << "HH:mm:ss" << 1 << "24-hour with seconds (14:30:45)";
    QTest::newRow("12-hour") << "h:mm a" << 2 << "12-hour (2:30 PM)";
    QTest::newRow("12-hour seconds") << "h:mm:ss a" << 3 << "12-hour with seconds (2:30:45 PM)";
    // A pattern that is not in the list gives -1 and not a default choice.
    QTest::newRow("another stored pattern") << "HH.mm" << -1 << "";
    QTest::newRow("case matters") << "hh:mm" << -1 << "";
}

void TestSettingsRules::timestampOption()
{
    QFETCH(QString, pattern);
    QFETCH(int, index);
    QFETCH(QString, label);
    QCOMPARE(SettingsViewModel::timestampOptionIndexOf(pattern), index);
    // An index of -1 has no entry, and at() must not be called with it.
    if (index >= 0)
        QCOMPARE(SettingsViewModel::timestampOptionList().at(index).label, label);
}

void TestSettingsRules::fontSizeLabel_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");

    QTest::newRow("whole") << 14.0 << "14";
    // The fraction is cut off, not rounded to the nearest number: 16.9 gives 16, not 17.
    QTest::newRow("rounded down") << 16.9 << "16";
    QTest::newRow("lowest") << 12.0 << "12";
    QTest::newRow("highest") << 20.0 << "20";
}

void TestSettingsRules::fontSizeLabel()
{
    QFETCH(double, value);
    QFETCH(QString, label);
    QCOMPARE(SettingsViewModel::fontSizeLabel(value), label);
}

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
