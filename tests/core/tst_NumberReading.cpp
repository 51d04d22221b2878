// How a typed text turns into a number before any range is applied.
#include <QtTest>

#include <cmath>

#include "NumberReading.h"

using k7::rules::ReadNumber;

// Two readers with opposite manners are pinned here. ReadNumber takes the longest number at the
// start of the text and falls back to 0, while ReadExactWhole takes the whole text or nothing.
// Each _data function fills the rows for the slot of the same name, which runs once per row.
class NumberReadingTest : public QObject {
    Q_OBJECT

private slots:
    void readNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");

        // Decimal numbers and what ends them.
        QTest::newRow("whole number") << "14" << 14.0;
        QTest::newRow("leading plus") << "+7" << 7.0;
        QTest::newRow("negative fraction") << "-2.25" << -2.25;
        QTest::newRow("fraction without whole part") << ".5" << 0.5;
        QTest::newRow("point without fraction") << "5." << 5.0;
        // The point needs no digits after it, and the exponent still applies: 5 times 100 is 500.
        QTest::newRow("point then exponent") << "5.e2" << 500.0;
        // Reading stops at the first character that cannot continue the number, and what came
        // before it counts.
        QTest::newRow("second point ends the number") << "1.5.3" << 1.5;
        QTest::newRow("trailing letters") << "12abc" << 12.0;
        QTest::newRow("comma is not a decimal point") << "1,5" << 1.0;
        // Without any digits the result is 0, so a caller cannot tell this text from a typed "0".
        QTest::newRow("letters only") << "abc" << 0.0;
        QTest::newRow("empty text") << "" << 0.0;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("sign twice") << "--3" << 0.0;

        // Blanks, tabs and line feeds vanish wherever they are.
        QTest::newRow("blank between digits") << "1 2" << 12.0;
        QTest::newRow("blanks around sign") << " - 3" << -3.0;
        QTest::newRow("tab and line feed inside") << "\t4\n2" << 42.0;
        // With the blanks gone this is 1.5e1, which is 15.
        QTest::newRow("blanks around point and exponent") << "1 . 5 e 1" << 15.0;
        // Unlike a line feed, a carriage return ends the number, so the 2 is not joined on to make
        // 12.
        QTest::newRow("carriage return is not a blank") << "1\r2" << 1.0;

        // Exponents.
        QTest::newRow("exponent") << "1.5e3" << 1500.0;
        QTest::newRow("capital exponent with minus") << "25E-1" << 2.5;
        QTest::newRow("exponent with plus") << "3e+2" << 300.0;
        // An e with no digits after it is dropped as trailing text, and the mantissa stands.
        QTest::newRow("dangling e") << "1e" << 1.0;
        QTest::newRow("dangling e with sign") << "2e+" << 2.0;
        QTest::newRow("e without mantissa") << "e5" << 0.0;

        // Hexadecimal and octal prefixes.
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("hex lower case") << "&h1f" << 31.0;
        // A signed 16-bit reading would give -1 here.
        QTest::newRow("hex stays unsigned") << "&HFFFF" << 65535.0;
        // After &H an e is the digit 14, not an exponent: 1*256 + 14*16 + 2 = 482.
        QTest::newRow("hex e is a digit") << "&H1E2" << 482.0;
        QTest::newRow("hex ends at point") << "&H1F.8" << 31.0;
        QTest::newRow("hex with blanks") << "&H 1 F" << 31.0;
        QTest::newRow("hex without digits") << "&H" << 0.0;
        QTest::newRow("hex ends at G") << "&H1G" << 1.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        QTest::newRow("octal lower case") << "&o17" << 15.0;
        QTest::newRow("octal ends at 8") << "&O78" << 7.0;
        QTest::newRow("octal without digits") << "&O8" << 0.0;
        QTest::newRow("unknown prefix") << "&X12" << 0.0;
        // A prefix counts only at the very start. After a sign the & ends the number before any
        // digit.
        QTest::newRow("sign before prefix") << "-&H10" << 0.0;

