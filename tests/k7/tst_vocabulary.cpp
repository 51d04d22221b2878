// Every word and number of the vocabulary, read and printed: the one place
// that k7ctl, the gateway and user programs take them from.
#include <QTest>

#include "k7/k7.h"

using k7::Motor;

// Feeds words, numbers and raw bytes through the k7 parse, print and bit functions and compares
// the results with figures written out by hand. Qt Test runs a slot that has a _data partner once
// per row of its table, so a new case is usually one more row; bytes() has no table and holds the
// single checks. Bit strings, output strings and motor states are checked in both directions, so a
// parser and its printer must agree with the table and not just with one another. The slots share
// no state and do not depend on their order.
class VocabularyTest : public QObject {
    Q_OBJECT
private slots:
    void bitStrings_data();
    void bitStrings();
    void motors_data();
    void motors();
    void numbers_data();
    void numbers();
    void outputs_data();
    void outputs();
    void refused_data();
    void refused();
    void bytes();
};

void VocabularyTest::bitStrings_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("outputs"); // the same byte as an output byte: 1 = ON
    QTest::newRow("line 1 alone") << 0x01 << "10000000"
                                  << "01111111";
    QTest::newRow("line 8 alone") << 0x80 << "00000001"
                                  << "11111110";
    QTest::newRow("lines 1 and 3") << 0x05 << "10100000"
                                   << "01011111";
    QTest::newRow("none") << 0x00 << "00000000"
                          << "11111111";
    QTest::newRow("all") << 0xFF << "11111111"
                         << "00000000";
}

void VocabularyTest::bitStrings()
{
    QFETCH(int, raw);
    QFETCH(QString, inputs);
    QFETCH(QString, outputs);
    const auto byte = static_cast<uint8_t>(raw);
    QCOMPARE(QString::fromStdString(k7::BitString(byte)), inputs);
    QCOMPARE(k7::ParseBitString(inputs.toStdString()), byte);
    QCOMPARE(QString::fromStdString(k7::OutputString(byte)), outputs);
    QCOMPARE(k7::ParseOutputString(outputs.toStdString()), byte);
    for (int line = 1; line <= k7::Lines; ++line) {
        QCOMPARE(k7::InputOn(byte, line), inputs[line - 1] == QLatin1Char('1'));
        QCOMPARE(k7::OutputOn(byte, line), outputs[line - 1] == QLatin1Char('1'));
    }
}

void VocabularyTest::motors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("off") << "off" << 0;
    QTest::newRow("OFF") << "OFF" << 0;
    QTest::newRow("forward") << "forward" << 1;
    QTest::newRow("FORWARD") << "FORWARD" << 1;
    // Mixed case must parse as well. The digits in the rows below are the states' own values, so
    // "2" and "Reverse" give the same state.
    QTest::newRow("Reverse") << "Reverse" << 2;
    QTest::newRow("both") << "both" << 3;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("3") << "3" << 3;
}

void VocabularyTest::motors()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    const Motor motor = k7::ParseMotor(text.toStdString());
    QCOMPARE(static_cast<int>(motor), state);
    // Printed one way whatever way it was written.
    const char* words[] = {"off", "forward", "reverse", "both"};
    // The array is indexed by the state, so its order has to follow the values 0 to 3.
    QCOMPARE(k7::MotorWord(motor), std::string(words[state]));
    // Each motor keeps to its own lines and leaves the other's alone.
    for (int m = 1; m <= k7::Motors; ++m) {
        // With two motors, 3 - m is the other one. Both starting bytes are needed: from 0xFF a bit
        // wrongly cleared for the other motor shows, because it no longer reads Both, and from 0 a
        // bit wrongly set shows, because it no longer reads Off.
        const uint8_t byte = k7::WithMotor(0xFF, m, motor);
        QCOMPARE(k7::MotorOf(byte, m), motor);
        QCOMPARE(k7::MotorOf(byte, 3 - m), Motor::Both);
        QCOMPARE(k7::MotorOf(k7::WithMotor(0, m, motor), 3 - m), Motor::Off);
    }
}

void VocabularyTest::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal 0") << "0" << 0;
    QTest::newRow("decimal 255") << "255" << 255;
    QTest::newRow("hex 0xFF") << "0xFF" << 255;
    QTest::newRow("hex 0xa5") << "0xa5" << 0xA5;
    QTest::newRow("hex 0X0") << "0X0" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
}

void VocabularyTest::numbers()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(k7::ParseByte(text.toStdString())), value);
}

// Every way the eight outputs are written gives the raw byte, in which a 1
// bit switches its output OFF; a number counts as the characters do.
void VocabularyTest::outputs_data()
{
    // A number has its 1 bits for ON, so the raw byte is its complement: 251 is 0xFB, and the
    // complement 0x04 is the bit of output 3. In the same way 0x01 leaves only bit 0 clear and
    // gives 0xFE.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("raw");
    QTest::newRow("characters, output 3 off") << "11011111" << 0x04;
    QTest::newRow("the same as a number") << "251" << 0x04;
    QTest::newRow("0xFF all ON") << "0xFF" << 0x00;
    QTest::newRow("0 all OFF") << "0" << 0xFF;
    QTest::newRow("0x01 output 1 alone ON") << "0x01" << 0xFE;
    QTest::newRow("0x80 output 8 alone ON") << "0x80" << 0x7F;
    // As a decimal this would be 1, output 1 alone ON, with the raw byte 0xFE. Taken as characters
    // it is output 8 alone ON, which is 0x7F.
    QTest::newRow("eight 0/1 characters are never decimal") << "00000001" << 0x7F;
    QTest::newRow("On") << "On" << 0x00;
    QTest::newRow("OFF") << "OFF" << 0xFF;
}

