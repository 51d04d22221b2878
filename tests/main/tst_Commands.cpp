// The Commands and Help menus: change address, baud rate, reset, factory
// information, last error and About.
#include <QTimer>
#include <cmath>

#include "frmDigital.h"
#include "frmFactoryInfo.h"

#include "PanelFixture.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

// Whole boxes in the "title|icon|text" shape that Panel::boxes() gives, so a wrong icon or title
// fails a test as surely as a wrong text.
const QString Failed = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");
const QString BadAddress = QStringLiteral("Error!|warning|You entered an invalid address!");
const QString InUse =
    QStringLiteral("Error!|warning|This address is already in use by another device!");
const QString BadRate = QStringLiteral("Error!|warning|You entered an invalid baudrate!");
const QString NoErrors = QStringLiteral("Get Last Error|information|No errors found");
// An input box is written as its title and the entry it offers, here 0.
const QString AddressBox = QStringLiteral("input:Set Address|0");

QString ratePrompt(int current)
{
    // The current rate is the one variable part; the list of valid rates is fixed text and must
    // match the rates that setBaudRate_data has accepted.
    return QStringLiteral(
               "Please enter the baud rate you want. \n\nYour current baudrate is %1 baud. "
               "\n\nValid baud rates are: 9600, 19200, 38400, 57600, 115200.")
        .arg(current);
}

// The dialog's outer top-left corner stands where the main window's client
// area, centred on the main window's outer corner, puts it.
bool centredOver(const frmK7Main& f, const frmFactoryInfo& d)
{
    const QPoint corner = f.frameGeometry().topLeft();
    // With the main window's corner at x = 120, a client 400 wide and a dialog 200 wide, the
    // dialog belongs at 120 + 200 - 100 = 220. Odd widths give half pixels, which the tolerance of
    // one pixel below absorbs.
    const double left = corner.x() + f.ClientArea()->width() / 2.0 - d.width() / 2.0;
    const double top = corner.y() + f.ClientArea()->height() / 2.0 - d.height() / 2.0;
    const QPoint at = d.frameGeometry().topLeft();
    return std::abs(at.x() - left) <= 1.0 && std::abs(at.y() - top) <= 1.0;
}

} // namespace

// The tests read and write globals in Declarations, such as LastErrorCode and CurrentBaudRate.
// Each row builds its own Panel, which resets them before and after, so no row depends on the one
// before.
class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void changeAddress_data();
    void changeAddress();
    void setBaudRate_data();
    void setBaudRate();
    void baudRateOffered_data();
    void baudRateOffered();
    void resetDevices_data();
    void resetDevices();
    void lastError_data();
    void lastError();
    void about_data();
    void about();
    void factoryRefusedWhileAnotherDialogIsOpen_data();
    void factoryRefusedWhileAnotherDialogIsOpen();
    void factoryCommand_data();
    void factoryCommand();
    void factoryRecordUnreadable();
    void factoryClosedLetsOutputClicksWorkAgain_data();
    void factoryClosedLetsOutputClicksWorkAgain();
};

void CommandsTest::changeAddress_data()
{
    QTest::addColumn<QString>("entry");     // empty: Cancel
    QTest::addColumn<QList<int>>("table");  // device table addresses set first; empty: as found
    QTest::addColumn<int>("driverCode");    // what SetDeviceAddress answers
    QTest::addColumn<QStringList>("boxes"); // after the input box
    QTest::addColumn<int>("address");       // MyAddress afterwards
    QTest::addColumn<QStringList>("calls");

    const QList<int> found;
    const QStringList none;
    // The calls of a successful move: the device gets its new address, then its inputs are read at
    // that address.
    auto moved = [](int a) {
        return QStringList{QStringLiteral("SetDeviceAddress(417, %1) = 0").arg(a),
                           QStringLiteral("K7GetInput(%1) = 0").arg(a)};
    };
    QTest::newRow("0, free") << "0" << found << 0 << none << 0 << moved(0);
    QTest::newRow("14, free") << "14" << found << 0 << none << 14 << moved(14);
    // Text without a number counts as 0, which is a valid address and free here, so the device
    // really moves.
    QTest::newRow("letters read as 0") << "abc" << found << 0 << none << 0 << moved(0);
    // 15 and -1 lie just outside the valid 0 to 14; 40000 and -40000 are also too large for a
    // signed 16-bit number. All four are turned down before the driver is called.
    for (const char* entry : {"15", "-1", "40000", "-40000"})
        QTest::addRow("%s", entry) << entry << found << 0 << QStringList{BadAddress} << 2 << none;
    // The device's own table entry is compared like the others, so entering the address it already
    // has is reported as in use.
    QTest::newRow("the current address") << "2" << found << 0 << QStringList{InUse} << 2 << none;
    QTest::newRow("another device's address")
        << "5" << found << 0 << QStringList{InUse} << 2 << none;
    // The warning comes once for each matching entry, so two entries holding 2 give two boxes.
    QTest::newRow("held by two entries")
        << "2" << QList<int>{2, 2} << 0 << QStringList{InUse, InUse} << 2 << none;
    // The 7 is put in the third slot, beyond the devices found at start-up, so it must not block
    // the move to 7.
    QTest::newRow("an entry past the device count does not count")
        << "7" << QList<int>{2, 5, 7} << 0 << none << 7 << moved(7);
    QTest::newRow("Cancel or an empty entry") << "" << found << 0 << none << 2 << none;
    // After a refusal there is no input read, and the address stays 2 in the form, in the table
    // and on the bus.
    QTest::newRow("driver refuses the move") << "7" << found << 4 << QStringList{Failed} << 2
                                             << QStringList{"SetDeviceAddress(417, 7) = 4"};
}

