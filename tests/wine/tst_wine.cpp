// The Windows builds of the simulated bus under wine, reached from this
// machine's own programs: k7ctl naming a Windows rlbsim.dll (run in the host
// of its kind under wine, in the program's own prefix), and rlbsim.exe on the
// same bus file as the Linux rlbsim. Nothing of a host may outlive k7ctl.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "PeHeader.h"
#include "Processes.h"
#include "WinePrefix.h"

namespace {

struct Ran {
    int status = -1;
    QString out, err;
};

// The prefix is shared by every test of this build tree, so only the first
// run pays for making it.
QString WineHome()
{
    return QStringLiteral(WINE_HOME);
}

QString Dll(const QString& kind)
{
    return QStringLiteral(WINDOWS_BUILD "/%1/bin/rlbsim.dll").arg(kind);
}

} // namespace

class WineTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("RLBSIM_BUS"), bus());
        // The owner locks of this bus live beside it.
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), WineHome());
        env_.remove(QStringLiteral("RLB_DRIVER_HOST"));
        QCOMPARE(run(RLBSIM_COMMAND, {QStringLiteral("init")}).status, 0);
    }

    // Ends the pseudo-terminal pair a test started, whatever became of the test.
    void cleanup()
    {
        if (socat_.state() != QProcess::NotRunning) {
            socat_.terminate();
            if (!socat_.waitForFinished(3000))
                socat_.kill();
            socat_.waitForFinished(3000);
        }
    }

    void k7ctlDrivesTheWindowsLibrary_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("x86-64 DLL in rlbhost.exe") << "x86_64";
        QTest::newRow("i386 DLL in rlbhost32.exe") << "i686";
    }

    void k7ctlDrivesTheWindowsLibrary()
    {
        QFETCH(QString, kind);
        env_.insert(QStringLiteral("RLB_DRIVER"), Dll(kind));

        const Ran list = k7ctl({QStringLiteral("list")});
        if (kind == QLatin1String("i686") &&
            list.err.contains(QLatin1String("runs no 32-bit programs")))
            QSKIP(qPrintable(list.err.trimmed()));
        QVERIFY2(list.status == 0, qPrintable(list.err));
        QVERIFY2(list.out.startsWith(QLatin1String("0 K7 417 ")), qPrintable(list.out));

        // Written through the Windows library, read back by the Linux rlbsim.
        QCOMPARE(k7ctl({QStringLiteral("outputs"), QStringLiteral("11011111")}).out.trimmed(),
                 QStringLiteral("11011111"));
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("417")})
                     .out.trimmed(),
                 QStringLiteral("4"));
        QCOMPARE(k7ctl({QStringLiteral("inputs")}).out.trimmed(), QStringLiteral("11011111"));

        // Polling: a change made on the bus shows up in watch.
        QProcess watch;
        watch.setProcessEnvironment(env_);
        watch.start(QStringLiteral(K7CTL_PROGRAM),
                    {QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("1"),
                     QStringLiteral("--interval"), QStringLiteral("50")});
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine() || watch.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(watch.readLine().startsWith("0.000 inputs 11011111"),
                 watch.readAllStandardError());
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("set-inputs"), QStringLiteral("417"), QStringLiteral("0xFF")})
                     .status,
                 0);
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), 0);
        QVERIFY(QString::fromLatin1(watch.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("^[0-9.]+ input 3 on$"),
                                                 QRegularExpression::MultilineOption)));

        // A failure injected on the bus fails the call, and the next start serves again.
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("7")})
                     .status,
                 0);
        const Ran failed = k7ctl({QStringLiteral("inputs")});
        QCOMPARE(failed.status, 1);
        QVERIFY2(failed.err.contains(QLatin1String("K7GetInput")), qPrintable(failed.err));
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("0")})
                     .status,
                 0);
        QCOMPARE(k7ctl({QStringLiteral("inputs")}).out.trimmed(), QStringLiteral("11111111"));

        // No host outlives the k7ctl that started it.
        QTRY_COMPARE_WITH_TIMEOUT(k7test::driverHostsOn(bus()), QStringList(), 3000);
    }

    // rlbsim.exe under wine: init (again, over a bus in use), show, set-inputs,
    // log, on the bus file the Linux build made and reads.
    void windowsSimulatorSharesTheBus()
    {
        const Ran made = wine({QStringLiteral("init"), QStringLiteral("two-k7")});
        QVERIFY2(made.status == 0, qPrintable(made.err));
        const Ran shown = wine({QStringLiteral("show")});
        QVERIFY2(shown.status == 0, qPrintable(shown.err));
        QVERIFY2(shown.out.contains(QLatin1String("serial 417")), qPrintable(shown.out));
        QCOMPARE(
            wine({QStringLiteral("set-inputs"), QStringLiteral("417"), QStringLiteral("9")}).status,
            0);
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("get"), QStringLiteral("inputs"), QStringLiteral("417")})
                     .out.trimmed(),
                 QStringLiteral("9"));
        const Ran again = wine({QStringLiteral("init")});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QCOMPARE(run(RLBSIM_COMMAND, {QStringLiteral("show")}).status, 0);
        QCOMPARE(run(RLBSIM_COMMAND,
                     {QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("3")})
                     .status,
                 0);
        QVERIFY(wine({QStringLiteral("log")}).status == 0);
    }

    // The Linux build's lock keeps the Windows build out, and the other way round.
    void locksExcludeEachOther()
    {
        const int fd = open(bus().toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        QCOMPARE(fcntl(fd, F_OFD_SETLK, &whole), 0);
        const Ran busy = wine({QStringLiteral("show")});
        whole.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &whole);
        close(fd);
        QCOMPARE(busy.status, 1);
        QVERIFY2(busy.err.contains(QLatin1String("Bus busy")), qPrintable(busy.err));
        QCOMPARE(wine({QStringLiteral("show")}).status, 0);
    }

    // k7ctl wine-port maps a serial device into the prefix: a Windows program
    // opens it as COM1 and talks to the far end of a pseudo-terminal pair.
    void mapsASerialPort()
    {
        QCOMPARE(k7ctl({QStringLiteral("wine-port"), QStringLiteral("COM0"),
                        QStringLiteral("/dev/null")})
                     .status,
                 2);
        const QString near = dir_.filePath(QStringLiteral("ttyNear"));
        const QString far = dir_.filePath(QStringLiteral("ttyFar"));
        QProcess& socat = socat_;
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + far,
                                              QStringLiteral("pty,raw,echo=0,link=") + near});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(near) && QFile::exists(far), 5000);
        const Ran mapped = k7ctl({QStringLiteral("wine-port"), QStringLiteral("COM1"), near});
        QVERIFY2(mapped.status == 0, qPrintable(mapped.err));

        const int end = open(far.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(end >= 0);
        QProcess probe;
        probe.setProcessEnvironment(wineEnvironment());
        probe.start(wineLoader(), {QStringLiteral(WINDOWS_BUILD "/x86_64/bin/com_probe.exe"),
                                   QStringLiteral("COM1"), QStringLiteral("ping")});
        QByteArray heard;
        QTRY_VERIFY_WITH_TIMEOUT((heard += readSome(end)).contains('\n') ||
                                     probe.state() == QProcess::NotRunning,
                                 30000);
        QVERIFY2(heard == "ping\n", probe.readAllStandardError().constData());
        QCOMPARE(write(end, "pong\n", 5), ssize_t(5));
        QVERIFY(probe.waitForFinished(20000));
        close(end);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("pong"));
    }

