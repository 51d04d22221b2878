// The shared globals, the driver error report, device type names and bit routines.
#include <QtTest>

#include <algorithm>
#include <optional>

#include "Declarations.h"
#include "NullDriver.h"
#include "ScriptedUserInterface.h"

using namespace Declarations;

namespace {

// GetLastErrorText writes exactly the bytes it was given, so a test decides
// whether a terminator follows.
class FakeDriver final : public NullDriver {
public:
    // Copied into the buffer as they stand, embedded NULs included; an empty array leaves the
    // buffer untouched.
    QByteArray lastErrorBytes;
    int32_t errorTextResult = 0;
    int errorTextCalls = 0;

    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override
    {
        ++errorTextCalls;
        // Anything longer than the buffer is cut to its size, so a row cannot write past the end.
        // As many bytes as the buffer holds leave no terminator.
        const auto count = std::min<qsizetype>(lastErrorBytes.size(), qsizetype(buffer.size()));
        std::copy_n(lastErrorBytes.constData(), count, buffer.begin());
        return errorTextResult;
    }
};

// What the user reads for bytes in the platform's 8-bit code page.
QString CodePageText(const QByteArray& bytes)
{
#ifdef _WIN32
    return QString::fromLocal8Bit(bytes);
#else
    return QString::fromLatin1(bytes);
#endif
}

QByteArray HighBytes()
{
    QByteArray bytes;
    // The counter is an int because a uint8_t could never pass 0xFF and the loop would not end. It
    // yields 128 bytes.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

// Each test starts from cleared globals with a new driver and new message boxes bound through
// RouteBinding. It calls the routines directly and reads the outcome from the return value,
// driver->errorTextCalls and boxes->shown.
class SharedStateTest : public QObject {
    Q_OBJECT

    FakeDriver* driver = nullptr;
    toolkit::ScriptedMessageBoxes* boxes = nullptr;
    // Optional so that a test can end the binding early; resetting it again in cleanup then does
    // nothing.
    std::optional<RouteBinding> routes;

private slots:
    void init()
    {
        // The reset also clears ErrorText, so it has to come before the fill with '#' below.
        ResetSharedState();
        driver = new FakeDriver;
        boxes = new toolkit::ScriptedMessageBoxes;
        routes.emplace(*driver, *boxes);
        // Left over from an earlier failure; only the driver's new text may show.
        ErrorText.fill('#');
    }

    void cleanup()
    {
        ResetSharedState();
        // The binding goes before the objects it names. Its end puts back the earlier pointers, so
        // Driver and Messages are not left pointing at deleted objects.
        routes.reset();
        delete driver;
        delete boxes;
    }

    void resetSharedStateClearsEverything()
    {
        // Each global checked below first gets a value other than its cleared one, since a field
        // left at zero would pass whether or not the reset touched it. ErrorText already holds '#'
        // from init.
        CurrentBaudRate = 9600;
        NumDevices = 3;
        for (int i = 0; i < DeviceTableSize; ++i) {
            DeviceSerial[i] = 417 + i;
            DeviceAddress[i] = i;
            DeviceType[i] = 1;
            DeviceName[i] = "K7";
        }
        DeviceInfoSpare = 8;
        OutputDialogOpen = MotorDialogOpen = FactoryDialogOpen = true;
        LastErrorCode = -5;

        ResetSharedState();

        QCOMPARE(CurrentBaudRate, 0);
        QCOMPARE(NumDevices, 0);
        for (int i = 0; i < DeviceTableSize; ++i) {
            QCOMPARE(DeviceSerial[i], 0);
            QCOMPARE(DeviceAddress[i], 0);
            QCOMPARE(DeviceType[i], 0);
            QVERIFY(DeviceName[i].empty());
        }
        QCOMPARE(DeviceInfoSpare, 0);
        // The whole buffer has to be zero, not just its first byte, so no tail of an old message
        // survives behind a terminator.
        QVERIFY(std::all_of(ErrorText.begin(), ErrorText.end(), [](char c) { return c == '\0'; }));
        QVERIFY(!OutputDialogOpen);
        QVERIFY(!MotorDialogOpen);
        QVERIFY(!FactoryDialogOpen);
        QCOMPARE(LastErrorCode, 0);
    }

    // A binding names its own driver and boxes while it lives and leaves
    // what was there before once it goes, so nothing names a gone object.
    void routeBindingRestoresWhatWasBound()
    {
        QVERIFY(Driver == driver && Messages == boxes);
        {
            NullDriver other;
            toolkit::ScriptedMessageBoxes otherBoxes;
            RouteBinding inner(other, otherBoxes);
            QVERIFY(Driver == &other && Messages == &otherBoxes);
        }
        QVERIFY(Driver == driver && Messages == boxes);
        // Ends the outer binding from init. It was made while both pointers were null, so null is
        // what it puts back.
        routes.reset();
        QVERIFY(Driver == nullptr && Messages == nullptr);
    }

    void checkDriverErrorZeroIsSilent()
    {
        QVERIFY(!CheckDriverError(0));
        QCOMPARE(driver->errorTextCalls, 0);
        QVERIFY(boxes->shown.empty());
    }

    void checkDriverErrorShowsDriverText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("driverWrites");
        QTest::addColumn<int>("answer"); // what GetLastErrorText returns
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");

        // The length 12 takes in the literal's closing NUL after 11 characters, so the fake driver
        // writes a terminated text.
        QTest::newRow("positive code") << 5 << QByteArray("Bus timeout", 12) << 0 << "Bus timeout"
                                       << "Error Code 5";
        QTest::newRow("negative code keeps its sign")
            << -3 << QByteArray("No answer", 10) << 0 << "No answer"
            << "Error Code -3";
        QTest::newRow("lowest code") << int(INT32_MIN) << QByteArray("x", 2) << 0 << "x"
                                     << "Error Code -2147483648";
        // Nine characters, a NUL and ten more make 20 bytes; the tail reaches the buffer but must
        // not reach the box.
        QTest::newRow("text ends at first NUL")
            << 7 << QByteArray("Port busy\0stale tail", 20) << 0 << "Port busy"
            << "Error Code 7";
        QTest::newRow("empty driver text") << 12 << QByteArray("", 1) << 0 << ""
                                           << "Error Code 12";
        const QByteArray high = HighBytes();
        QTest::newRow("bytes 0x80 to 0xFF, each one character of the code page")
            << 7 << high + '\0' << 0 << CodePageText(high) << "Error Code 7";
        // The literal is split after \xB0 because the C that follows is a hex digit and would be
        // taken into the escape. Padding with 0xE9 brings the text to 511 bytes, and the NUL added
        // in the row makes 512.
        const QByteArray longest = QByteArray("Cable cut at 40\xB0"
                                              "C: ")
                                       .leftJustified(511, '\xE9');
        QTest::newRow("511 bytes, the longest terminated text")
            << 7 << longest + '\0' << 0 << CodePageText(longest) << "Error Code 7";
        // The buffer held an earlier error's text; none of it may show.
        QTest::newRow("driver writes nothing") << 7 << QByteArray() << 0 << ""
                                               << "Error Code 7";
        QTest::newRow("GetLastErrorText fails")
            << 7 << QByteArray() << 9 << "The driver's error text could not be read (code 9)."
            << "Error Code 7";
        // Length 11 leaves the NUL out. A non-zero answer of either sign counts as failure, and
        // the bytes already written give way to the fixed message.
        QTest::newRow("GetLastErrorText fails after writing")
            << -2 << QByteArray("half a text", 11) << -1
            << "The driver's error text could not be read (code -1)."
            << "Error Code -2";
    }

    void checkDriverErrorShowsDriverText()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, driverWrites);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QString, title);
        driver->lastErrorBytes = driverWrites;
        driver->errorTextResult = answer;

        // The result is true for a non-zero code even when the text itself could not be read.
        QVERIFY(CheckDriverError(code));

        QCOMPARE(driver->errorTextCalls, 1);
        QCOMPARE(boxes->shown.size(), size_t(1));
        const toolkit::ShownBox& box = boxes->shown.front();
        QCOMPARE(QString::fromStdString(box.text), text);
        QCOMPARE(QString::fromStdString(box.title), title);
        QVERIFY(box.icon == MsgIcon::Warning);
    }

    void checkDriverErrorUnterminatedTextStopsAtBufferEnd()
    {
        QByteArray full(RlbErrorTextSize, 'x');
        full[0] = 'A';
        full[RlbErrorTextSize - 1] = 'Z';
        driver->lastErrorBytes = full;
        // Globals shared across files get no sanitizer guard, so make the
        // neighbours non-zero: reading past the buffer then lengthens the text.
        OutputDialogOpen = MotorDialogOpen = FactoryDialogOpen = true;
        // -1 sets every byte of an integer to 0xFF, so no zero byte in these neighbours can end an
        // overlong read by luck.
        LastErrorCode = DeviceInfoSpare = CurrentBaudRate = NumDevices = -1;

        QVERIFY(CheckDriverError(1));

        QCOMPARE(boxes->shown.size(), size_t(1));
        QCOMPARE(QByteArray::fromStdString(boxes->shown.front().text), full);
    }

    void checkDriverErrorWithoutDriverShowsEmptyText()
    {
        // ErrorText still holds '#' from init, so an empty text also shows that old contents are
        // not displayed when there is no driver to ask.
        Driver = nullptr;
        QVERIFY(CheckDriverError(9));
        QCOMPARE(boxes->shown.size(), size_t(1));
        QVERIFY(boxes->shown.front().text.empty());
        QCOMPARE(QString::fromStdString(boxes->shown.front().title), QString("Error Code 9"));
    }

    void checkDriverErrorWithoutMessageBoxesStillReports()
    {
        Messages = nullptr;
        driver->lastErrorBytes = QByteArray("Bus timeout", 12);
        QVERIFY(CheckDriverError(4));
        QCOMPARE(driver->errorTextCalls, 1);
    }

    void deviceTypeName_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("0 is no type") << 0 << "Undefined";
        QTest::newRow("1 K7") << 1 << "K7";
        QTest::newRow("2 P3") << 2 << "P3";
        QTest::newRow("3 RX4") << 3 << "RX4";
        QTest::newRow("4 P5") << 4 << "P5";
        QTest::newRow("5 VT8") << 5 << "VT8";
        QTest::newRow("6 past the table") << 6 << "Undefined";
        QTest::newRow("-1 negative") << -1 << "Undefined";
        // 257 is 0x101, whose low byte is 1; a lookup that narrowed the type to a byte would
        // answer K7.
        QTest::newRow("257 wraps to 1 as a byte") << 257 << "Undefined";
    }

    void deviceTypeName()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(DeviceTypeName(type)), name);
    }

    void bitRoutines_data()
    {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("cleared");
        QTest::addColumn<int>("set");
        QTest::addColumn<bool>("isSet");
        QTest::newRow("top bit alone") << 7 << 128 << 0 << 128 << true;
        QTest::newRow("bit 0 of 254") << 0 << 254 << 254 << 255 << false;
        QTest::newRow("bit 0 of 0") << 0 << 0 << 0 << 1 << false;
        QTest::newRow("bit 7 of 255") << 7 << 255 << 127 << 255 << true;
        QTest::newRow("bit 0 of 255") << 0 << 255 << 254 << 255 << true;
        // 0x5A is 0101 1010: bit 2 is 0, so clearing changes nothing and setting adds 4, giving
        // 0x5E.
        QTest::newRow("bit 2 clear in 0x5A") << 2 << 0x5A << 0x5A << 0x5E << false;
        QTest::newRow("bit 6 set in 0x5A") << 6 << 0x5A << 0x1A << 0x5A << true;
        QTest::newRow("bit 4 clear in 0xEF") << 4 << 0xEF << 0xEF << 0xFF << false;
    }

    void bitRoutines()
    {
        QFETCH(int, bit);
        QFETCH(int, value);
        QFETCH(int, cleared);
        QFETCH(int, set);
        QFETCH(bool, isSet);
        // The bit number comes first and the value second in all three routines. Both are bytes,
        // so swapped arguments would compile unnoticed.
        const auto b = static_cast<uint8_t>(bit);
        const auto v = static_cast<uint8_t>(value);
        QCOMPARE(int(ClearBit(b, v)), cleared);
        QCOMPARE(int(SetBit(b, v)), set);
        QCOMPARE(IsBitSet(b, v), isSet);
    }
};

QTEST_APPLESS_MAIN(SharedStateTest)
#include "tst_SharedState.moc"