void CommandsTest::changeAddress()
{
    QFETCH(QString, entry);
    QFETCH(QList<int>, table);
    QFETCH(int, driverCode);
    QFETCH(QStringList, boxes);
    QFETCH(int, address);

    Panel p;
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    // Overwrites the front of the table that start-up filled; an empty list leaves it as found.
    for (int i = 0; i < table.size(); ++i)
        DeviceAddress[static_cast<std::size_t>(i)] = table[i];
    // A value that neither outcome produces: it is still 9 if the entry never reached the driver,
    // 0 after a successful move and 4 after the refusal.
    LastErrorCode = 9; // left from an earlier failure
    if (driverCode != 0)
        Panel::check(p.bus.Fail(Function::SetDeviceAddress, driverCode));
    // The answer has to be queued before the command is triggered, because the handler asks for it
    // before it returns.
    p.messages.answers.push_back(entry.toStdString());

    f.mnuLocalRLBChangeAdd->trigger();

    // front() on an empty list is undefined, so this check has to come first.
    QVERIFY(!p.messages.shown.empty());
    QCOMPARE(p.messages.shown.front().text,
             std::string("Please enter the new address you want for this device, serial number 417 "
                         "with a current address of 2.  Valid addresses are from 0 to 14."));
    // The order counts: the prompt first, then whatever the entry led to.
    QCOMPARE(p.boxes(), QStringList{AddressBox} + boxes);
    QTEST(toQt(p.calls()), "calls");
    QCOMPARE(f.MyAddress, address);
    QCOMPARE(DeviceAddress[0], address);
    QCOMPARE(f.DeviceFailed, driverCode != 0);
    // Each row that moves the device goes to an address other than 2, so the final address alone
    // tells whether it moved.
    const bool moved = address != 2;
    QCOMPARE(LastErrorCode, moved ? 0 : driverCode != 0 ? driverCode : 9);
    // Asks the simulated device itself, so the panel's idea of the address cannot drift from the
    // real one unnoticed.
    QCOMPARE(p.value(p.bus.Address(417)), address);
}

void CommandsTest::setBaudRate_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("driverCode"); // what SetBaudRate answers
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("remembered"); // CurrentBaudRate afterwards

    // For an accepted rate the one driver call, the remembered rate and the rate on the bus all
    // have to agree.
    for (int rate : {9600, 19200, 38400, 57600, 115200})
        QTest::addRow("%d", rate) << QString::number(rate) << 0 << QStringList()
                                  << QStringList{QStringLiteral("SetBaudRate(%1) = 0").arg(rate)}
                                  << rate;
    // 4294967296 is 2 to the power 32, which would turn into 0 if it were cut to 32 bits. Like the
    // other entries it gives the warning and no driver call, and 9600 stays remembered.
    for (const char* entry : {"4800", "230400", "0", "fast", "4294967296"})
        QTest::addRow("%s", entry) << entry << 0 << QStringList{BadRate} << QStringList() << 9600;
    QTest::newRow("Cancel or an empty entry") << "" << 0 << QStringList() << QStringList() << 9600;
    // The refused rate is remembered all the same, while the bus stays at 9600; setBaudRate checks
    // the two separately for this reason.
    QTest::newRow("57600 refused by the driver")
        << "57600" << 3 << QStringList{Failed} << QStringList{"SetBaudRate(57600) = 3"} << 57600;
}