private:
    static QByteArray readSome(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        char buffer[64];
        if (poll(&p, 1, 50) <= 0)
            return {};
        const ssize_t n = read(fd, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

    QString bus() const { return dir_.filePath(QStringLiteral("bus")); }

    Ran run(const QString& program, const QStringList& args,
            const QProcessEnvironment* env = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env ? *env : env_);
        p.start(program, args);
        Ran r;
        // A first use makes wine's prefix.
        if (!p.waitForFinished(240000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("did not end: ") + program;
            return r;
        }
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
    Ran run(const char* program, const QStringList& args)
    {
        return run(QString::fromLocal8Bit(program), args);
    }
    Ran k7ctl(const QStringList& args) { return run(K7CTL_PROGRAM, args); }

    static QString wineLoader()
    {
        return QString::fromStdString(wine::FindLoader(pe::MachineAmd64).program);
    }

    // The program's prefix (made if need be) and the environment for it.
    QProcessEnvironment wineEnvironment() const
    {
        const std::string prefix = (WineHome() + QStringLiteral("/k7sample/wine")).toStdString();
        if (std::string why = wine::PreparePrefix(wineLoader().toStdString(), prefix, {});
            !why.empty())
            qWarning("%s", why.c_str());
        QProcessEnvironment env = env_;
        for (const std::string& change : wine::Environment(prefix)) {
            const QString c = QString::fromStdString(change);
            if (c.contains(QLatin1Char('=')))
                env.insert(c.section(QLatin1Char('='), 0, 0), c.section(QLatin1Char('='), 1));
            else
                env.remove(c);
        }
        return env;
    }

    // rlbsim.exe (x86-64) under wine in the program's prefix, naming the bus
    // by its Unix path as a person would.
    Ran wine(const QStringList& args)
    {
        if (wineLoader().isEmpty())
            return {-1, {}, QStringLiteral("no wine")};
        const QProcessEnvironment env = wineEnvironment();
        return run(wineLoader(),
                   QStringList{QStringLiteral(WINDOWS_BUILD "/x86_64/bin/rlbsim.exe")} + args,
                   &env);
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess socat_;
};

QTEST_GUILESS_MAIN(WineTest)
#include "tst_wine.moc"
