// The simulated bus through its back door: scenarios, devices, failures, the
// call log and how it treats a bus file that is not sound.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "BusState.h"
#include "FreshBus.h"

using namespace rlbsim;

namespace {

// Lists the devices in bus order, so one string comparison checks type, serial, address and
// position together. The default bus gives "K7 417 @2, P3 1001 @5".
QString Describe(const std::vector<Device>& devices)
{
    QStringList parts;
    for (const Device& d : devices)
        parts << QString("%1 %2 @%3")
                     .arg(QString::fromStdString(TypeName(d.type)))
                     .arg(d.serial)
                     .arg(d.address);
    return parts.join(", ");
}

// A driver call that does nothing but answer 0, to fill the log.
Result<int32_t> Answer(Bus& bus, Function function, std::array<int32_t, 2> args = {})
{
    // Call itself makes the log entry, so the callback can leave the image alone. The callback's
    // code comes back as the result's value, while the result's status tells whether the bus could
    // be used at all; callers here check the status.
    return bus.Call(function, args, [](BusImage&) { return Ok; });
}

} // namespace

// Qt Test runs init() before every test function and again before every data row, so each row
// works on its own bus file and may damage, remove or lock it freely.
class TestBus : public QObject {
    Q_OBJECT

private slots:
    // Assigning the new FreshBus destroys the one before it, closing its bus and then removing its
    // temporary folder. If making the bus fails here, Qt Test does not run the test function that
    // follows.
    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make());
    }

    // An inputs value of -1 marks a scenario without K7 417, for which the inputs are not asked.
    void scenarios_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<int>("inputs");
        QTest::newRow("default") << "default"
                                 << "K7 417 @2, P3 1001 @5" << 0xFF;
        QTest::newRow("empty") << "empty"
                               << "" << -1;
        QTest::newRow("two K7s") << "two-k7"
                                 << "K7 417 @2, K7 418 @3" << 0xFF;
        QTest::newRow("K7 at index 3") << "k7-at-3"
                                       << "P3 1001 @0, RX4 1002 @1, VT8 1003 @3, K7 417 @4" << 0xFF;
        // The devices are those of "default", so only the inputs tell the two apart: unwired, they
        // start at 0 instead of mirroring the outputs.
        QTest::newRow("static inputs") << "static"
                                       << "K7 417 @2, P3 1001 @5" << 0;
    }

    // Soils the bus with an error text, a failure and a log entry before Init, so that an Init
    // which only replaced the devices would fail the checks that follow.
    void scenarios()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, devices);
        QFETCH(int, inputs);
        Bus& bus = fresh_->bus;
        SIM_VERIFY_OK(bus.SetErrorText("left over"));
        // No count is given, so this failure lasts until it is cleared and is certain to be
        // pending when Init runs.
        SIM_VERIFY_OK(bus.Fail(Function::K7GetInput, 3));
        SIM_VERIFY_OK(Answer(bus, Function::ResetRLB).status);

        SIM_VERIFY_OK(bus.Init(scenario.toStdString()));
        QCOMPARE(Describe(bus.Devices().value), devices);
        QCOMPARE(bus.BaudRate().value, 9600);
        QVERIFY(bus.Log().value.empty());
        // Outputs start at 0, so wired inputs start all on; unwired ones at 0.
        if (inputs >= 0)
            QCOMPARE(bus.Inputs(417).value, inputs);
        const std::string shown = bus.Show().value;
        QVERIFY2(shown.find("Injected failures: none") != std::string::npos, shown.c_str());
        QVERIFY2(shown.find("Error text override: none") != std::string::npos, shown.c_str());
    }

    // "busy" names no scenario. Comparing the whole file shows that Init judges the name before it
    // writes anything.
    void unknownScenarioLeavesBusAlone()
    {
        const QByteArray before = fresh_->Bytes();
        const Status status = fresh_->bus.Init("busy");
        QCOMPARE(status.code, ErrBadArgument);
        QVERIFY(status.error.find("busy") != std::string::npos);
        QCOMPARE(fresh_->Bytes(), before);
    }

    // Open alone, with no Init, must make a missing file and fill it with the default scenario,
    // readable and writable by its owner only.
    void createsMissingFileWithDefault()
    {
        const QString path = fresh_->dir.filePath("new-bus");
        Bus bus;
        SIM_VERIFY_OK(bus.Open(path.toStdString()));
        QCOMPARE(Describe(bus.Devices().value), QString("K7 417 @2, P3 1001 @5"));
        struct stat info {};
        QCOMPARE(stat(path.toLocal8Bit().constData(), &info), 0);
        // st_mode also carries the file type, so the mask keeps the permission bits alone.
        QCOMPARE(info.st_mode & 0777, 0600u);
        // The two files are the bus from init() and the new one. A temporary file left behind
        // while making the bus would be a third.
        QCOMPARE(QDir(fresh_->dir.path()).entryList(QDir::Files).size(), 2); // no leftovers
    }

    // The rows follow the order of precedence: RLBSIM_BUS wins even when a runtime folder is set,
    // then comes the runtime folder, then /tmp. The user id in the /tmp name keeps users apart:
    // user 1000 gets /tmp/rlbsim-1000/bus.
    void defaultPath_data()
    {
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QByteArray>("runtime");
        QTest::addColumn<QString>("path");
        const QString uid = QString::number(getuid());
        QTest::newRow("RLBSIM_BUS")
            << QByteArray("/srv/a.bus") << QByteArray("/run/u") << "/srv/a.bus";
        QTest::newRow("a private folder in the runtime folder")
            << QByteArray() << QByteArray("/run/u") << "/run/u/rlbsim/bus";
        QTest::newRow("a private folder in /tmp")
            << QByteArray() << QByteArray() << "/tmp/rlbsim-" + uid + "/bus";
    }

    // Puts the environment back before comparing, because a failing QCOMPARE returns at once and
    // would leave the row's values in place for later tests.
    void defaultPath()
    {
        QFETCH(QByteArray, chosen);
        QFETCH(QByteArray, runtime);
        QFETCH(QString, path);
        const QByteArray kept = qgetenv("RLBSIM_BUS");
        const QByteArray keptRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("RLBSIM_BUS", chosen);
        qputenv("XDG_RUNTIME_DIR", runtime);
        const std::string chosenPath = Bus::DefaultPath();
        qputenv("RLBSIM_BUS", kept);
        qputenv("XDG_RUNTIME_DIR", keptRuntime);
        QCOMPARE(QString::fromStdString(chosenPath), path);
    }

    // Open makes a missing file but not a missing folder. The Bus whose Open failed stays usable
    // as an object: its calls answer ErrBusUnavailable.
    void missingFolderIsNotMade()
    {
        const QString folder = fresh_->dir.filePath("absent");
        Bus bus;
        const Status status = bus.Open((folder + "/bus").toStdString());
        QCOMPARE(status.code, ErrBusUnavailable);
        QVERIFY2(status.error.find(folder.toStdString() + " does not exist") != std::string::npos,
                 status.error.c_str());
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(bus.Devices().status.code, ErrBusUnavailable);
    }

    void damagedFileIsRefusedAndLeftAlone_data() { AddDamagedBusRows(); }

    // Damages the file while fresh_->bus has it open, then looks at it both through that bus and
    // through a newly opened one, since the two come to check the file by different ways.
    void damagedFileIsRefusedAndLeftAlone()
    {
        QFETCH(QByteArray, how);
        QFETCH(QString, reason);
        // The damage is done to a sound file's own bytes, so all the rest stays valid. The "device
        // count" row, for instance, differs from a good bus only in claiming 99 devices.
        const QByteArray damaged = Damaged(fresh_->Bytes(), how);
        QVERIFY(fresh_->Write(damaged));

        // A file found sound is looked at again within a moment, not at every call.
        Result<std::vector<Device>> read;
        // QTRY_COMPARE evaluates its expression again until it matches or time runs out. The
        // assignment inside it keeps the last answer, so the error text checked below belongs to
        // the call that was refused.
        QTRY_COMPARE((read = fresh_->bus.Devices()).status.code, ErrBusUnavailable);
        QVERIFY2(QString::fromStdString(read.status.error).contains(reason),
                 read.status.error.c_str());
        QVERIFY(read.status.error.find(fresh_->path) != std::string::npos);
        Bus other;
        QCOMPARE(other.Open(fresh_->path).code, ErrBusUnavailable);
        // A change is tried on the refused bus as well, so the byte comparison that follows also
        // covers a write that might have slipped through.
        QCOMPARE(other.SetInputs(417, 3).code, ErrBusUnavailable);
        QCOMPARE(fresh_->Bytes(), damaged);

        // Only an explicit Init mends it, and the bus open elsewhere follows.
        SIM_VERIFY_OK(other.Init("two-k7"));
        QCOMPARE(Describe(fresh_->bus.Devices().value), QString("K7 417 @2, K7 418 @3"));
    }

    // A Bus whose file disappears must report it and not make the file again; once another Bus has
    // made a new one, the first must go over to it without being reopened.
    void followsRemovedAndRemadeFile()
    {
        QVERIFY(QFile::remove(QString::fromStdString(fresh_->path)));
        Status gone;
        // An early try may still reach the old bus and plug the device. The next then answers a
        // different code, and the retry goes on until the missing file is noticed.
        QTRY_COMPARE((gone = fresh_->bus.Plug(TypeP5, 7, 7)).code, ErrBusUnavailable);
        QVERIFY2(gone.error.find("is missing") != std::string::npos, gone.error.c_str());
        QVERIFY(!QFileInfo::exists(QString::fromStdString(fresh_->path)));

        Bus maker;
        SIM_VERIFY_OK(maker.Open(fresh_->path));
        SIM_VERIFY_OK(maker.Init("two-k7"));
        // Only "two-k7" has serial 418, so an answer of 3 shows that the old Bus object reads the
        // new file.
        QCOMPARE(fresh_->bus.Address(418).value, 3);
    }

    // Inputs are kept as whole 32-bit words. 0x1FF and -1 would come back as 0xFF if they were cut
    // to a byte.
    void setInputs_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("a byte") << 0x5A;
        QTest::newRow("a word past a byte") << 0x1FF;
        QTest::newRow("negative") << -1;
    }

    // Setting the inputs by hand also cuts the wiring, so they keep the given value instead of
    // mirroring the outputs.
    void setInputs()
    {
        QFETCH(int, value);
        SIM_VERIFY_OK(fresh_->bus.SetInputs(417, value));
        QCOMPARE(fresh_->bus.Inputs(417).value, value);
        QVERIFY(fresh_->bus.Show().value.find(", not wired)") != std::string::npos);
    }

    // A device of the wrong type and a serial not on the bus share the code ErrNoDevice, so only
    // the reason text tells them apart.
    void refusals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("inputs of a P3") << "set inputs 1001" << ErrNoDevice << "is a P3, not a K7";
        QTest::newRow("inputs of no device")
            << "set inputs 999" << ErrNoDevice << "No device with serial 999";
        QTest::newRow("output of a P3") << "output 1001" << ErrNoDevice << "is a P3, not a K7";
        QTest::newRow("address of no device")
            << "address 999" << ErrNoDevice << "No device with serial 999";
        QTest::newRow("factory of no device")
            << "factory 999" << ErrNoDevice << "No device with serial 999";
        QTest::newRow("unknown factory field") << "factory colour" << ErrBadArgument << "colour";
        QTest::newRow("fail for no calls") << "fail 0 calls" << ErrBadArgument << "1 or more";
        QTest::newRow("unplug no device")
            << "unplug 999" << ErrNoDevice << "No device with serial 999";
    }

    void refusals()
    {
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(QString, reason);
        // A data row names its operation as text, and this map turns the name into a call. at()
        // throws on a name that is not in the map, where operator[] would add an empty function.
        const std::map<QString, std::function<Status(Bus&)>> operations{
            {"set inputs 1001", [](Bus& bus) { return bus.SetInputs(1001, 1); }},
            {"set inputs 999", [](Bus& bus) { return bus.SetInputs(999, 1); }},
            {"output 1001", [](Bus& bus) { return bus.Output(1001).status; }},
            {"address 999", [](Bus& bus) { return bus.Address(999).status; }},
            {"factory 999", [](Bus& bus) { return bus.SetFactory(999, "year", 1999); }},
            {"factory colour", [](Bus& bus) { return bus.SetFactory(417, "colour", 1); }},
            {"fail 0 calls", [](Bus& bus) { return bus.Fail(Function::ResetRLB, 4, 0); }},
            {"unplug 999", [](Bus& bus) { return bus.Unplug(999); }},
        };
        // The file must match byte for byte afterwards, so a refused operation may not change a
        // device, a counter or the log.
        const QByteArray before = fresh_->Bytes();
        const Status status = operations.at(operation)(fresh_->bus);
        QCOMPARE(status.code, code);
        QVERIFY2(QString::fromStdString(status.error).contains(reason), status.error.c_str());
        QCOMPARE(fresh_->Bytes(), before);
    }

    // Addresses run from 0 to 14, and the rows try 14, 15 and -1 around the limits. The duplicate
    // serial is plugged at the free address 9, so that the serial alone can be the reason for the
    // refusal.
    void plug_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("code");
        QTest::newRow("free address") << 77 << 14 << Ok;
        QTest::newRow("address held") << 77 << 5 << ErrAddressInUse;
        QTest::newRow("address 15") << 77 << 15 << ErrBadArgument;
        QTest::newRow("address -1") << 77 << -1 << ErrBadArgument;
        QTest::newRow("serial on the bus") << 1001 << 9 << ErrDuplicateSerial;
    }

    // Type 42 has no name of its own, yet the bus accepts it and it is shown as "type 42". A
    // plugged device goes to the end of the list, whatever its address.
    void plug()
    {
        QFETCH(int, serial);
        QFETCH(int, address);
        QFETCH(int, code);
        QCOMPARE(fresh_->bus.Plug(42, serial, address).code, code);
        const QString expected = code == Ok ? QString("K7 417 @2, P3 1001 @5, type 42 77 @14")
                                            : QString("K7 417 @2, P3 1001 @5");
        QCOMPARE(Describe(fresh_->bus.Devices().value), expected);
    }

    // Serial 1002 sits at index 1 of four. Taking it out moves 1003 from index 2 to 1 and 417 from
    // index 3 to 2, while their addresses stay as they were.
    void unplugMovesLaterDevicesUp()
    {
        Bus& bus = fresh_->bus;
        SIM_VERIFY_OK(bus.Init("k7-at-3"));
        SIM_VERIFY_OK(bus.Unplug(1002));
        QCOMPARE(Describe(bus.Devices().value), QString("P3 1001 @0, VT8 1003 @3, K7 417 @4"));
        // Address 1 belonged to the device just unplugged, so this also shows that unplugging
        // frees the address.
        SIM_VERIFY_OK(bus.Plug(TypeK7, 500, 1));
        QCOMPARE(bus.Inputs(500).value, 0xFF); // a new K7 comes wired
    }

    // Sets the five fields one call at a time and reads them back together, so a call that
    // disturbed a neighbouring field would show. 300 does not fit a byte and -7 is negative; both
    // must survive whole.
    void factory()
    {
        Bus& bus = fresh_->bus;
        QCOMPARE(bus.Devices().value[1].factory.version, DefaultFactory.version);
        SIM_VERIFY_OK(bus.SetFactory(1001, "version", 300));
        SIM_VERIFY_OK(bus.SetFactory(1001, "month", 12));
        SIM_VERIFY_OK(bus.SetFactory(1001, "day", 31));
        SIM_VERIFY_OK(bus.SetFactory(1001, "year", 1999));
        SIM_VERIFY_OK(bus.SetFactory(1001, "config", -7));
        const FactoryRecord f = bus.Devices().value[1].factory;
        QCOMPARE(QList<int>({f.version, f.month, f.day, f.year, f.config}),
                 QList<int>({300, 12, 31, 1999, -7}));
        // Device 0 was never touched and must still have its default record.
        QCOMPARE(bus.Devices().value[0].factory.year, DefaultFactory.year);
    }

    void injectedFailureAnswersInsteadOfTheCall_data()
    {
        QTest::addColumn<int>("count"); // 0: until cleared
        QTest::newRow("next two calls") << 2;
        QTest::newRow("until cleared") << 0;
    }

    // The callback counts how often it really ran. With a count of 2 the answers are 9, 9, Ok and
    // it runs once; with no count they are 9, 9, 9 and it does not run until the failure is
    // cleared.
    void injectedFailureAnswersInsteadOfTheCall()
    {
        QFETCH(int, count);
        Bus& bus = fresh_->bus;
        // The row's 0 becomes an absent count, because Fail refuses a count of 0 as a bad
        // argument.
        SIM_VERIFY_OK(bus.Fail(Function::ResetRLB, 9,
                               count > 0 ? std::optional<int32_t>(count) : std::nullopt));
        int acted = 0;
        const auto call = [&] {
            return bus
                .Call(Function::ResetRLB, {},
                      [&](BusImage&) {
                          ++acted;
                          return Ok;
                      })
                .value;
        };
        QCOMPARE(call(), 9);
        QCOMPARE(call(), 9);
        QCOMPARE(call(), count > 0 ? Ok : 9);
        QCOMPARE(acted, count > 0 ? 1 : 0);
        // Code 0 clears the failure. After a count of 2 it is already spent, and clearing it again
        // must do no harm.
        SIM_VERIFY_OK(bus.Fail(Function::ResetRLB, 0));
        QCOMPARE(call(), Ok);
        QVERIFY(bus.Show().value.find("Injected failures: none") != std::string::npos);
    }

    // Both arguments are handed over in each call, but the log keeps as many as the function
    // takes: K7GetInput is given {2, 0} and logged as K7GetInput(2).
    void logKeepsEntriesInOrder()
    {
        Bus& bus = fresh_->bus;
        SIM_VERIFY_OK(Answer(bus, Function::K7SetOutput, {2, 4}).status);
        SIM_VERIFY_OK(Answer(bus, Function::K7GetInput, {2, 0}).status);
        SIM_VERIFY_OK(Answer(bus, Function::K7SetOutput, {2, 250}).status);
        const std::vector<LogEntry> log = bus.Log().value;
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(log[0].Text(), std::string("K7SetOutput(2, 4) = 0"));
        QCOMPARE(log[1].Text(), std::string("K7GetInput(2) = 0"));
        QCOMPARE(log[1].args, std::vector<int32_t>({2}));
        // Calls may fall in the same millisecond, so the times may be equal but must not go
        // backwards.
        QVERIFY(log[0].timeMs <= log[2].timeMs && log[2].timeMs <= NowMs());

        // Filtering keeps the order of the calls, so the second write found is the third call
        // made.
        const std::vector<LogEntry> writes = bus.Log(Function::K7SetOutput).value;
        QCOMPARE(writes.size(), size_t(2));
        QCOMPARE(writes[1].args, std::vector<int32_t>({2, 250}));
        SIM_VERIFY_OK(bus.ClearLog());
        QVERIFY(bus.Log().value.empty());
    }

    // The log holds LogCapacity entries and drops the oldest to make room. Six calls too many,
    // with rates counted from 0, push out rates 0 to 5, so the log starts at 6 and ends at the
    // last rate sent.
    void logKeepsTheLatestCalls()
    {
        Bus& bus = fresh_->bus;
        const int32_t calls = LogCapacity + 6;
        for (int32_t rate = 0; rate < calls; ++rate)
            SIM_VERIFY_OK(Answer(bus, Function::SetBaudRate, {rate, 0}).status);
        const std::vector<LogEntry> log = bus.Log().value;
        QCOMPARE(log.size(), size_t(LogCapacity));
        QCOMPARE(log.front().args[0], 6);
        QCOMPARE(log.back().args[0], calls - 1);
    }

    // Gives each part of the bus something to show. 0x1FF is 511, which has no eight-line pattern
    // and is called "not a byte"; outputs of raw 0 show as eight ones, because a 0 bit means ON.
    void showTellsTheWholeBus()
    {
        Bus& bus = fresh_->bus;
        SIM_VERIFY_OK(bus.SetInputs(417, 0x1FF));
        SIM_VERIFY_OK(bus.Fail(Function::K7GetInput, 7, 3));
        SIM_VERIFY_OK(bus.Fail(Function::ResetRLB, 5));
        SIM_VERIFY_OK(bus.SetErrorText("Bus jammed"));
        const QString shown = QString::fromStdString(bus.Show().value);
        for (const char* line :
             {"Bus file: ", "Baud rate: 9600", "index 0: K7 serial 417 at address 2",
              "index 1: P3 serial 1001 at address 5", "inputs  (not a byte)  (raw 511, not wired)",
              "outputs 11111111  (1 = ON, raw 0)", "motors  1 off, 2 off  (raw 0)",
              "K7GetInput answers 7 for the next 3 calls", "ResetRLB answers 5 until cleared",
              "Error text override: \"Bus jammed\""})
            QVERIFY2(shown.contains(line), qPrintable(line + QString(" missing from:\n") + shown));
    }

    // Lines in the order people count them, as every K7 program prints them.
    void showCountsLinesFromOne()
    {
        Bus& bus = fresh_->bus;
        SIM_VERIFY_OK(bus.Init("static"));
        SIM_VERIFY_OK(bus.SetInputs(417, 5));
        SIM_VERIFY_OK(bus.Call(Function::K7SetOutput, {2, 0x04},
                               [](BusImage& image) {
                                   DeviceRecord* k7 = FindBySerial(image, 417);
                                   k7->output = 0x04;
                                   k7->motors = 0x6F;
                                   return Ok;
                               })
                          .status);
        const QString shown = QString::fromStdString(bus.Show().value);
        for (const char* line :
             {"inputs  10100000  (raw 5, not wired)", "outputs 11011111  (1 = ON, raw 4)",
              "motors  1 reverse, 2 forward  (raw 111)"})
            QVERIFY2(shown.contains(line), qPrintable(line + QString(" missing from:\n") + shown));
    }

private:
    std::unique_ptr<FreshBus> fresh_;
};

// The guiless main starts no graphical application, so the test runs without a display. The moc
// file must be included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