void CommandsTest::setBaudRate()
{
    QFETCH(QString, entry);
    QFETCH(int, driverCode);
    QFETCH(QStringList, boxes);
    QFETCH(int, remembered);

    Panel p;
    p.startAndClearLog();
    if (driverCode != 0)
        Panel::check(p.bus.Fail(Function::SetBaudRate, driverCode));
    p.messages.answers.push_back(entry.toStdString());

    p.form->mnuLocalRLBSetBaudRate->trigger();

    QVERIFY(!p.messages.shown.empty());
    QCOMPARE(QString::fromStdString(p.messages.shown.front().text), ratePrompt(9600));
    // The box offers the remembered rate, 9600 after start-up, as its default entry.
    QCOMPARE(p.boxes(), QStringList{"input:Set Baud Rate|9600"} + boxes);
    QTEST(toQt(p.calls()), "calls");
    QCOMPARE(CurrentBaudRate, remembered);
    QCOMPARE(p.form->DeviceFailed, driverCode != 0);
    QCOMPARE(LastErrorCode, driverCode);
    QCOMPARE(p.value(p.bus.BaudRate()), driverCode != 0 ? 9600 : remembered);
}

void CommandsTest::baudRateOffered_data()
{
    QTest::addColumn<QString>("before"); // an earlier Set Baud Rate entry, if any
    QTest::addColumn<int>("driverCode"); // what SetBaudRate answered to it
    QTest::addColumn<bool>("reset");     // Reset Devices afterwards
    QTest::addColumn<int>("offered");

    QTest::newRow("after start-up") << QString() << 0 << false << 9600;
    QTest::newRow("after 57600") << "57600" << 0 << false << 57600;
    // Pairs with the refused row of setBaudRate: the next prompt offers the remembered 57600, not
    // the rate the bus still has.
    QTest::newRow("after 57600 the driver refused") << "57600" << 5 << false << 57600;
    QTest::newRow("after Reset Devices") << "57600" << 0 << true << 9600;
}

// The prompt is asked for through the handler: in the failed state its menu
// entry cannot be chosen, yet the remembered rate is what is at stake here.
void CommandsTest::baudRateOffered()
{
    QFETCH(QString, before);
    QFETCH(int, driverCode);
    QFETCH(bool, reset);
    QFETCH(int, offered);

    Panel p;
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    if (driverCode != 0)
        Panel::check(p.bus.Fail(Function::SetBaudRate, driverCode));
    // An empty "before" means that no earlier rate was entered, so the prompt below is the first.
    if (!before.isEmpty()) {
        p.messages.answers.push_back(before.toStdString());
        f.mnuLocalRLBSetBaudRate_Click();
    }
    if (reset)
        f.mnulocalRLBResetRLB_Click();
    // Drops the boxes of the preparation, so that the count of one below stands for the last
    // prompt alone.
    p.messages.shown.clear();

    f.mnuLocalRLBSetBaudRate_Click(); // Cancel

    QCOMPARE(p.messages.shown.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(p.messages.shown.front().defaultText),
             QString::number(offered));
    QCOMPARE(QString::fromStdString(p.messages.shown.front().text), ratePrompt(offered));
}

void CommandsTest::resetDevices_data()
{
    QTest::addColumn<int>("driverCode"); // what ResetRLB answers
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("driver resets") << 0 << QStringList() << QStringList{"ResetRLB() = 0"};
    // On failure the handler asks the driver for its error text and shows it with the code, hence
    // the second call.
    QTest::newRow("driver fails") << 8 << QStringList{"Error Code 8|warning|Reset refused"}
                                  << QStringList{"ResetRLB() = 8", "GetLastErrorText() = 0"};
}