void VocabularyTest::outputs()
{
    QFETCH(QString, text);
    QFETCH(int, raw);
    QCOMPARE(int(k7::ParseOutputs(text.toStdString())), raw);
    // Printed back, the raw byte reads as the characters the number stands for.
    QCOMPARE(int(k7::ParseOutputString(k7::OutputString(uint8_t(raw)))), raw);
}

void VocabularyTest::refused_data()
{
    // The kind picks the parser in refused() and the text is the word it must reject. Several rows
    // sit just outside a limit: 256 for a byte, 0 and 9 for a line, 3 for a motor number.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("byte 256") << "byte"
                              << "256";
    QTest::newRow("byte 0x100") << "byte"
                                << "0x100";
    QTest::newRow("byte -1") << "byte"
                             << "-1";
    QTest::newRow("byte empty") << "byte"
                                << "";
    QTest::newRow("byte 0x") << "byte"
                             << "0x";
    QTest::newRow("byte 12abc") << "byte"
                                << "12abc";
    // This is more than a 64-bit integer can hold, so an overflow while converting must also end
    // in a ParseError and not wrap round into the range.
    QTest::newRow("byte far too long") << "byte"
                                       << "99999999999999999999999";
    QTest::newRow("line 0") << "line"
                            << "0";
    QTest::newRow("line 9") << "line"
                            << "9";
    QTest::newRow("motor 3") << "motor number"
                             << "3";
    QTest::newRow("motor word sideways") << "motor"
                                         << "sideways";
    // 3 is the last motor state, both, so 4 is the first number to be refused.
    QTest::newRow("motor 4") << "motor"
                             << "4";
    QTest::newRow("switch yes") << "switch"
                                << "yes";
    QTest::newRow("bits too short") << "bits"
                                    << "1010";
    QTest::newRow("bits with a 2") << "bits"
                                   << "10100002";
    QTest::newRow("outputs 256") << "outputs"
                                 << "256";
    // One character short of an output string, and as a number far above 255, so neither reading
    // may take it.
    QTest::newRow("outputs 1111111 (seven)") << "outputs"
                                             << "1111111";
    QTest::newRow("outputs yes") << "outputs"
                                 << "yes";
}

void VocabularyTest::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const std::string word = text.toStdString();
    const auto parse = [&] {
        // A new kind in the table needs a branch of its own here, because any name that is not
        // listed goes to ParseBitString.
        if (kind == QLatin1String("byte"))
            k7::ParseByte(word);
        else if (kind == QLatin1String("line"))
            k7::ParseLine(word);
        else if (kind == QLatin1String("motor number"))
            k7::ParseMotorNumber(word);
        else if (kind == QLatin1String("motor"))
            k7::ParseMotor(word);
        else if (kind == QLatin1String("switch"))
            k7::ParseSwitch(word);
        else if (kind == QLatin1String("outputs"))
            k7::ParseOutputs(word);
        else
            k7::ParseBitString(word);
    };
    try {
        parse();
        // Reached only when the parser returned a value. Only ParseError is caught below, so an
        // exception of another type does not pass as a refusal.
        QFAIL("taken");
    } catch (const k7::ParseError& error) {
        // The message quotes what was refused, so the user sees which word.
        QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1Char('"') + text + '"'),
                 error.what());
    }
}

void VocabularyTest::bytes()
{
    QCOMPARE(k7::SwitchWord(true), std::string("on"));
    QCOMPARE(k7::SwitchWord(false), std::string("off"));
    QVERIFY(k7::ParseSwitch("ON") && k7::ParseSwitch("On") && !k7::ParseSwitch("oFF"));
    QCOMPARE(k7::ParseLine("8"), 8);
    QCOMPARE(k7::ParseMotorNumber("2"), 2);
    // 261 is 256 + 5: the high byte 1 goes before the point and the low byte 5 after it, padded to
    // two digits.
    QCOMPARE(k7::VersionText(261), std::string("1.05"));
    QCOMPARE(k7::VersionText(256), std::string("1.00"));
    // ON clears an output's bit, OFF sets it, and no other bit moves.
    QCOMPARE(int(k7::WithOutput(0xFF, 3, true)), 0xFB);
    QCOMPARE(int(k7::WithOutput(0x00, 8, false)), 0x80);
    // Bit 0 of 0xA5 is already set, so output 1 is OFF and switching it OFF again must change
    // nothing.
    QCOMPARE(int(k7::WithOutput(0xA5, 1, false)), 0xA5);
}

QTEST_GUILESS_MAIN(VocabularyTest)
#include "tst_vocabulary.moc"
