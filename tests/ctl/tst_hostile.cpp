// k7ctl where things go wrong around it: output that cannot be written, a
// reader that goes away, standard input closed or unreadable, lines too long
// for a command, escape sequences in arguments, stop signals in a pulse, and
// a driver host named by a relative path.
#include <QtTest>

#include <csignal>

#include "CtlBus.h"
#include "Deadline.h"

namespace {

const QString Ctl = QStringLiteral(K7CTL_PROGRAM);

// k7ctl run by bash, for what only a shell sets up: a closed descriptor, a pipeline.
CtlRun Bash(CtlBus& bus, const QString& script, int waitMs)
{
    QProcess p;
    p.setProcessEnvironment(bus.env());
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, Ctl});
    CtlRun r;
    if (!p.waitForStarted(CtlBus::FinishMs))
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(waitMs)) {
        // The pipeline's processes are children of bash: end the whole group.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestK7ctlHostile : public QObject {
    Q_OBJECT
private slots:
    void outputLost_data();
    void outputLost();
    void outputClosed();
    void readerGone();
    void unreadableInput_data();
    void unreadableInput();
    void longLine();
    void escapesShown_data();
    void escapesShown();
    void pulseStopped_data();
    void pulseStopped();
    void relativeHost();
};

// Output that never arrived is a failure with one line saying so.
void TestK7ctlHostile::outputLost_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("inputs") << QStringList{"inputs"};
    QTest::newRow("--json list") << QStringList{"--json", "list"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("watch") << QStringList{"watch", "--count", "1"};
}

void TestK7ctlHostile::outputLost()
{
    QFETCH(QStringList, args);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QProcess p;
    p.setProcessEnvironment(bus.env());
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(Ctl, args);
    QVERIFY(p.waitForFinished(k7test::Deadline(10000)));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 4);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("k7ctl: cannot write standard output: No space left on device\n"));
}

// Started with standard output closed, k7ctl's output is lost just the same.
void TestK7ctlHostile::outputClosed()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const QByteArray before = bus.Sim({"show"}).out.join('\n').toUtf8();
    const CtlRun run = Bash(bus, QStringLiteral("exec \"$0\" list >&-"), k7test::Deadline(10000));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(run.err, QStringLiteral("k7ctl: cannot write standard output: Bad file descriptor\n"));
    QCOMPARE(bus.Sim({"show"}).out.join('\n').toUtf8(), before);
}

// A reader that has all it wants ends the shell quietly, as SIGPIPE would.
void TestK7ctlHostile::readerGone()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run =
        Bash(bus,
             QStringLiteral("yes inputs | timeout 20 \"$0\" shell | head -n 1 >/dev/null;"
                            " echo \"${PIPESTATUS[1]}\""),
             k7test::Deadline(30000));
    QVERIFY(run.finished);
    QCOMPARE(run.out, QStringList{QString::number(128 + SIGPIPE)});
    QCOMPARE(run.err, QString());
    QCOMPARE(bus.Log().last(), QStringLiteral("CloseRLB() = 0"));
}

// The shell with nothing to read ends at once with a reason.
void TestK7ctlHostile::unreadableInput_data()
{
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed") << "<&-"
                            << "standard input is closed";
    QTest::newRow("a directory") << "</"
                                 << "cannot read standard input: Is a directory";
    QTest::newRow("open for writing only") << "0>/dev/null"
                                           << "cannot read standard input: Bad file descriptor";
}

void TestK7ctlHostile::unreadableInput()
{
    QFETCH(QString, redirect);
    QFETCH(QString, reason);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = Bash(bus, "exec \"$0\" shell " + redirect, k7test::Deadline(5000));
    QVERIFY2(run.finished, "the shell did not end");
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("k7ctl: " + reason), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

// A line far beyond any command is refused in one short answer, and the
// next line is served.
void TestK7ctlHostile::longLine()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const QByteArray input = QByteArray(32 << 20, 'x') + "\ninputs\n" + QByteArray(5000, 'y');
    const CtlRun run = bus.Ctl({"shell"}, input);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"ok outputs 11111111 motors off off",
                                   "error: line longer than 4096 bytes, not read", "ok 00000000",
                                   "error: line longer than 4096 bytes, not read"}));
}