void CommandsTest::resetDevices()
{
    QFETCH(int, driverCode);

    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    // All bits set turns the outputs off, so the return to ON after the reset is a visible change.
    // The caption is checked first to prove the starting point.
    f.OutputBits = 0xFF;
    f.UpdateDisplay();
    QCOMPARE(f.lblOutputStatus[3]->text(), QStringLiteral("OFF"));
    // Set directly, to differ from the 9600 that the reset has to bring back.
    CurrentBaudRate = 57600;
    Panel::check(p.bus.SetErrorText("Reset refused"));
    if (driverCode != 0)
        Panel::check(p.bus.Fail(Function::ResetRLB, driverCode));
    // UpdateDisplay above has read the inputs, and that call would otherwise stand in the log
    // before ResetRLB.
    Panel::check(p.bus.ClearLog());

    f.mnuLocalRLBResetRLB->trigger();

    QTEST(p.boxes(), "boxes");
    QTEST(toQt(p.calls()), "calls");
    // These checks hold for both rows: the panel returns to its starting values whether or not the
    // driver carried out the reset.
    QCOMPARE(CurrentBaudRate, 9600);
    QCOMPARE(f.OutputBits, uint8_t{0});
    QVERIFY(!f.DeviceFailed);
    // The failing row shows code 8 in its box but does not keep it as the last error, as the Get
    // Last Error command confirms below.
    QCOMPARE(LastErrorCode, 0);
    // Polled with the event loop running, so the redraw may follow after the handler has returned.
    // A clear bit means ON, with a green picture.
    QTRY_COMPARE(f.lblOutputStatus[3]->text(), QStringLiteral("ON"));
    QCOMPARE(f.picOutputBit[3]->backColor(), QColor(0, 255, 0));

    p.messages.shown.clear();
    f.mnuLocalGetLastError->trigger();
    QCOMPARE(p.boxes(), QStringList{NoErrors});
}

void CommandsTest::lastError_data()
{
    QTest::addColumn<int>("readCode");  // a failing input read, 0 for none
    QTest::addColumn<int>("inputWord"); // what the read gives otherwise
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("newAddress"); // a Change Address entry afterwards
    QTest::addColumn<QStringList>("boxes");

    const QStringList code7{"Error Code 7|warning|Device did not answer"};
    QTest::newRow("after start-up") << 0 << 0 << false << QString() << QStringList{NoErrors};
    QTest::newRow("while failed") << 7 << 0 << false << QString() << code7;
    // Restarting brings the device back but keeps the error code; in the next row a successful
    // address change clears it.
    QTest::newRow("after restart") << 7 << 0 << true << QString() << code7;
    QTest::newRow("after an address change") << 7 << 0 << true << "7" << QStringList{NoErrors};
    // The code is signed, and its minus sign must survive into the title.
    QTest::newRow("failed with a negative code")
        << -5 << 0 << false << QString()
        << QStringList{"Error Code -5|warning|Device did not answer"};
    // 256 is the first value that does not fit in eight bits. Such a read counts as a failure
    // although the driver returned 0, so there is no code to report and no box appears.
    QTest::newRow("failed with code 0") << 0 << 256 << false << QString() << QStringList();
    // With the failure over and the code still 0, the command reports that there were no errors.
    QTest::newRow("restarted after code 0")
        << 0 << 256 << true << QString() << QStringList{NoErrors};
}

void CommandsTest::lastError()
{
    QFETCH(int, readCode);
    QFETCH(int, inputWord);
    QFETCH(bool, restart);
    QFETCH(QString, newAddress);

    Panel p("static");
    Panel::check(p.bus.SetErrorText("Device did not answer"));
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    if (readCode != 0)
        Panel::check(p.bus.Fail(Function::K7GetInput, readCode, 1));
    // Set in every row, so an input word of 256 takes effect where the read itself succeeds.
    Panel::check(p.bus.SetInputs(417, inputWord));
    // This refresh meets the prepared failure, be it the error code or the input word.
    f.UpdateDisplay();
    // Back to a valid word before the restart, or the next read would fail again.
    Panel::check(p.bus.SetInputs(417, 0));
    if (restart)
        f.mnuLocalRestartDevice->trigger();
    if (!newAddress.isEmpty()) {
        p.messages.answers.push_back(newAddress.toStdString());
        f.mnuLocalRLBChangeAdd->trigger();
        // Makes sure the move succeeded, since it is the success that clears the code.
        QCOMPARE(f.MyAddress, newAddress.toInt());
    }
    // Removes the boxes of the failure and of the address entry, leaving those of the command
    // under test.
    p.messages.shown.clear();

    f.mnuLocalGetLastError->trigger();

    QTEST(p.boxes(), "boxes");
}

void CommandsTest::about_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("start"); // the whole line when exact
    QTest::addColumn<bool>("exact");

    QTest::newRow("1: title") << 1 << "K7 Sample Application" << true;
    QTest::newRow("2: platform") << 2 << "For 32-bit Windows platforms" << true;
    QTest::newRow("3: empty") << 3 << "" << true;
    QTest::newRow("10: empty") << 10 << "" << true;
    const std::pair<int, const char*> prefixed[] = {{4, ""},        {5, ""},           {6, ""},
                                                    {7, "Phone: "}, {8, "Fax-Back: "}, {9, "Fax: "},
                                                    {11, "www: "},  {12, "email: "}};
    for (const auto& [line, start] : prefixed)
        QTest::addRow("%d: \"%s...\"", line, start) << line << start << false;
}

