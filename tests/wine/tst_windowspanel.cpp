// The Windows panel as a Windows user installs it, started under wine on an X
// server of its own: it opens "RLB-K7 #417" and polls, with the simulated bus
// under the maker's name either in the panel (64-bit) or in rlbhost32.exe
// (32-bit), and closing it leaves no process of it behind.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Desktop.h"
#include "PeHeader.h"
#include "Processes.h"
#include "WinePrefix.h"

using e2e::Desktop;

namespace {

// Every wine process here runs in this one prefix. It lies under WINE_HOME and not in a temporary
// directory, so a later run can find it already made.
const QString Prefix = QStringLiteral(WINE_HOME "/k7sample/wine");

// A copy of the installed folder with the 32-bit simulated bus as RLBDrv32.DLL.
QString ThirtyTwoBitFolder(const QTemporaryDir& dir)
{
    // An empty result means the folder could not be made. The path returned belongs to dir, which
    // deletes the folder when it goes out of scope, so the caller must keep dir alive while the
    // panel runs.
    const QDir installed(QStringLiteral(K7_WINDOWS_PANEL));
    QProcess copy;
    // The "/." makes cp copy the folder's contents, so the programs land directly in dir and not
    // in a subfolder of it.
    copy.start(QStringLiteral("cp"),
               {QStringLiteral("-R"), installed.path() + QStringLiteral("/."), dir.path()});
    if (!copy.waitForFinished(60000) || copy.exitCode() != 0)
        return {};
    const QString driver = dir.filePath(QStringLiteral("RLBDrv32.DLL"));
    // QFile::copy refuses to overwrite, so a driver that came along with the copy has to go first.
    QFile::remove(driver);
    return QFile::copy(dir.filePath(QStringLiteral("rlbsim32.dll")), driver) ? dir.path()
                                                                             : QString();
}

} // namespace

