// Start-up and shutdown of the built panel on a private X server and bus.
#include <QFile>
#include <QTest>

#include "Desktop.h"
#include "Screen.h"

using e2e::Desktop;

// Runs the panel as a process and checks its whole life from outside, by its windows, its exit
// status and the driver calls logged on the bus. One test starts it on a good bus, compares the
// first logged calls with the list from startUpCalls, leaves through the menu bar and expects the
// closing call last. The other hands it an unusable driver and expects a message box, no main
// window, a failing exit code and an empty log. Each data row has its own Desktop, made in init
// and ended in cleanup.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAndExits_data();
    void startsAndExits();
    void badDriverEndsAfterItsMessage_data();
    void badDriverEndsAfterItsMessage();

private:
    // The program's calls from opening the driver to the first input read.
    static QStringList startUpCalls(int devices, int address);
    void leave(const QString& way, const QString& mainId);

    std::unique_ptr<Desktop> desktop_;
};

void StartUpTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void StartUpTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void StartUpTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

QStringList StartUpTest::startUpCalls(int devices, int address)
{
    QStringList calls{QStringLiteral("InitializeRLB(0, 1) = 0"),
                      QStringLiteral("GetNumberOfDevices() = %1").arg(devices)};
    // Each device is asked for, even when the K7 comes first: 2 devices give 2 + 2 + 2 = 6 calls,
    // 4 devices give 8.
    for (int i = 0; i < devices; ++i)
        calls << QStringLiteral("GetDeviceInfo(%1) = 0").arg(i);
    calls << QStringLiteral("K7SetMotors(%1, 0) = 0").arg(address)
          << QStringLiteral("K7SetOutput(%1, 0) = 0").arg(address);
    return calls;
}

void StartUpTest::startsAndExits_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("devices");
    QTest::addColumn<QString>("way");

    QTest::newRow("K7 first on the bus, Exit clicked") << "default" << 2 << "click";
    QTest::newRow("K7 at index 3, Alt+X") << "k7-at-3" << 4 << "alt+x";
}

void StartUpTest::startsAndExits()
{
    QFETCH(QString, scenario);
    QFETCH(int, devices);
    QFETCH(QString, way);

    E2E_OK(desktop_->start(scenario));
    const QString mainId = desktop_->mainWindow();
    QVERIFY2(!mainId.isEmpty(),
             qPrintable("no window titled \"RLB-K7 #417\"\n" + desktop_->panelOutput()));

    const int address = desktop_->get({QStringLiteral("address"), QStringLiteral("417")});
    const QStringList expected = startUpCalls(devices, address);
    // Wait for the first input read before copying the log, or the copy could end in the middle of
    // the start-up calls.
    E2E_TRY_VERIFY(!desktop_->log(QStringLiteral("K7GetInput")).isEmpty(), 5000);
    const QStringList calls = desktop_->log();
    QCOMPARE(calls.mid(0, expected.size()), expected);
    // The entry right after the expected ones, index 6 for two devices; value() gives an empty
    // string if the log is shorter, so this fails instead of reading past the end.
    QCOMPARE(calls.value(expected.size()), QStringLiteral("K7GetInput(%1) = 0").arg(address));

    leave(way, mainId);
    // The checks in leave return only from leave, so without this the test would go on to wait for
    // a panel that was never told to exit.
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(desktop_->panel().waitForFinished(10000), "the panel did not end after Exit");
    QCOMPARE(desktop_->panel().exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop_->panel().exitCode(), 0);
    QCOMPARE(desktop_->log().value(desktop_->log().size() - 1), QStringLiteral("CloseRLB() = 0"));
}

// Exit is a command on the menu bar itself: its third item, or Alt+X.
void StartUpTest::leave(const QString& way, const QString& mainId)
{
    if (way == QLatin1String("click")) {
        const QRect window = desktop_->geometry(mainId);
        const QList<QRect> items = e2e::menuBarItems(desktop_->screenshot(), window);
        // Also guards the items[2] access on the next line.
        QCOMPARE(items.size(), 3);
        QVERIFY(desktop_->click(items[2].center()));
    } else {
        QVERIFY(desktop_->focus(mainId));
        QVERIFY(desktop_->keys({way}));
    }
}

void StartUpTest::badDriverEndsAfterItsMessage_data()
{
    QTest::addColumn<QString>("library");

    // The empty path marks the row whose file is written during the test itself.
    QTest::newRow("not a library") << QString();
    QTest::newRow("a library without one of the functions") << QStringLiteral(INCOMPLETE_DRIVER);
}

void StartUpTest::badDriverEndsAfterItsMessage()
{
    QFETCH(QString, library);

    // Server, bus and panel are started one by one here, because the panel needs its own
    // RLB_DRIVER setting.
    E2E_OK(desktop_->startServer());
    E2E_OK(desktop_->initBus(QStringLiteral("default")));
    if (library.isEmpty()) {
        library = desktop_->filePath(QStringLiteral("notes.so"));
        // Declared inside this block so that its destructor flushes and closes the file before the
        // panel is started.
        QFile text(library);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are notes, not a driver.\n");
    }
    E2E_OK(desktop_->startPanel({QStringLiteral("RLB_DRIVER=") + library}));

    const QString box = desktop_->waitForWindow(QStringLiteral("K7 Sample Application"), 15000);
    QVERIFY2(!box.isEmpty(), qPrintable("no message box\n" + desktop_->panelOutput()));
    // The two lists joined are empty only if no window with either title is there.
    QCOMPARE(desktop_->windows(QStringLiteral("RLB-K7")) +
                 desktop_->windows(QStringLiteral("RLB-K7 #417")),
             QStringList());
    QVERIFY(desktop_->focus(box));
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));

    QVERIFY2(desktop_->panel().waitForFinished(10000), "the panel did not end after its message");
    QCOMPARE(desktop_->panel().exitStatus(), QProcess::NormalExit);
    // Together with NormalExit this tells a deliberate failing exit from a crash.
    QVERIFY(desktop_->panel().exitCode() != 0);
    // The simulated bus was never opened.
    QCOMPARE(desktop_->log(), QStringList());
}

QTEST_GUILESS_MAIN(StartUpTest)
#include "tst_startup.moc"
