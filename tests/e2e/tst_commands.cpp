// The Commands menu from the keyboard: Change Address, Set Baud Rate and Get
// Factory Info, through their input boxes and dialog.
#include <QTest>

#include "Desktop.h"

using e2e::Desktop;

// Runs each menu command as a full trip from keystroke to bus. init makes a desktop for every data
// row, startPanel brings up the panel and stores mainId_, and chooseCommand needs that id, so
// startPanel has to come first. The outcome is then read from the call log and from the bus. A
// failed QVERIFY returns only from the helper it stands in, which is why the tests ask
// currentTestFailed after startPanel, chooseCommand and answerInputBox before they go on.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changeAddress_data();
    void changeAddress();
    void setBaudRate_data();
    void setBaudRate();
    void factoryInformation();

private:
    void startPanel();
    // Chooses the Commands entry `downs` places below the first one.
    void chooseCommand(int downs);
    // Replaces the text of the input box titled `title` with `typed` and confirms it.
    void answerInputBox(const QString& title, const QString& typed);
    void dismissWarning();

    std::unique_ptr<Desktop> desktop_;
    QString mainId_;
};

void CommandsTest::initTestCase()
{
    // When initTestCase fails, Qt Test skips the test functions, so a missing tool is reported
    // once and not as a row of timeouts.
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void CommandsTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void CommandsTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

// The default bus: the K7 at address 2, another device at address 5.
void CommandsTest::startPanel()
{
    E2E_OK(desktop_->start(QStringLiteral("default")));
    mainId_ = desktop_->mainWindow();
    QVERIFY2(!mainId_.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    // A logged K7GetInput shows that polling has begun before a test opens the menu.
    E2E_TRY_VERIFY(!desktop_->log(QStringLiteral("K7GetInput")).isEmpty(), 5000);
}

void CommandsTest::chooseCommand(int downs)
{
    QVERIFY(desktop_->openMenu(mainId_, QStringLiteral("alt+c")));
    QStringList keys;
    // With `downs` 0 no Down is sent and Return takes the entry highlighted when the menu opens; 3
    // sends Down three times, then Return.
    for (int i = 0; i < downs; ++i)
        keys << QStringLiteral("Down");
    QVERIFY(desktop_->keys(keys << QStringLiteral("Return")));
}

void CommandsTest::answerInputBox(const QString& title, const QString& typed)
{
    const QString box = desktop_->waitForWindow(title);
    QVERIFY2(!box.isEmpty(), qPrintable("no input box titled " + title));
    QVERIFY(desktop_->focus(box));
    // Selecting everything first lets the typed text overwrite what the box already holds instead
    // of being added to it.
    QVERIFY(desktop_->keys({QStringLiteral("ctrl+a")}));
    QVERIFY(desktop_->type(typed));
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));
    // Waiting for the box to go keeps later keystrokes from landing in it.
    E2E_TRY_VERIFY(!desktop_->isVisible(box, title), 3000);
}

void CommandsTest::dismissWarning()
{
    const QString warning = desktop_->waitForWindow(QStringLiteral("Error!"));
    QVERIFY2(!warning.isEmpty(), "no \"Error!\" message");
    QVERIFY(desktop_->focus(warning));
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));
    E2E_TRY_VERIFY(!desktop_->isVisible(warning, QStringLiteral("Error!")), 3000);
}

void CommandsTest::changeAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("refused");

    // `address` is where the K7 must be afterwards, not what was typed: the refused rows expect 2,
    // the address it starts with.
    QTest::newRow("a free address") << "7" << 7 << false;
    QTest::newRow("the other device's address") << "5" << 2 << true;
    QTest::newRow("beyond 14") << "15" << 2 << true;
}

void CommandsTest::changeAddress()
{
    QFETCH(QString, typed);
    QFETCH(int, address);
    QFETCH(bool, refused);

    startPanel();
    if (QTest::currentTestFailed())
        return;
    chooseCommand(0);
    if (QTest::currentTestFailed())
        return;
    answerInputBox(QStringLiteral("Set Address"), typed);
    if (QTest::currentTestFailed())
        return;
    if (refused) {
        dismissWarning();
        // The refusal has to come before the driver is asked, so not even a failed
        // SetDeviceAddress may be logged.
        QCOMPARE(desktop_->log(QStringLiteral("SetDeviceAddress")), QStringList());
    }
    E2E_TRY_COMPARE(desktop_->get({QStringLiteral("address"), QStringLiteral("417")}), address,
                    2000);

    // The display goes on polling the K7 where it now answers.
    QVERIFY(desktop_->clearLog());
    // For address 7 the entry is "K7GetInput(7) = 0". The log was just cleared, so two such
    // entries are polls made after the change.
    const QString read = QStringLiteral("K7GetInput(%1) = 0").arg(address);
    E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).count(read) >= 2, 3000);
}

void CommandsTest::setBaudRate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("refused");

    QTest::newRow("57600") << "57600" << 57600 << false;
    // A refused rate leaves the old one in force, so this row expects 9600 and not 4800.
    QTest::newRow("4800 is not offered") << "4800" << 9600 << true;
}

void CommandsTest::setBaudRate()
{
    QFETCH(QString, typed);
    QFETCH(int, baud);
    QFETCH(bool, refused);

    startPanel();
    if (QTest::currentTestFailed())
        return;
    chooseCommand(1);
    if (QTest::currentTestFailed())
        return;
    answerInputBox(QStringLiteral("Set Baud Rate"), typed);
    if (QTest::currentTestFailed())
        return;
    if (refused) {
        dismissWarning();
        QCOMPARE(desktop_->log(QStringLiteral("SetBaudRate")), QStringList());
    }
    E2E_TRY_COMPARE(desktop_->get({QStringLiteral("baud")}), baud, 2000);
}

void CommandsTest::factoryInformation()
{
    startPanel();
    if (QTest::currentTestFailed())
        return;
    chooseCommand(3);
    if (QTest::currentTestFailed())
        return;
    const QString dialog = desktop_->waitForWindow(QStringLiteral("Factory Information"));
    QVERIFY2(!dialog.isEmpty(), "no \"Factory Information\" window");
    // Opening the window must cost exactly one GetAllDeviceInfo call; a repeated query fails here.
    QCOMPARE(desktop_->log(QStringLiteral("GetAllDeviceInfo")).size(), 1);

    QVERIFY(desktop_->focus(dialog));
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));
    E2E_TRY_VERIFY(!desktop_->isVisible(dialog, QStringLiteral("Factory Information")), 3000);
}

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_commands.moc"