void CommandsTest::about()
{
    QFETCH(int, line);
    QFETCH(QString, start);
    QFETCH(bool, exact);

    Panel p;
    p.form->mnuHelpAbout->trigger();

    QCOMPARE(p.messages.shown.size(), std::size_t{1});
    QVERIFY(p.boxes().front().startsWith(QStringLiteral("About|information|")));
    const QString text = QString::fromStdString(p.messages.shown.front().text);
    // The lines are separated by carriage returns alone, so a line feed anywhere would be a
    // mistake and would escape the split below.
    QVERIFY(!text.contains(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 12);
    // The rows count lines from 1, the list from 0.
    const QString shown = lines[line - 1];
    if (exact)
        QCOMPARE(shown, start);
    else
        QVERIFY2(shown.startsWith(start) && shown.size() > start.size(), qPrintable(shown));
}

void CommandsTest::factoryRefusedWhileAnotherDialogIsOpen_data()
{
    QTest::addColumn<bool>("motor"); // which of the two dialogs is open
    QTest::newRow("Output Control open") << false;
    QTest::newRow("Motor Control open") << true;
}

void CommandsTest::factoryRefusedWhileAnotherDialogIsOpen()
{
    QFETCH(bool, motor);

    Panel p;
    p.startAndClearLog();
    (motor ? MotorDialogOpen : OutputDialogOpen) = true;

    // No dialog is really open: the global flag alone has to make the command back off. Panel's
    // destructor resets it for the next row.
    p.form->mnuLocalGetFactoryInfo->trigger();

    // The refusal is silent: no dialog, no flag of its own, no driver call and no message.
    QVERIFY(!p.form->FactoryDialog());
    QVERIFY(!FactoryDialogOpen);
    QCOMPARE(toQt(p.calls()), QStringList());
    QCOMPARE(p.boxes(), QStringList());
}

void CommandsTest::factoryCommand_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("twice"); // chosen again after both windows moved and the record changed

    QTest::newRow("K7 at index 0") << "default" << 0 << 2 << false;
    // A device away from index 0 shows that the record is read by the K7's own place in the device
    // table, and that index and address, 3 and 4, are not mixed up.
    QTest::newRow("K7 at index 3") << "k7-at-3" << 3 << 4 << false;
    QTest::newRow("chosen twice: one dialog, placed and read again") << "k7-at-3" << 3 << 4 << true;
}

void CommandsTest::factoryCommand()
{
    QFETCH(QString, scenario);
    QFETCH(int, index);
    QFETCH(int, address);
    QFETCH(bool, twice);

    Panel p(scenario.toLatin1().constData());
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    // Moves the main window off its first position, so a dialog placed without regard to it would
    // be noticed.
    f.move(120, 90);
    f.mnuLocalGetFactoryInfo->trigger();
    frmFactoryInfo* first = f.FactoryDialog();
    QVERIFY(first);
    QCOMPARE(first->Label[8]->text(), QStringLiteral("Version: 1.05"));
    if (twice) {
        // 456 is 1 * 256 + 200 and is shown as 1.200, so the label checked below proves that the
        // record was read again.
        Panel::check(p.bus.SetFactory(417, "version", 456));
        f.move(40, 260);
        // The dialog is pulled away as well; choosing the command again has to place it over the
        // main window's new position.
        first->move(0, 0);
        f.mnuLocalGetFactoryInfo->trigger();
    }

    frmFactoryInfo* d = f.FactoryDialog();
    // The second choice must reuse the open dialog instead of making another.
    QCOMPARE(d, first);
    QVERIFY(FactoryDialogOpen);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Factory Information"));
    QCOMPARE(d->MyIndex, index);
    QCOMPARE(d->Label[0]->text(), QStringLiteral("K7"));
    QCOMPARE(d->Label[2]->text(), QStringLiteral("SN: 417"));
    QCOMPARE(d->Label[3]->text(), QStringLiteral("Address: %1").arg(address));
    QCOMPARE(d->Label[8]->text(), QStringLiteral("Version: %1").arg(twice ? "1.200" : "1.05"));
    const QString read = QStringLiteral("GetAllDeviceInfo(%1) = 0").arg(index);
    // One read for each time the command was chosen, and each at the K7's index.
    QCOMPARE(toQt(p.calls(Function::GetAllDeviceInfo)), QStringList(twice ? 2 : 1, read));
    // A window move may take effect only after events have been processed, so the position is
    // polled.
    QTRY_VERIFY(centredOver(f, *d));
}