// initTestCase prepares the prefix and the loader path once; init and cleanup then give each data
// row a fresh Desktop. The k7ctl test leaves that Desktop unstarted and works on a bus file of its
// own.
class WindowsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString missing = e2e::missingTools();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const wine::Loader loader = wine::FindLoader(pe::MachineAmd64);
        QVERIFY2(!loader.program.empty(), loader.problem.c_str());
        const std::string why = wine::PreparePrefix(loader.program, Prefix.toStdString(), {});
        QVERIFY2(why.empty(), why.c_str());
        wine_ = QString::fromStdString(loader.program);
        // Set in this process, so it holds for both rows; what differs between rows is passed to
        // start() instead.
        qputenv("K7_E2E_PANEL", WINDOWS_PANEL_LAUNCHER);
    }
    void init() { desktop_ = std::make_unique<Desktop>(); }
    void cleanup() { E2E_OK(e2e::endDesktop(desktop_)); }

    void opensPollsAndLeavesNothing_data()
    {
        QTest::addColumn<bool>("thirtyTwo");
        QTest::newRow("64-bit simulated bus in the panel") << false;
        QTest::newRow("32-bit simulated bus in rlbhost32.exe") << true;
    }

    void opensPollsAndLeavesNothing()
    {
        QFETCH(bool, thirtyTwo);
        QString folder = QStringLiteral(K7_WINDOWS_PANEL);
        // Declared outside the if, because the 32-bit panel runs from this folder until the end of
        // the test.
        QTemporaryDir copy;
        if (thirtyTwo) {
            // Asked before copying, so a machine that must skip the row doesn't pay for the copy.
            if (!runs32())
                QSKIP("this machine runs no 32-bit programs, so rlbhost32.exe cannot start");
            folder = ThirtyTwoBitFolder(copy);
            QVERIFY2(!folder.isEmpty(), "could not make the 32-bit folder");
        }
        E2E_OK(desktop_->start(
            QStringLiteral("static"),
            {QStringLiteral("K7_WINDOWS_PANEL=") + folder, QStringLiteral("K7_WINE=") + wine_,
             QStringLiteral("WINEPREFIX=") + Prefix, QStringLiteral("WINEDEBUG=-all")}));
        const QString mainId = desktop_->mainWindow();
        QVERIFY2(!mainId.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
        // A single entry could be one read at startup; a second shows that the panel keeps
        // polling.
        E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 5000);
        const QString bus = desktop_->filePath(QStringLiteral("bus"));
        // The host count tells where the library was loaded: 0 hosts when it is in the panel's own
        // process, 1 when rlbhost32.exe holds it.
        QCOMPARE(k7test::driverHostsOn(bus).size(), thirtyTwo ? 1 : 0);
        QCOMPARE(k7test::processesOn(bus, "k7sample.exe").size(), 1);

        QVERIFY(desktop_->focus(mainId));
        QVERIFY(desktop_->keys({QStringLiteral("alt+x")}));
        QVERIFY2(desktop_->panel().waitForFinished(10000), "the panel did not end after Exit");
        QCOMPARE(desktop_->panel().exitCode(), 0);
        // With an empty log the index is -1, for which value() gives an empty string, so the
        // comparison fails instead of reading out of range.
        QCOMPARE(desktop_->log().value(desktop_->log().size() - 1),
                 QStringLiteral("CloseRLB() = 0"));
        // Retried, since processes under wine may take a moment to go after the one started here
        // has ended.
        E2E_TRY_VERIFY(k7test::processesOn(bus, "k7sample.exe").isEmpty() &&
                           k7test::driverHostsOn(bus).isEmpty(),
                       5000);
    }

    // k7ctl.exe from the same folder, as a script on Windows would use it.
    void k7ctlDrivesTheK7()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The Linux rlbsim and the Windows k7ctl get this same environment, which is how both
        // reach one bus file.
        env.insert(QStringLiteral("RLBSIM_BUS"), dir.filePath(QStringLiteral("bus")));
        env.insert(QStringLiteral("WINEPREFIX"), Prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        const QString made = run(QStringLiteral(RLBSIM_COMMAND), {QStringLiteral("init")}, env);
        QVERIFY2(!made.startsWith(QStringLiteral("failed")), qPrintable(made));
        const QString k7ctl = QStringLiteral(K7_WINDOWS_PANEL "/k7ctl.exe");
        QCOMPARE(run(wine_, {k7ctl, QStringLiteral("outputs"), QStringLiteral("11011111")}, env),
                 QStringLiteral("11011111"));
        // The only 0 in 11011111 is the third character, and the bus holds 4, which is 1 << 2. So
        // the leftmost character is the lowest bit, and a set bit means an output that is off.
        QCOMPARE(run(QStringLiteral(RLBSIM_COMMAND),
                     {QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("417")}, env),
                 QStringLiteral("4"));
        QCOMPARE(run(wine_, {k7ctl, QStringLiteral("inputs")}, env), QStringLiteral("11011111"));
        // Also sets the state that the shell's first line and the later state command are compared
        // with.
        QCOMPARE(run(wine_, {k7ctl, QStringLiteral("outputs"), QStringLiteral("0xFF")}, env),
                 QStringLiteral("11111111"));

        // One controller on Windows too: a shell holds the K7, a second
        // writer is refused with the holder named, and a reader is served.
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(wine_, {k7ctl, QStringLiteral("shell")});
        QVERIFY(shell.waitForStarted(60000));
        // The shell's first line must arrive before the second writer starts; otherwise that
        // writer could get the K7 first.
        QVERIFY2(shell.waitForReadyRead(60000), shell.readAllStandardError().constData());
        QCOMPARE(shell.readLine().trimmed(), QByteArray("ok outputs 11111111 motors off off"));
        // Uses runTool directly, because run() folds the exit status and error text into one
        // string.
        const e2e::Run refused = e2e::runTool(
            wine_, {k7ctl, QStringLiteral("outputs"), QStringLiteral("off")}, env, 60000);
        QCOMPARE(refused.exitCode, 5);
        QVERIFY2(
            refused.err.startsWith(QLatin1String("k7ctl: the K7 is controlled by k7ctl (PID ")),
            qPrintable(refused.err));
        // Takes the second line of the output; all outputs still on shows that the refused "off"
        // changed nothing.
        QCOMPARE(run(wine_, {k7ctl, QStringLiteral("state")}, env).section('\n', 1, 1).trimmed(),
                 QStringLiteral("outputs 11111111"));
        // End of input ends the shell, and the "off" that was refused before now goes through.
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(run(wine_, {k7ctl, QStringLiteral("outputs"), QStringLiteral("off")}, env),
                 QStringLiteral("00000000"));
    }

private:
    // What a program printed, trimmed; or why it failed.
    static QString run(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env)
    {
        const e2e::Run r = e2e::runTool(program, args, env, 60000);
        // The "failed" prefix matches no expected value, so a comparison fails and shows the
        // reason.
        if (!r.ok())
            return QStringLiteral("failed (exit status %1): %2").arg(r.exitCode).arg(r.err);
        return QString::fromLocal8Bit(r.out).trimmed();
    }

    // Whether wine runs the 32-bit host here (it needs a kernel that runs
    // 32-bit programs), asked of the host itself.
    bool runs32() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), Prefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // Only the version is asked for, so no driver or bus is needed. A host that can't start
        // gives false, and the row is skipped.
        const e2e::Run host = e2e::runTool(
            wine_, {QStringLiteral(K7_WINDOWS_PANEL "/rlbhost32.exe"), QStringLiteral("--version")},
            env, 60000);
        return host.ok() && host.out.startsWith("rlbhost");
    }

    std::unique_ptr<Desktop> desktop_;
    QString wine_;
};

// No GUI application is needed here: the windows belong to the panel, a separate process on its
// own X server.
QTEST_GUILESS_MAIN(WindowsPanelTest)
#include "tst_windowspanel.moc"