// Control characters from an argument or a shell line never reach the
// terminal raw.
void TestK7ctlHostile::escapesShown_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("shown");
    QTest::newRow("command line, to stderr")
        << QStringList{"outputs", "\x1b[2J\x07"} << QByteArray() << R"(STATE: "\x1b[2J\x07")";
    QTest::newRow("shell line, to stdout")
        << QStringList{"shell"} << QByteArray("outputs \x1b]0;owned\x07\n")
        << R"("\x1b]0;owned\x07")";
    QTest::newRow("C1 control in a shell line") << QStringList{"shell"}
                                                << QByteArray("bogus\xc2\x9b"
                                                              "31m\n")
                                                << R"("bogus\xc2\x9b31m")";
}

void TestK7ctlHostile::escapesShown()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, shown);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = bus.Ctl(args, input);
    QVERIFY(run.finished);
    const QString all = run.out.join('\n') + run.err;
    QVERIFY2(all.contains(shown), qPrintable(all));
    for (const QChar c : all)
        QVERIFY2(c == '\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7F &&
                               (c.unicode() < 0x80 || c.unicode() >= 0xA0)),
                 qPrintable(QString("a raw control U+%1").arg(c.unicode(), 4, 16, QChar('0'))));
}

// A stop signal in a pulse puts the output back, says so and fails with
// the signal's status; the bus is closed.
void TestK7ctlHostile::pulseStopped_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP") << QStringList{"pulse", "3", "--ms", "60000"} << QByteArray() << SIGHUP;
    QTest::newRow("SIGINT") << QStringList{"pulse", "3", "--ms", "60000"} << QByteArray() << SIGINT;
    QTest::newRow("SIGTERM") << QStringList{"pulse", "3", "--ms", "60000"} << QByteArray()
                             << SIGTERM;
    QTest::newRow("SIGHUP, pulse in the shell")
        << QStringList{"shell"} << QByteArray("pulse 3 --ms 60000\n") << SIGHUP;
}

void TestK7ctlHostile::pulseStopped()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, signal);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QProcess ctl;
    bus.Start(ctl, args);
    QVERIFY(ctl.waitForStarted());
    ctl.write(input); // the shell's input stays open
    QTRY_VERIFY_WITH_TIMEOUT(bus.Log({"K7SetOutput"}).contains("K7SetOutput(2, 4) = 0"),
                             CtlBus::FinishMs);
    ::kill(static_cast<pid_t>(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(CtlBus::FinishMs));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 128 + signal);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    QVERIFY2(err.startsWith("k7ctl: pulse stopped by SIG"), qPrintable(err));
    QCOMPARE(bus.Sim({"get", "output", "417"}).out, QStringList{"0"});
    QCOMPARE(bus.Log().last(), QStringLiteral("CloseRLB() = 0"));
}

// A driver host named without a path would be run from the working
// directory, which may be anyone's: refused, and nothing there runs.
void TestK7ctlHostile::relativeHost()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir here;
    QFile planted(here.filePath(QStringLiteral("rlbhost")));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\nexit 1\n");
    planted.close();
    QVERIFY(planted.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    bus.env().insert(QStringLiteral("RLB_DRIVER_HOST"), QStringLiteral("rlbhost"));
    QProcess p;
    p.setProcessEnvironment(bus.env());
    p.setWorkingDirectory(here.path());
    p.start(Ctl, {"inputs"});
    QVERIFY(p.waitForFinished(CtlBus::FinishMs));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("RLB_DRIVER_HOST must name the driver host by an absolute path"),
             qPrintable(err));
    QVERIFY(!QFile::exists(here.filePath(QStringLiteral("ran"))));
}

QTEST_GUILESS_MAIN(TestK7ctlHostile)
#include "tst_hostile.moc"