// The driver's error is shown, the dialog shows no made-up record, and the
// panel goes on as before: it did not fail, and OK closes the dialog.
void CommandsTest::factoryRecordUnreadable()
{
    Panel p;
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    Panel::check(p.bus.Fail(Function::GetAllDeviceInfo, 5, 1));
    Panel::check(p.bus.SetErrorText("Record checksum wrong"));

    f.mnuLocalGetFactoryInfo->trigger();

    QCOMPARE(p.boxes(), QStringList{"Error Code 5|warning|Record checksum wrong"});
    frmFactoryInfo* d = f.FactoryDialog();
    // The dialog opens even without a record, with "(not read)" in place of the serial number.
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->Label[2]->text(), QStringLiteral("SN: (not read)"));
    // Code 5 was shown in the box, but it neither puts the panel in the failed state nor becomes
    // the last error.
    QVERIFY(!f.DeviceFailed);
    QCOMPARE(LastErrorCode, 0);
    QVERIFY(f.mnuLocalGetFactoryInfo->isEnabled());
    d->cmdOK_Click();
    QVERIFY(!FactoryDialogOpen);
    QTRY_VERIFY(!f.FactoryDialog());
}

void CommandsTest::factoryClosedLetsOutputClicksWorkAgain_data()
{
    QTest::addColumn<bool>("byOk"); // else closed by the window manager
    QTest::newRow("OK") << true;
    QTest::newRow("closed by the window manager") << false;
}

void CommandsTest::factoryClosedLetsOutputClicksWorkAgain()
{
    QFETCH(bool, byOk);

    Panel p;
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    f.mnuLocalGetFactoryInfo->trigger();
    // Tried before the timer below exists: if this click were accepted, its wait loop would have
    // nobody to answer it.
    f.picOutputBit_Click(2); // refused at once while the factory record is up
    QVERIFY(!f.OutputDialog());
    QVERIFY(!OutputDialogOpen);

    if (byOk)
        f.FactoryDialog()->cmdOK_Click();
    else
        f.FactoryDialog()->close();
    // Both ways of closing must clear the flag, because it is what makes output clicks back off.
    QVERIFY(!FactoryDialogOpen);
    QVERIFY(!f.FactoryDialog());

    // Off, then OK once the wait loop has taken the choice.
    bool opened = false;
    // picOutputBit_Click does not return until its dialog is closed, so the user is played by a
    // timer that fires inside the handler's wait loop.
    QTimer user;
    user.setInterval(5);
    connect(&user, &QTimer::timeout, this, [&] {
        frmDigital* d = f.OutputDialog();
        // Ticks before the dialog is up, or after it has gone, do nothing.
        if (!d)
            return;
        // Off is pressed on the first tick that finds the dialog. Later ticks wait for
        // StateSelected to fall, so OK cannot overtake the choice.
        if (!opened) {
            opened = true;
            d->cmdOff_Click();
        } else if (!d->StateSelected) {
            d->cmdOK_Click();
            user.stop();
        }
    });
    user.start();
    bool stuck = false;
    // With the form as its context the shot is dropped when the form is destroyed, so it does not
    // fire into a finished test.
    QTimer::singleShot(k7test::Deadline(5000), &f,
                       [&] { // a wait loop that never ends must not hang the run
                           if (frmDigital* d = f.OutputDialog()) {
                               stuck = true;
                               // Pressing OK releases the handler; stuck then makes the test fail
                               // instead of passing late.
                               d->cmdOK_Click();
                           }
                       });
    f.picOutputBit_Click(2);

    QVERIFY(opened);
    QVERIFY(!stuck);
    QCOMPARE(p.boxes(), QStringList());
    // Address 2 and output bits 4: index 2 is bit 2, 1 << 2 = 4, and a set bit is off. Just one
    // call is expected, since the refused click earlier sent none.
    QCOMPARE(toQt(p.calls(Function::K7SetOutput)), QStringList{"K7SetOutput(2, 4) = 0"});
    QCOMPARE(f.OutputBits, uint8_t{4});
}

QTEST_MAIN(CommandsTest)
#include "tst_Commands.moc"
