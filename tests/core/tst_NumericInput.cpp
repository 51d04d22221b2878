// Range checks and rounding of typed numbers for each kind of target.
#include <QtTest>

#include <cstdint>

#include "Declarations.h"

using Declarations::ValidateNumericInput;

namespace {

// Every target starts here, so a refused entry must leave exactly this.
constexpr int Preset = 77;

// The columns common to all targets. Each _data function adds "stored" right after them, because
// addRow streams its values in the order text, accepted, stored.
void addColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
}

// Callers spell out T, since a bare 14 would be deduced as int. Qt requires the streamed value to
// have exactly the type its column was declared with.
template <typename T>
void addRow(const char* name, const QString& text, bool accepted, T stored)
{
    QTest::newRow(name) << text << accepted << stored;
}

// An accepted entry gives back its text and stores the value; a refused one
// gives back the empty text and leaves the target alone.
template <typename T>
void checkRow()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(T, stored);
    // 77 fits every target type used here and is not the stored value of any row, so an untouched
    // target can be told from a written one.
    T target = static_cast<T>(Preset);

    const std::string result = ValidateNumericInput(text.toStdString(), target);

    if (accepted) {
        QCOMPARE(QString::fromStdString(result), text);
        // Comparing as double prints bytes as numbers rather than characters. QCOMPARE's tolerance
        // for doubles is far smaller than the gap between neighbouring int32_t values, so a result
        // off by one still fails.
        QCOMPARE(double(target), double(stored));
    } else {
        QVERIFY(result.empty());
        // The "stored" value of a refused row, written as 0, is not used; the target must still
        // hold the preset.
        QCOMPARE(double(target), double(Preset));
    }
}

} // namespace

// Each _data slot fills rows for one target type, and its partner runs checkRow for that type.
// Across the integer rows the order is the same: read the text, check the unrounded number against
// the type's range, then round halves to the even neighbour.
class NumericInputTest : public QObject {
    Q_OBJECT

private slots:
    void byteTarget_data()
    {
        addColumns();
        QTest::addColumn<uint8_t>("stored");
        addRow<uint8_t>("whole number", "14", true, 14);
        addRow<uint8_t>("lowest", "0", true, 0);
        addRow<uint8_t>("highest", "255", true, 255);
        // 254.7 is not above 255, so it passes the range check and then rounds to 255.
        addRow<uint8_t>("inside the top rounds up", "254.7", true, 255);
        // A half goes to the even neighbour: 2.5 gives 2, and 3.5 in the next row gives 4.
        addRow<uint8_t>("half rounds down to even", "2.5", true, 2);
        addRow<uint8_t>("half rounds up to even", "3.5", true, 4);
        // Rounding first would make this 255 and let it in. The check sees 255.4 and refuses.
        addRow<uint8_t>("above the top though it rounds inside", "255.4", false, 0);
        addRow<uint8_t>("above the top before rounding", "255.5", false, 0);
        addRow<uint8_t>("one past the top", "256", false, 0);
        addRow<uint8_t>("negative", "-1", false, 0);
        // The same order at the bottom: -0.4 would round to 0, but it is already below the range.
        addRow<uint8_t>("negative fraction below zero", "-0.4", false, 0);
        addRow<uint8_t>("trailing letters", "12abc", true, 12);
        addRow<uint8_t>("no number reads zero", "abc", true, 0);
        // The returned text is empty here even though the entry is accepted, so the result alone
        // does not tell it from a refusal. The target does: it becomes 0 instead of keeping 77.
        addRow<uint8_t>("empty text reads zero", "", true, 0);
        addRow<uint8_t>("hex", "&H1F", true, 31);
        addRow<uint8_t>("hex top", "&HFF", true, 255);
        addRow<uint8_t>("hex past the top", "&H100", false, 0);
        addRow<uint8_t>("overflowing exponent", "1e999", false, 0);
    }
    void byteTarget() { checkRow<uint8_t>(); }

