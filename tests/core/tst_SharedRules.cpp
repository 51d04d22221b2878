// Rules both programs share: the motor byte, the bus's rates and addresses,
// and the factory record's lines.
#include <QtTest>

#include "BusRules.h"
#include "Declarations.h"
#include "FactoryRecord.h"
#include "MotorBits.h"

using namespace Declarations;
using namespace k7::rules;

// The motor, bus and factory rules are checked as plain functions, without a window or a device.
// The address and factory cases also read the global device tables from Declarations, which they
// fill themselves.
class TestSharedRules : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this before each test function and again before each data row, so table contents set
    // by one case do not reach the next.
    void init() { ResetSharedState(); }
    void encodeMotor_data();
    void encodeMotor();
    void decodeMotor_data();
    void decodeMotor();
    void busRules_data();
    void busRules();
    void addressHolders();
    void factoryLines_data();
    void factoryLines();
};

// The rows fix the layout of the motor byte. Motor index 0 has its low pair in bits 0-1 and its
// direction in bits 4-5; index 1 has bits 2-3 and 6-7. A state other than 0 sets the low pair to
// 11 and writes the state into the direction pair.
void TestSharedRules::encodeMotor_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("motor");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("after");

    // State 2 is binary 10: direction bits 0x20 plus low pair 0x03 make 0x23. Row names count
    // motors from 1, the column from 0.
    QTest::newRow("motor 1 reverse from start") << 0 << 0 << 2 << 0x23;
    QTest::newRow("then motor 2 forward keeps motor 1") << 0x23 << 1 << 1 << 0x6F;
    // Switching off clears the direction bits alone: 0x6F without 0x30 is 0x4F.
    QTest::newRow("then motor 1 off keeps its low pair") << 0x6F << 0 << 0 << 0x4F;
    // The old direction must be cleared before the new one is written; merging them would give
    // 0x33, both lines high.
    QTest::newRow("forward to reverse in one byte") << 0x13 << 0 << 2 << 0x23;
    QTest::newRow("both lines high") << 0 << 1 << 3 << 0xCC;
    QTest::newRow("same state again") << 0x13 << 0 << 1 << 0x13;
    QTest::newRow("motor 2 off leaves motor 1 alone") << 0xFF << 1 << 0 << 0x3F;
}

void TestSharedRules::encodeMotor()
{
    QFETCH(int, before);
    QFETCH(int, motor);
    QFETCH(int, state);
    QFETCH(int, after);

    QCOMPARE(int(EncodeMotorState(uint8_t(before), motor, int16_t(state))), after);
}

// Decoding looks at the upper four bits. In 0x60, bits 4-5 are 10, so motor 1 reads 2, and bits
// 6-7 are 01, so motor 2 reads 1.
void TestSharedRules::decodeMotor_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("motor1");
    QTest::addColumn<int>("motor2");

    QTest::newRow("all clear") << 0x00 << 0 << 0;
    QTest::newRow("low pairs alone say nothing") << 0x0F << 0 << 0;
    QTest::newRow("0x13: forward, off") << 0x13 << 1 << 0;
    QTest::newRow("0x30: both high, off") << 0x30 << 3 << 0;
    QTest::newRow("0x60: reverse, forward") << 0x60 << 2 << 1;
    QTest::newRow("0x80: off, reverse") << 0x80 << 0 << 2;
    QTest::newRow("0xCF: off, both high") << 0xCF << 0 << 3;
}

void TestSharedRules::decodeMotor()
{
    QFETCH(int, bits);
    QFETCH(int, motor1);
    QFETCH(int, motor2);

    QCOMPARE(int(DecodeMotorState(uint8_t(bits), 0)), motor1);
    QCOMPARE(int(DecodeMotorState(uint8_t(bits), 1)), motor2);
    // Encoding a decoded state gives back that motor's direction lines.
    for (int motor = 0; motor < 2; ++motor) {
        const uint8_t state = DecodeMotorState(uint8_t(bits), motor);
        // The trip starts from an empty byte: for 0x60, motor index 0 decodes to 2, encodes to
        // 0x23 and decodes to 2 again.
        QCOMPARE(DecodeMotorState(EncodeMotorState(0, motor, state), motor), state);
    }
}

