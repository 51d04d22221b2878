// The text rules of the factory record lines and the dialog's placement.
#include <QtTest>

#include "FactoryText.h"

// Checks three pure functions from FactoryText.h against fixed tables: a number split into a
// version text, a year, month and day turned into a date line, and the place of a dialog over its
// main window. QtTest runs each slot once per row of the slot of the same name ending in _data, so
// the column names and types there must match the QFETCH lines. The locale test alone has no fixed
// texts and takes Qt's own formatting as the expected result. No state passes between the slots.
class TestFactoryText : public QObject {
    Q_OBJECT
private slots:
    void versionText_data();
    void versionText();
    void manufactureDate_data();
    void manufactureDate();
    void localeWords_data();
    void localeWords();
    void dialogPosition_data();
    void dialogPosition();
};

void TestFactoryText::versionText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // The number divides by 256 into major and minor, and the minor has at least two digits: 261
    // is 1 * 256 + 5, so "1.05".
    QTest::newRow("261: one digit minor gets a zero") << 261 << "1.05";
    QTest::newRow("456: three digit minor") << 456 << "1.200";
    QTest::newRow("255: low byte only") << 255 << "0.255";
    QTest::newRow("256: minor zero") << 256 << "1.00";
    QTest::newRow("5") << 5 << "0.05";
    QTest::newRow("0") << 0 << "0.00";
    QTest::newRow("65535") << 65535 << "255.255";
    // Division truncates toward zero, so the remainder keeps the sign: -5 gives major 0 and minor
    // -5, and -300 gives -1 and -44. A shift and a mask would give other texts here.
    QTest::newRow("-5: minus inside the minor") << -5 << "0.-05";
    QTest::newRow("-300: both negative") << -300 << "-1.-44";
    QTest::newRow("-256: major only") << -256 << "-1.00";
    QTest::newRow("largest") << 2147483647 << "8388607.255";
    // Written as a subtraction because 2147483648 does not fit an int, and the column takes
    // exactly an int.
    QTest::newRow("smallest") << int(-2147483647 - 1) << "-8388608.00";
}

void TestFactoryText::versionText()
{
    QFETCH(int, value);
    QFETCH(QString, text);

    QCOMPARE(QString::fromStdString(VersionText(value)), text);
}

void TestFactoryText::manufactureDate_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("text");

    const QString none = NoValidDateText;
    QTest::newRow("plain date") << 2024 << 3 << 14 << "Thursday, Mar 14 2024";
    // Months out of range carry into the year before the day is counted, so month 13 of 2023 is
    // January 2024 and month 0 is the December before.
    QTest::newRow("month 13: January next year") << 2023 << 13 << 1 << "Monday, Jan 1 2024";
    QTest::newRow("month 0: December before") << 2024 << 0 << 15 << "Friday, Dec 15 2023";
    QTest::newRow("month -1: November before") << 2024 << -1 << 1 << "Wednesday, Nov 1 2023";
    QTest::newRow("day 0: last of the month before") << 2024 << 3 << 0 << "Thursday, Feb 29 2024";
    QTest::newRow("day -1") << 2024 << 3 << -1 << "Wednesday, Feb 28 2024";
    QTest::newRow("day 32 of January") << 2024 << 1 << 32 << "Thursday, Feb 1 2024";
    // Years 0 to 29 count from 2000 and 30 to 99 from 1900; the rows at 29 and 30 hold the border.
    QTest::newRow("year 24 is 2024") << 24 << 3 << 14 << "Thursday, Mar 14 2024";
    QTest::newRow("year 29 is 2029") << 29 << 6 << 1 << "Friday, Jun 1 2029";
    QTest::newRow("year 30 is 1930") << 30 << 1 << 1 << "Wednesday, Jan 1 1930";
    QTest::newRow("year 99 is 1999") << 99 << 12 << 31 << "Friday, Dec 31 1999";
    // Each zero steps back in turn: year 0 is 2000, month 0 makes it December 1999, and day 0 is
    // the last day of November.
    QTest::newRow("all zero") << 0 << 0 << 0 << "Tuesday, Nov 30 1999";
    QTest::newRow("year 100") << 100 << 1 << 1 << "Friday, Jan 1 0100";
    // The limits apply to the date after carrying: this one lands on the last day of year 99 and
    // is refused, while year 12000 below comes back to 9499 and is accepted.
    QTest::newRow("before year 100") << 100 << 1 << 0 << none;
    QTest::newRow("last day of 9999") << 9999 << 12 << 31 << "Friday, Dec 31 9999";
    QTest::newRow("after 9999") << 9999 << 12 << 32 << none;
    QTest::newRow("months carry back into range") << 12000 << -30000 << 1 << "Friday, Dec 1 9499";
    QTest::newRow("year -32768") << -32768 << 3 << 14 << none;
    QTest::newRow("year 32767") << 32767 << 3 << 14 << none;
    QTest::newRow("month -32768") << 2000 << -32768 << 1 << none;
    QTest::newRow("month 32767") << 2000 << 32767 << 1 << "Tuesday, Jul 1 4730";
    QTest::newRow("day -32768") << 2000 << 1 << -32768 << "Thursday, Apr 14 1910";
    QTest::newRow("day 32767") << 2000 << 1 << 32767 << "Friday, Sep 16 2089";
    QTest::newRow("all -32768") << -32768 << -32768 << -32768 << none;
    QTest::newRow("all 32767") << 32767 << 32767 << 32767 << none;
    QTest::newRow("year beyond 16 bits") << 65536 + 2024 << 3 << 14 << none;
    // Carried as it stands, month 65539 would land in the year 7485, and cut to 16 bits it would
    // be March. The expected refusal rules out both, so the arguments themselves must fit 16 bits.
    QTest::newRow("month beyond 16 bits") << 2024 << 65536 + 3 << 14 << none;
    QTest::newRow("day below 16 bits") << 2024 << 3 << -32769 << none;
    QTest::newRow("smallest 32-bit values") << int(-2147483647 - 1) << 1 << 1 << none;
}