    void shortTarget_data()
    {
        addColumns();
        QTest::addColumn<int16_t>("stored");
        addRow<int16_t>("whole number", "14", true, 14);
        addRow<int16_t>("half rounds down to even", "2.5", true, 2);
        addRow<int16_t>("half rounds up to even", "3.5", true, 4);
        // Ties go to even on the negative side too: -2.5 gives -2, and -3.5 gives -4.
        addRow<int16_t>("negative half to even", "-2.5", true, -2);
        addRow<int16_t>("negative half away to even", "-3.5", true, -4);
        addRow<int16_t>("highest", "32767", true, 32767);
        addRow<int16_t>("above the top though it rounds inside", "32767.4", false, 0);
        addRow<int16_t>("inside the top rounds up", "32766.6", true, 32767);
        addRow<int16_t>("above the top before rounding", "32767.5", false, 0);
        addRow<int16_t>("one past the top", "32768", false, 0);
        addRow<int16_t>("lowest", "-32768", true, -32768);
        // This tie would round to the even -32768, which fits, so only a check before rounding
        // refuses it.
        addRow<int16_t>("below the bottom before rounding", "-32768.5", false, 0);
        addRow<int16_t>("one past the bottom", "-32769", false, 0);
        // The value is 12, but the text given back keeps its blanks, because checkRow compares it
        // with the text as typed.
        addRow<int16_t>("blanks tabs and line feeds", " 1\t2\n", true, 12);
        addRow<int16_t>("blank after sign", "- 7", true, -7);
        addRow<int16_t>("leading plus", "+9", true, 9);
        addRow<int16_t>("exponent", "1.5e2", true, 150);
        // 25E-1 is 2.5, which then rounds to the even 2.
        addRow<int16_t>("negative exponent", "25E-1", true, 2);
        addRow<int16_t>("octal", "&O17", true, 15);
        // &HFFFF reads as 65535, above 32767. It is refused rather than wrapped to -1.
        addRow<int16_t>("hex is unsigned", "&HFFFF", false, 0);
    }
    void shortTarget() { checkRow<int16_t>(); }

    void longTarget_data()
    {
        addColumns();
        QTest::addColumn<int32_t>("stored");
        addRow<int32_t>("highest", "2147483647", true, 2147483647);
        addRow<int32_t>("above the top before rounding", "2147483647.5", false, 0);
        addRow<int32_t>("one past the top", "2147483648", false, 0);
        addRow<int32_t>("lowest", "-2147483648", true, INT32_MIN);
        addRow<int32_t>("one past the bottom", "-2147483649", false, 0);
        // Exactly halfway between 2147483646 and 2147483647; the even one is taken.
        addRow<int32_t>("half to even near the top", "2147483646.5", true, 2147483646);
        addRow<int32_t>("exponent", "1e9", true, 1000000000);
        addRow<int32_t>("half rounds to zero", "0.5", true, 0);
        addRow<int32_t>("one and a half rounds to two", "1.5", true, 2);
        addRow<int32_t>("hex above the top", "&HFFFFFFFF", false, 0);
        addRow<int32_t>("400 digits", QString(400, '9'), false, 0);
        addRow<int32_t>("overflowing negative", "-1e999", false, 0);
    }
    void longTarget() { checkRow<int32_t>(); }

    void floatTarget_data()
    {
        addColumns();
        QTest::addColumn<float>("stored");
        addRow<float>("fraction is kept", "2.5", true, 2.5f);
        addRow<float>("nearest float", "0.1", true, 0.1f);
        addRow<float>("small negative", "-1.5e-3", true, -1.5e-3f);
        addRow<float>("highest", "3.402823e38", true, 3.402823e38f);
        addRow<float>("lowest", "-3.402823e38", true, -3.402823e38f);
        // The largest float is about 3.4028234664e38. Converting this text to float would round it
        // down to that value, so the range must be checked while the number is still a double.
        addRow<float>("just above the top", "3.4028235e38", false, 0);
        addRow<float>("far above the top", "1e39", false, 0);
        addRow<float>("far below the bottom", "-1e39", false, 0);
        // Smaller than the smallest float above zero, it is stored as 0 and not treated as out of
        // range.
        addRow<float>("too small for a float", "1e-50", true, 0.0f);
        addRow<float>("overflowing exponent", "1e999", false, 0);
        addRow<float>("no number reads zero", "abc", true, 0.0f);
    }
    void floatTarget() { checkRow<float>(); }

    void otherKindsAreRefused()
    {
        // 14 would fit both variables, so the refusal can come only from their types.
        int64_t wide = Preset;
        double real = Preset;
        QVERIFY(ValidateNumericInput("14", wide).empty());
        QVERIFY(ValidateNumericInput("14", real).empty());
        QCOMPARE(wide, int64_t(Preset));
        QCOMPARE(real, double(Preset));
    }
};

QTEST_APPLESS_MAIN(NumericInputTest)
#include "tst_NumericInput.moc"