// Every value goes through both predicates, so a rate must not pass as an address or the reverse.
// 14 is the last address accepted, and 4800 and 230400 lie just outside the five rates.
void TestSharedRules::busRules_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("baud");
    QTest::addColumn<bool>("address");

    QTest::newRow("0") << 0 << false << true;
    QTest::newRow("14") << 14 << false << true;
    QTest::newRow("15") << 15 << false << false;
    QTest::newRow("-1") << -1 << false << false;
    QTest::newRow("4800") << 4800 << false << false;
    QTest::newRow("9600") << 9600 << true << false;
    QTest::newRow("19200") << 19200 << true << false;
    QTest::newRow("38400") << 38400 << true << false;
    QTest::newRow("57600") << 57600 << true << false;
    QTest::newRow("115200") << 115200 << true << false;
    QTest::newRow("230400") << 230400 << false << false;
}

void TestSharedRules::busRules()
{
    QFETCH(int, value);
    QFETCH(bool, baud);
    QFETCH(bool, address);

    QCOMPARE(IsBaudRate(value), baud);
    QCOMPARE(IsBusAddress(value), address);
}

void TestSharedRules::addressHolders()
{
    DeviceAddress = {2, 5, 2, 7};
    // Set after the list assignment, which replaces the table's contents.
    DeviceAddress[15] = 9;
    NumDevices = 3;
    // With three devices, entries 0 to 2 count: they hold 2, 5 and 2, so address 2 has two
    // holders.
    QCOMPARE(AddressHolders(2), 2);
    QCOMPARE(AddressHolders(5), 1);
    QCOMPARE(AddressHolders(7), 0); // beyond the devices discovery found
    // A count beyond the table is read as the whole table, and no further.
    NumDevices = 40;
    // The 9 sits in the last of 16 entries, so it is found only if the count of 40 still covers
    // the whole table.
    QCOMPARE(AddressHolders(9), 1);
    QCOMPARE(DeviceTableCount(40), 16);
    QCOMPARE(DeviceTableCount(-3), 0);
    QCOMPARE(DeviceTableCount(4), 4);
}

void TestSharedRules::factoryLines_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("K7 at index 3") << 3
                                   << QStringList{"K7",
                                                  "",
                                                  "SN: 417",
                                                  "Address: 2",
                                                  "",
                                                  "Manufactured on",
                                                  "Thursday, Mar 14 2024",
                                                  "",
                                                  "Version: 1.05",
                                                  "Configuration: 1.200"};
    // The table's indexes end at 15. Past them the model line reads "Undefined", while the other
    // lines still come from the record.
    QTest::newRow("index off the table") << 16
                                         << QStringList{"Undefined",
                                                        "",
                                                        "SN: 417",
                                                        "Address: 2",
                                                        "",
                                                        "Manufactured on",
                                                        "Thursday, Mar 14 2024",
                                                        "",
                                                        "Version: 1.05",
                                                        "Configuration: 1.200"};
}

void TestSharedRules::factoryLines()
{
    QFETCH(int, index);
    QFETCH(QStringList, lines);

    // Entry 3 holds 1, the type whose model line is "K7".
    DeviceType = {2, 3, 4, 1};
    FactoryRecord record;
    record.type = 9; // the model comes from the table, not the record
    record.serial = 417;
    // The high byte goes before the point and the low byte after it, in decimal: 261 is 1*256 + 5,
    // shown as 1.05 with two digits.
    record.version = 261;
    record.address = 2;
    record.month = 3;
    record.day = 14;
    // No weekday is set in the record; the expected "Thursday" has to be worked out from the date.
    record.year = 2024;
    // 456 is 1*256 + 200, shown as 1.200.
    record.config = 456;
    const auto shown = FactoryLines(index, record, EnglishDateNames());
    QStringList got;
    for (const std::string& line : shown)
        got << QString::fromStdString(line);
    // Comparing whole lists also checks the order of the lines and the empty ones between them.
    QCOMPARE(got, lines);
}

QTEST_APPLESS_MAIN(TestSharedRules)
#include "tst_SharedRules.moc"