void TestFactoryText::manufactureDate()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, text);

    // A fixed locale keeps the English texts of the table valid whatever the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(ManufactureDateText(year, month, day, english), text);
}

// The date line is written from the locale's names and digits; it must read
// as the locale itself writes the same pattern.
void TestFactoryText::localeWords_data()
{
    QTest::addColumn<QLocale>("locale");

    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("ru_RU: month names inflected") << QLocale(QLocale::Russian, QLocale::Russia);
    QTest::newRow("ar_EG: native digits") << QLocale(QLocale::Arabic, QLocale::Egypt);
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
}

void TestFactoryText::localeWords()
{
    QFETCH(QLocale, locale);

    // All years are 100 or later, so the two-digit year rule stays out of the comparison; year 100
    // also covers the padding to four digits.
    const QDate dates[] = {QDate(2024, 3, 14), QDate(1999, 11, 30), QDate(100, 1, 1),
                           QDate(9999, 12, 31), QDate(2023, 5, 7)};
    for (const QDate& date : dates) {
        const QString written = ManufactureDateText(date.year(), date.month(), date.day(), locale);
        QCOMPARE(written, locale.toString(date, QStringLiteral("dddd, MMM d yyyy")));
    }
}

void TestFactoryText::dialogPosition_data()
{
    QTest::addColumn<QSizeF>("mainClient");
    QTest::addColumn<QPointF>("mainPlace");
    QTest::addColumn<QSizeF>("dialogClient");
    QTest::addColumn<QPointF>("expected");

    // Half the difference in size is added to the main window's place: (9000 - 3090) / 2 + 1000 =
    // 3955 across and (6000 - 3540) / 2 + 500 = 1730 down.
    QTest::newRow("centred over a wide window")
        << QSizeF(9000, 6000) << QPointF(1000, 500) << QSizeF(3090, 3540) << QPointF(3955, 1730);
    // A dialog larger than the window gets a negative place, neither clamped to zero nor rounded:
    // (3001 - 3090) / 2 = -44.5.
    QTest::newRow("halves are kept")
        << QSizeF(3001, 2001) << QPointF(0, 0) << QSizeF(3090, 3540) << QPointF(-44.5, -769.5);
    QTest::newRow("tall window") << QSizeF(4000, 9000) << QPointF(15, 30) << QSizeF(3090, 3540)
                                 << QPointF(470, 2760);
}

void TestFactoryText::dialogPosition()
{
    QFETCH(QSizeF, mainClient);
    QFETCH(QPointF, mainPlace);
    QFETCH(QSizeF, dialogClient);
    QFETCH(QPointF, expected);

    const QPointF place =
        FactoryDialogPosition(mainClient.width(), mainClient.height(), mainPlace.x(), mainPlace.y(),
                              dialogClient.width(), dialogClient.height());
    QCOMPARE(place.x(), expected.x());
    QCOMPARE(place.y(), expected.y());
}

// Runs without an application object, so the functions tested here must not come to need one.
QTEST_APPLESS_MAIN(TestFactoryText)
#include "tst_FactoryText.moc"