        // Numbers beyond a double stay harmless and out of every range.
        QTest::newRow("huge exponent") << "1e999" << HUGE_VAL;
        QTest::newRow("huge negative") << "-1e999" << -HUGE_VAL;
        QTest::newRow("tiny") << "1e-999" << 0.0;
        // The largest double is about 1.8e308, so 400 digits overflow to infinity, which a later
        // range check can refuse.
        QTest::newRow("400 nines") << QString(400, '9') << HUGE_VAL;
        // An exponent this long fits no 64-bit integer; wrapping round could turn it into a small
        // or negative one.
        QTest::newRow("exponent of 30 digits") << "1e" + QString(30, '9') << HUGE_VAL;
        QTest::newRow("negative exponent of 30 digits") << "1e-" + QString(30, '9') << 0.0;
        // The zero mantissa must win, since multiplying 0 by an infinite power of ten would give
        // NaN.
        QTest::newRow("zero with huge exponent") << "0e99999" << 0.0;
        // The fraction alone is 1e-401, which a double holds as 0, and 1e401 alone is infinite.
        // Mantissa and exponent must be combined before either becomes a double.
        QTest::newRow("long fraction scaled up") << "0." + QString(400, '0') + "1e401" << 1.0;
        QTest::newRow("long whole part scaled down") << "1" + QString(400, '0') + "e-400" << 1.0;
        // 300 hexadecimal F digits are 1200 bits, beyond the 1024 bits a finite double can reach.
        QTest::newRow("long hex") << "&H" + QString(300, 'F') << HUGE_VAL;
    }

    void readNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a tiny relative difference, but where 0 is expected nothing
        // other than zero passes.
        QCOMPARE(ReadNumber(text.toStdString()), expected);
    }

    // Words typed on a command line: exactly a number, or refused.
    void readExactWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        // In refused rows this column is a filler 0 that the check below does not look at.
        QTest::addColumn<qlonglong>("expected");

        QTest::newRow("decimal") << "300" << true << 300LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        QTest::newRow("negative") << "-5" << true << -5LL;
        QTest::newRow("hexadecimal") << "0x1F" << true << 31LL;
        QTest::newRow("capital X") << "0XfF" << true << 255LL;
        // A C-style reading would take the leading 0 as octal and give 8.
        QTest::newRow("leading zeros are decimal") << "010" << true << 10LL;
        QTest::newRow("largest") << "9223372036854775807" << true << 9223372036854775807LL;
        QTest::newRow("trailing letter") << "3x" << false << 0LL;
        QTest::newRow("exponent") << "1e2" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        // Blanks are refused here, though ReadNumber drops them.
        QTest::newRow("blank before") << " 5" << false << 0LL;
        QTest::newRow("blank after") << "5 " << false << 0LL;
        QTest::newRow("plus sign") << "+5" << false << 0LL;
        QTest::newRow("fraction") << "2.5" << false << 0LL;
        QTest::newRow("bare 0x") << "0x" << false << 0LL;
        // A parser handed the text after 0x would see "-5" and accept it, so a sign there has to
        // be refused.
        QTest::newRow("negative hexadecimal") << "0x-5" << false << 0LL;
        QTest::newRow("hex digit in decimal") << "1f" << false << 0LL;
        QTest::newRow("minus alone") << "-" << false << 0LL;
        // This is 2^63, one more than the largest int64_t in the row above named "largest".
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << 0LL;
        QTest::newRow("other prefix") << "&H10" << false << 0LL;
    }

    void readExactWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(qlonglong, expected);
        const std::optional<int64_t> value = k7::rules::ReadExactWhole(text.toStdString());
        QCOMPARE(value.has_value(), read);
        // A refused word leaves the optional empty, and reading it then would be undefined.
        if (read)
            QCOMPARE(qlonglong(*value), expected);
    }
};

QTEST_APPLESS_MAIN(NumberReadingTest)
#include "tst_NumberReading.moc"
