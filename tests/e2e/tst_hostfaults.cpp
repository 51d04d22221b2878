// The panel with its driver in a host process, and the driver failing there:
// the panel stays up and answers, shows "Failed", tells the host's fate under
// Get Last Error, and Restart Device brings a fresh host and polling back once
// the fault is gone. Nothing of the host outlives the panel.
#include <QFile>
#include <QTest>

#include "Desktop.h"
#include "Screen.h"

using e2e::Desktop;

class HostFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelSurvivesAFailingHost_data();
    void panelSurvivesAFailingHost();

private:
    bool setFault(const QString& fault) const;
    bool dismiss(const QString& title) const;

    std::unique_ptr<Desktop> desktop_;
};

void HostFaultsTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void HostFaultsTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void HostFaultsTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

bool HostFaultsTest::setFault(const QString& fault) const
{
    QFile file(desktop_->filePath(QStringLiteral("fault")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(fault.toLatin1()) >= 0;
}

// Closes a message box with Enter, as a person would.
bool HostFaultsTest::dismiss(const QString& title) const
{
    const QString box = desktop_->waitForWindow(title, 8000);
    if (box.isEmpty() || !desktop_->focus(box) || !desktop_->keys({QStringLiteral("Return")}))
        return false;
    return e2e::waitFor([&] { return desktop_->isVisible(box, title); }, false, 5000) == false;
}

void HostFaultsTest::panelSurvivesAFailingHost_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("driver crashes (SIGSEGV in K7GetInput)") << "crash";
    QTest::newRow("driver never returns") << "hang";
    QTest::newRow("driver writes garbage where the host answers") << "garbage";
}

void HostFaultsTest::panelSurvivesAFailingHost()
{
    QFETCH(QString, fault);

    QVERIFY(setFault(QString()));
    E2E_OK(desktop_->start(
        QStringLiteral("static"),
        {QStringLiteral("RLB_DRIVER_HOST=" RLBHOST_PROGRAM),
         QStringLiteral("RLB_DRIVER=" FAULT_DRIVER),
         QStringLiteral("K7_FAULT_FILE=") + desktop_->filePath(QStringLiteral("fault")),
         // The driver's crash is the host's own signal, not a sanitizer's report.
         QStringLiteral("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:abort_on_error=1")}));
    const QString mainId = desktop_->mainWindow();
    QVERIFY2(!mainId.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    const QStringList firstHost = desktop_->driverHosts();
    QCOMPARE(firstHost.size(), 1);
    const QRect window = desktop_->geometry(mainId);

    QVERIFY(setFault(fault));
    QVERIFY2(dismiss(QStringLiteral("Failed")), "no \"Failed\" message");
    QCOMPARE(desktop_->driverHosts(), QStringList());

    // The panel still answers: Get Last Error tells the failure's code.
    QVERIFY(desktop_->openMenu(mainId, QStringLiteral("alt+c")));
    QVERIFY(desktop_->keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
    QVERIFY2(dismiss(QStringLiteral("Error Code -1")), "no last error");

    QVERIFY(setFault(QString()));
    QVERIFY(desktop_->clearLog());
    QVERIFY(desktop_->openMenu(mainId, QStringLiteral("alt+c")));
    QVERIFY(desktop_->keys({QStringLiteral("Up"), QStringLiteral("Return")}));
    E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 5000);
    const QStringList secondHost = desktop_->driverHosts();
    QCOMPARE(secondHost.size(), 1);
    QVERIFY(secondHost != firstHost);
    QVERIFY(
        desktop_->rlbsim({QStringLiteral("set-inputs"), QStringLiteral("417"), QStringLiteral("2")})
            .ok());
    E2E_TRY_COMPARE(e2e::inputStates(desktop_->screenshot(), window), QStringLiteral("RGRRRRRR"),
                    2000);

    // Exit: the panel ends and its host with it.
    QVERIFY(desktop_->focus(mainId));
    QVERIFY(desktop_->keys({QStringLiteral("alt+x")}));
    QVERIFY(desktop_->panel().waitForFinished(5000));
    QCOMPARE(desktop_->panel().exitCode(), 0);
    E2E_TRY_VERIFY(!e2e::processRuns(secondHost.first()), 5000);
}

QTEST_GUILESS_MAIN(HostFaultsTest)
#include "tst_hostfaults.moc"
