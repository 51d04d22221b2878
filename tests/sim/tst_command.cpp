// The built rlbsim command, run as people and scripts run it, on a bus that
// the back door sets up and checks.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "FreshBus.h"
#include "HeldLock.h"
#include "SimDriver.h"

using namespace rlbsim;

namespace {

// What one run of the command left behind. An exitCode of -1 stands for a run that did not start,
// did not end in time or crashed, so it matches none of the codes 0, 1 and 2 that the tests
// expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Lists serial and address in bus order and leaves the type out; tests that care about the type
// check it on the device itself.
QString Describe(const std::vector<Device>& devices)
{
    QStringList parts;
    for (const Device& d : devices)
        parts << QString("%1 @%2").arg(d.serial).arg(d.address);
    return parts.join(", ");
}

} // namespace

// Each test runs the command as a process of its own and checks the effect from this one, through
// fresh_->bus or the driver. What joins them is the bus file, whose path the command gets in
// RLBSIM_BUS.
class TestCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without the command every run below would only time out.
        QVERIFY2(QFileInfo(RLBSIM_COMMAND).isExecutable(), "rlbsim is not built: " RLBSIM_COMMAND);
        std::string error;
        // The library is loaded once for all tests; init() then connects it to each new bus.
        driver_ = LoadSimDriver(error);
        QVERIFY2(driver_, error.c_str());
    }

    // The order matters: Make puts the new file's path in RLBSIM_BUS, and only then can
    // InitializeRLB find that bus instead of the previous test's.
    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make());
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
    }

    // Help that was asked for goes to standard output with code 0. Running the command with no
    // arguments is a usage error, so the same kind of text goes to standard error with code 2.
    void help()
    {
        const Run all = Rlbsim({"--help"});
        QCOMPARE(all.exitCode, 0);
        for (const char* verb : {"init", "show", "set-inputs", "plug", "unplug", "fail",
                                 "error-text", "factory", "get", "log"})
            QVERIFY2(all.out.contains(QString("rlbsim %1").arg(verb)), verb);

        const Run bare = Rlbsim({});
        QCOMPARE(bare.exitCode, 2);
        QVERIFY(bare.err.startsWith("Usage: rlbsim"));
    }

    // The factory row puts --help after a serial and gives no field to set: help must win over
    // both the arguments already read and the check of their number.
    void verbHelp_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("init") << QStringList{"init", "--help"};
        QTest::newRow("factory after arguments") << QStringList{"factory", "417", "--help"};
        QTest::newRow("log") << QStringList{"log", "--help"};
        QTest::newRow("get") << QStringList{"get", "--help"};
    }

    void verbHelp()
    {
        QFETCH(QStringList, args);
        // Asking a verb for help must not carry it out; "init --help" in particular would
        // otherwise rewrite the bus.
        const QByteArray before = fresh_->Bytes();
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("Usage: rlbsim " + args[0]), qPrintable(run.out));
        QCOMPARE(fresh_->Bytes(), before);
    }

    // These command lines are wrong in themselves and end with code 2. Well-formed requests that
    // the bus turns down end with code 1 and have their rows in refusals_data.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{"jump"} << "unknown command \"jump\"";
        QTest::newRow("too few arguments") << QStringList{"set-inputs", "417"} << "wrong number";
        QTest::newRow("too many arguments") << QStringList{"unplug", "1", "2"} << "wrong number";
        QTest::newRow("value not a number")
            << QStringList{"set-inputs", "417", "lots"} << "VALUE must be a 32-bit number";
        // 0x100000000 is 2 to the power of 32, one more than the largest value a 32-bit word can
        // hold.
        QTest::newRow("value too big for a word")
            << QStringList{"set-inputs", "417", "0x100000000"} << "VALUE must be";
        QTest::newRow("unknown scenario") << QStringList{"init", "busy"} << "unknown scenario";
        QTest::newRow("unknown function")
            << QStringList{"fail", "K7Jump", "3"} << "unknown function \"K7Jump\"";
        QTest::newRow("fail for no calls")
            << QStringList{"fail", "ResetRLB", "3", "0"} << "1 or more";
        QTest::newRow("unknown device type")
            << QStringList{"plug", "Z9", "5", "5"} << "TYPE must be";
        // A valid year=2020 stands before the bad key. As the test compares the whole file, it
        // also shows that the fields are not applied one by one until an error turns up.
        QTest::newRow("unknown factory key")
            << QStringList{"factory", "417", "year=2020", "colour=3"} << "\"colour=3\"";
        QTest::newRow("get what") << QStringList{"get", "temperature", "417"} << "get what?";
        QTest::newRow("get baud with a serial") << QStringList{"get", "baud", "417"} << "no SERIAL";
        QTest::newRow("log of an unknown function") << QStringList{"log", "Jump"} << "\"Jump\"";
        QTest::newRow("log clear with a function")
            << QStringList{"log", "K7GetInput", "--clear"} << "--clear empties";
        QTest::newRow("hold for no number") << QStringList{"hold", "soon"} << "SECONDS must be";
        // One byte more than the 511 that errorTextAsWritten_data expects to be accepted, so the
        // two rows hold the limit from both sides.
        QTest::newRow("error text past the driver's buffer")
            << QStringList{"error-text", QString(512, 'x')}
            << "TEXT is 512 bytes; the driver's error text holds at most 511";
        // The argument carries an escape sequence and a carriage return, which could act on the
        // terminal if they were echoed raw. The message must spell them out as \x1B and \x0D.
        QTest::newRow("control characters echoed escaped")
            << QStringList{"plug", "K7\x1b[2J\r", "5", "5"} << "not \"K7\\x1B[2J\\x0D\"";
        QTest::newRow("a control character in a command name")
            << QStringList{"sh\x07ow"} << "unknown command \"sh\\x07ow\"";
    }

    // A usage error must leave standard output empty, so that a script reading it gets no stray
    // text, and must leave the bus file as it was.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QByteArray before = fresh_->Bytes();
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Matches the control characters from 0x00 to 0x1F and 0x7F, except 0x0A, because the
        // message itself ends its lines with newlines.
        QVERIFY2(!run.err.contains(QRegularExpression("[\\x00-\\x09\\x0B-\\x1F\\x7F]")),
                 qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QCOMPARE(fresh_->Bytes(), before);
    }

    // What follows "--" is taken as written, and the longest text the
    // driver can hand out whole is taken.
    void errorTextAsWritten_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        // Without the "--" in front, --help would be taken as the option and print help instead of
        // setting the text.
        QTest::newRow("an option's name after --")
            << QStringList{"error-text", "--", "--help"} << "--help";
        QTest::newRow("511 bytes")
            << QStringList{"error-text", QString(511, 'y')} << QString(511, 'y');
    }

    void errorTextAsWritten()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString());
        // The text set by the command only shows after a driver call fails. The default bus has
        // nothing at address 9, so this call is sure to fail, and the driver must then hand out
        // the set text.
        QCOMPARE(driver_->K7SetOutput(9, 1), ErrNoDevice);
        QCOMPARE(LastErrorText(*driver_), text);
    }

    // Each of these is well formed, but the device or address it names does not allow it. They end
    // with code 1, where a usage error ends with 2.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("inputs of a P3")
            << QStringList{"set-inputs", "1001", "3"} << "Device 1001 is a P3, not a K7";
        QTest::newRow("unplug an unknown serial")
            << QStringList{"unplug", "55"} << "No device with serial 55";
        QTest::newRow("plug at a held address")
            << QStringList{"plug", "K7", "55", "2"} << "Address 2 is held by device 417";
        // Addresses end at 14. The command takes 15 as a number, so this counts as a refusal and
        // not as a usage error.
        QTest::newRow("plug at address 15")
            << QStringList{"plug", "K7", "55", "15"} << "outside 0 to 14";
        QTest::newRow("output of a P3") << QStringList{"get", "output", "1001"} << "not a K7";
        QTest::newRow("factory of an unknown serial")
            << QStringList{"factory", "55", "day=1"} << "No device with serial 55";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QByteArray before = fresh_->Bytes();
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        // A refused command may not leave half a change behind, so the file must still have the
        // same bytes.
        QCOMPARE(fresh_->Bytes(), before);
    }

    void initWritesScenario_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("devices");
        QTest::newRow("no scenario is default") << QStringList{"init"} << "417 @2, 1001 @5";
        QTest::newRow("empty") << QStringList{"init", "empty"} << "";
        QTest::newRow("two K7s") << QStringList{"init", "two-k7"} << "417 @2, 418 @3";
        QTest::newRow("K7 at index 3")
            << QStringList{"init", "k7-at-3"} << "1001 @0, 1002 @1, 1003 @3, 417 @4";
    }

    void initWritesScenario()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, devices);
        // The extra device makes the bus differ from every scenario. Without it the "default" rows
        // would pass even if init did nothing, because the bus already starts out that way.
        SIM_VERIFY_OK(fresh_->bus.Plug(TypeP5, 77, 9));
        QCOMPARE(Rlbsim(args).exitCode, 0);
        QCOMPARE(Describe(fresh_->bus.Devices().value), devices);
    }

    // The command must print exactly what Show returns in this process. The two can be compared
    // because neither way of showing the bus changes it or adds to its log.
    void show()
    {
        SIM_VERIFY_OK(fresh_->bus.Init("k7-at-3"));
        const Run run = Rlbsim({"show"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString::fromStdString(fresh_->bus.Show().value));
        QVERIFY(run.out.contains("index 3: K7 serial 417 at address 4"));
    }

    // Checks each change through the bus this process already has open, without opening it again,
    // so changes made by another process must be visible at once.
    void changesReachTheBus()
    {
        Bus& bus = fresh_->bus;
        QCOMPARE(Rlbsim({"set-inputs", "417", "0x1FF"}).exitCode, 0);
        QCOMPARE(bus.Inputs(417).value, 0x1FF);
        // A value with a leading minus must be read as a number and not as an option.
        QCOMPARE(Rlbsim({"set-inputs", "417", "-2"}).exitCode, 0);
        QCOMPARE(bus.Inputs(417).value, -2);
        // The type may be given as a name in small letters or, as in the next line, as a plain
        // number, even one that has no name here.
        QCOMPARE(Rlbsim({"plug", "vt8", "60", "14"}).exitCode, 0);
        QCOMPARE(Rlbsim({"plug", "9", "61", "0"}).exitCode, 0);
        QCOMPARE(Rlbsim({"unplug", "1001"}).exitCode, 0);
        // New devices go to the end and 1001 leaves index 1, so 60 ends up at index 1 and 61 at
        // index 2. The checks below rely on those positions.
        QCOMPARE(Describe(bus.Devices().value), QString("417 @2, 60 @14, 61 @0"));
        QCOMPARE(bus.Devices().value[2].type, 9);
        QCOMPARE(
            Rlbsim({"factory", "60", "version=300", "month=12", "day=31", "year=1999", "config=7"})
                .exitCode,
            0);
        const FactoryRecord f = bus.Devices().value[1].factory;
        QCOMPARE(QList<int>({f.version, f.month, f.day, f.year, f.config}),
                 QList<int>({300, 12, 31, 1999, 7}));
    }

    // Sets two failures and an error text, then clears them all, reading both states back with
    // show. The first failure still has both its calls left when shown, because showing the bus is
    // not a driver call and uses none up.
    void failAndErrorText()
    {
        QCOMPARE(Rlbsim({"fail", "K7GetInput", "7", "2"}).exitCode, 0);
        QCOMPARE(Rlbsim({"fail", "ResetRLB", "-4"}).exitCode, 0);
        QCOMPARE(Rlbsim({"error-text", "Bus jammed"}).exitCode, 0);
        const QString shown = Rlbsim({"show"}).out;
        QVERIFY2(shown.contains("K7GetInput answers 7 for the next 2 calls"), qPrintable(shown));
        QVERIFY2(shown.contains("ResetRLB answers -4 until cleared"), qPrintable(shown));
        QVERIFY2(shown.contains("Error text override: \"Bus jammed\""), qPrintable(shown));

        // Code 0 clears the failure of the named function only, so each function needs a command
        // of its own.
        QCOMPARE(Rlbsim({"fail", "K7GetInput", "0"}).exitCode, 0);
        QCOMPARE(Rlbsim({"fail", "ResetRLB", "0"}).exitCode, 0);
        QCOMPARE(Rlbsim({"error-text", ""}).exitCode, 0);
        const QString cleared = Rlbsim({"show"}).out;
        QVERIFY2(cleared.contains("Injected failures: none"), qPrintable(cleared));
        QVERIFY2(cleared.contains("Error text override: none"), qPrintable(cleared));
    }

    // The values are those WriteThroughDriverCalls leaves behind. The wired inputs are the
    // complement of the outputs: 165 is 0xA5, its complement within a byte is 0x5A, and that
    // prints as 90.
    void getPrintsOneNumber_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::newRow("output") << QStringList{"get", "output", "417"} << "165\n";
        QTest::newRow("motors") << QStringList{"get", "motors", "417"} << "35\n";
        QTest::newRow("wired inputs") << QStringList{"get", "inputs", "417"} << "90\n";
        QTest::newRow("address of the P3") << QStringList{"get", "address", "1001"} << "5\n";
        QTest::newRow("baud") << QStringList{"get", "baud"} << "57600\n";
    }

    // The driver in this process writes and the command in another reads. The output must be the
    // bare number and a newline, with nothing on standard error, so that scripts can use it as it
    // is.
    void getPrintsOneNumber()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        WriteThroughDriverCalls();
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString());
    }

    // A refused call is logged like any other, with the code it answered: the write to the empty
    // address 9 ends in "= 3". A function that was not called gives no lines, and that is no
    // error.
    void log_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");
        QTest::newRow("all calls")
            << QStringList{"log"}
            << "K7SetOutput(2, 165) = 0\nK7SetMotors(2, 35) = 0\nSetBaudRate(57600) = 0\n"
               "K7SetOutput(9, 1) = 3\n";
        QTest::newRow("one function") << QStringList{"log", "K7SetOutput"}
                                      << "K7SetOutput(2, 165) = 0\nK7SetOutput(9, 1) = 3\n";
        QTest::newRow("a function not called") << QStringList{"log", "ResetRLB"} << "";
    }

    void log()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        WriteThroughDriverCalls();
        const Run run = Rlbsim(args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
    }

    // Takes the entries from this process as the reference and expects one line for each, its time
    // in front of its text. Running the log command adds no entry, or the counts would differ.
    void logTimesAndClear()
    {
        WriteThroughDriverCalls();
        const std::vector<LogEntry> entries = fresh_->bus.Log().value;
        // The output ends with a newline, which would give one empty piece more than there are
        // entries, so empty pieces are skipped.
        const QStringList lines = Rlbsim({"log", "--times"}).out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(entries.size()));
        for (int i = 0; i < lines.size(); ++i) {
            const auto& entry = entries[static_cast<size_t>(i)];
            QCOMPARE(lines[i],
                     QString("%1 %2").arg(entry.timeMs).arg(QString::fromStdString(entry.Text())));
        }
        // Clearing is checked both through the command and through the bus open here.
        QCOMPARE(Rlbsim({"log", "--clear"}).exitCode, 0);
        QCOMPARE(Rlbsim({"log"}).out, QString());
        QVERIFY(fresh_->bus.Log().value.empty());
    }

    // The same rows as in the bus's own test, so the command must pass on the reason the bus
    // gives.
    void damagedBusFile_data() { AddDamagedBusRows(); }

    // Tries a verb that reads, one that changes a device and one that clears the log. Each must
    // fail with the reason and the path, and the file must still hold its damaged bytes after all
    // three.
    void damagedBusFile()
    {
        QFETCH(QByteArray, how);
        QFETCH(QString, reason);
        const QByteArray damaged = Damaged(fresh_->Bytes(), how);
        QVERIFY(fresh_->Write(damaged));
        for (const QStringList& args : {QStringList{"show"}, QStringList{"set-inputs", "417", "1"},
                                        QStringList{"log", "--clear"}}) {
            const Run run = Rlbsim(args);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(reason) &&
                         run.err.contains(QString::fromStdString(fresh_->path)),
                     qPrintable(run.err));
            QCOMPARE(run.out, QString());
        }
        QCOMPARE(fresh_->Bytes(), damaged);

        // Init is the way to get a sound bus back. The result is read through the bus that was
        // opened before the damage, so it must pick up the repaired file.
        QCOMPARE(Rlbsim({"init", "two-k7"}).exitCode, 0);
        QCOMPARE(Describe(fresh_->bus.Devices().value), QString("417 @2, 418 @3"));
    }

    // The named file does not exist yet. Even a verb that only reads makes it, with the default
    // scenario, where K7 417 is at address 2, and with access for its owner alone.
    void firstUseMakesPrivateDefaultBus()
    {
        const QString path = fresh_->dir.filePath("first");
        const Run run = Rlbsim({"get", "address", "417"}, path);
        QCOMPARE(run.out, QString("2\n"));
        struct stat info {};
        QCOMPARE(stat(path.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    // The bus file may be made but not the folder around it, and init is no exception.
    void missingFolder()
    {
        const QString folder = fresh_->dir.filePath("absent");
        for (const QStringList& args : {QStringList{"show"}, QStringList{"init"}}) {
            const Run run = Rlbsim(args, folder + "/bus");
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(folder + " does not exist"), qPrintable(run.err));
        }
        QVERIFY(!QFileInfo::exists(folder));
    }

    // `rlbsim init` through a link replaces the link with a new bus; the file
    // it pointed to keeps every byte, and the other verbs refuse the link.
    void initReplacesALinkNotItsTarget_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("a link to a file of ours") << true;
        QTest::newRow("a dangling link") << false;
    }

    // Shows first that a link is refused by a verb that reads, then that init puts a regular file
    // in the link's place without writing through it.
    void initReplacesALinkNotItsTarget()
    {
        QFETCH(bool, targetExists);
        const QString victim = fresh_->dir.filePath("victim.txt");
        const QString link = fresh_->dir.filePath("link.bus");
        const QByteArray precious = "a file of ours\n";
        QFile file(victim);
        // In the dangling row the target is never made; the link is created all the same, because
        // a symbolic link need not point to anything.
        if (targetExists)
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(precious) == precious.size());
        file.close();
        QVERIFY(QFile::link(victim, link));

        const Run show = Rlbsim({"show"}, link);
        QCOMPARE(show.exitCode, 1);
        QVERIFY2(show.err.contains(link + " is a symbolic link"), qPrintable(show.err));
        // The refusal must not suggest running init, because that would replace the link.
        QVERIFY2(!show.err.contains("rlbsim init"), qPrintable(show.err));

        QCOMPARE(Rlbsim({"init", "two-k7"}, link).exitCode, 0);
        // For the dangling link this checks that init did not create the missing target by
        // following the link.
        QCOMPARE(QFileInfo::exists(victim), targetExists);
        if (targetExists) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), precious);
        }
        // isSymLink looks at the link itself and does not follow it, so this tells a replaced link
        // from one that now leads to a sound bus.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(Rlbsim({"get", "address", "418"}, link).out, QString("3\n"));
        struct stat info {};
        QCOMPARE(stat(link.toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    // Without RLBSIM_BUS the bus lives in a folder of the user's own, made
    // 0700 on first use and refused when anyone else could reach into it.
    void defaultFolder_data()
    {
        QTest::addColumn<QString>("folder"); // what is at $XDG_RUNTIME_DIR/rlbsim beforehand
        QTest::addColumn<QString>("refusal");
        QTest::newRow("none yet") << ""
                                  << "";
        QTest::newRow("open to others") << "mode 0777"
                                        << "can be entered by other users (mode 0777)";
        QTest::newRow("writable by the group") << "mode 0770"
                                               << "can be entered by other users (mode 0770)";
        QTest::newRow("a link to a folder") << "link"
                                            << "is not a folder";
        QTest::newRow("another user's") << "owner"
                                        << "belongs to user 65534";
    }

    // Prepares the folder the row describes, runs the command with only XDG_RUNTIME_DIR to go by,
    // then checks that a refused folder received no bus and that a newly made one is private.
    void defaultFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, refusal);
        const QString runtime = fresh_->dir.filePath("runtime");
        const QString place = runtime + "/rlbsim";
        const QByteArray place8 = place.toLocal8Bit();
        QVERIFY(QDir().mkpath(runtime));
        if (folder.startsWith("mode")) {
            QVERIFY(QDir().mkdir(place));
            // The mode follows the five characters of "mode " and is read as octal, so "mode 0770"
            // gives 0770. It is set with chmod because the process's umask would take bits away
            // from a mode given to mkdir.
            QCOMPARE(chmod(place8.constData(), folder.mid(5).toUInt(nullptr, 8)), 0);
        } else if (folder == "link") {
            // The folder behind the link is itself private to the user, so that being a link is
            // the only ground left for refusing it.
            QVERIFY(QDir().mkdir(runtime + "/elsewhere",
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(QFile::link(runtime + "/elsewhere", place));
        } else if (folder == "owner") {
            // Giving a folder to another user needs root, so the row is skipped for anyone else
            // instead of failing.
            if (geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QVERIFY(QDir().mkdir(place, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QCOMPARE(chown(place8.constData(), 65534, 65534), 0);
        }

        // Init is tried too, since it may replace a bus file but must not get past the check of
        // the folder. Where no folder exists yet, the first command makes it and the second finds
        // it there.
        for (const QStringList& args :
             {QStringList{"get", "address", "417"}, QStringList{"init"}}) {
            const Run run = Rlbsim(args, {}, runtime);
            if (refusal.isEmpty()) {
                QCOMPARE(run.exitCode, 0);
                continue;
            }
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("Bus folder " + place + " " + refusal), qPrintable(run.err));
        }
        QCOMPARE(QFileInfo::exists(place + "/bus"), refusal.isEmpty());
        // Nothing may have been written through the link into the folder it leads to. In the other
        // rows that folder does not exist, so the check holds there too.
        QCOMPARE(QFileInfo::exists(runtime + "/elsewhere/bus"), false);
        if (!refusal.isEmpty())
            return;
        struct stat info {};
        // lstat does not follow links, so the mode checked is that of what stands at this very
        // path.
        QCOMPARE(lstat(place8.constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(stat((place + "/bus").toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    // Every verb tried must give up with an error while another process has the lock. One that
    // waited without limit would run into the ten seconds of Rlbsim and give -1 instead of 1, as
    // the holder keeps the lock for up to thirty.
    void heldLock()
    {
        HeldLock held(QString::fromStdString(fresh_->path));
        // Starting the holder is not enough: a command run before it has the lock could get in
        // first and succeed.
        QTRY_VERIFY(held.Taken());
        const QByteArray before = fresh_->Bytes();
        for (const QStringList& args :
             {QStringList{"show"}, QStringList{"init"}, QStringList{"hold", "1"}}) {
            const Run run = Rlbsim(args);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("is locked by another process"), qPrintable(run.err));
        }
        QCOMPARE(fresh_->Bytes(), before);
        // A holder killed while it held the bus leaves no lock behind.
        held.Release();
        // Release returns only after the killed holder has ended, so this command cannot meet the
        // lock of a process still on its way out.
        QCOMPARE(Rlbsim({"show"}).exitCode, 0);
        QCOMPARE(Rlbsim({"hold", "0"}).exitCode, 0);
    }

private:
    // `runtime`, when given, stands for $XDG_RUNTIME_DIR with RLBSIM_BUS unset.
    Run Rlbsim(const QStringList& args, const QString& busPath = {}, const QString& runtime = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Unless told otherwise the command works on the current test's bus. A busPath puts
        // another file in its place for this run only, without touching this process's
        // environment.
        environment.insert("RLBSIM_BUS",
                           busPath.isEmpty() ? QString::fromStdString(fresh_->path) : busPath);
        if (!runtime.isEmpty()) {
            // RLBSIM_BUS takes precedence over the runtime folder, so it has to be removed and not
            // just left alone, or the default folder would never be used.
            environment.remove("RLBSIM_BUS");
            environment.insert("XDG_RUNTIME_DIR", runtime);
        }
        process.setProcessEnvironment(environment);
        process.start(RLBSIM_COMMAND, args);
        Run run;
        // Also false when the program could not be started. The run then keeps its -1 and empty
        // texts, and a process still running is killed when the QProcess goes out of scope.
        if (!process.waitForFinished(10000))
            return run;
        // After a crash the process's exit code says nothing about how the command judged its
        // work, so it is replaced by -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // What a program would have done on the bus: three writes and a refused one.
    void WriteThroughDriverCalls()
    {
        // The InitializeRLB call made in init() is in the log as well. Clearing it first leaves
        // exactly the four calls below, which the log rows list line by line.
        SIM_VERIFY_OK(fresh_->bus.ClearLog());
        QCOMPARE(driver_->K7SetOutput(2, 165), Ok);
        QCOMPARE(driver_->K7SetMotors(2, 35), Ok);
        // Differs from the 9600 a new bus starts with, so reading 57600 back shows that the write
        // arrived.
        QCOMPARE(driver_->SetBaudRate(57600), Ok);
        QCOMPARE(driver_->K7SetOutput(9, 1), ErrNoDevice);
    }

    // Kept for the whole run, while fresh_ is replaced before each test. Being declared first, it
    // is destroyed last, after the final bus and its folder are gone.
    std::unique_ptr<RlbDriver> driver_;
    std::unique_ptr<FreshBus> fresh_;
};

QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
