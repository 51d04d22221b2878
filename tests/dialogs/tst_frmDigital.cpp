// The Output Control dialog: what it hands over to the main window, and when.
// Each test plays the main window's part by clearing StateSelected itself.
#include <QApplication>
#include <QtTest>

#include "Deadline.h"
#include "Declarations.h"
#include "LoadedDialog.h"
#include "frmDigital.h"

namespace {

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

// The data rows name buttons by string. A value other than "on" picks cmdOff, so a misspelt row
// would press Off without complaint.
QPushButton* Button(frmDigital& dialog, const QString& name)
{
    return name == QLatin1String("on") ? dialog.cmdOn : dialog.cmdOff;
}

// The load timer has had its first tick, so toggle clicks may arm a pulse.
bool PastLoadTick(frmDigital& dialog)
{
    // tmrToggle does two jobs: it runs once the dialog is loaded, and again while a pulse is
    // pending. An idle timer therefore means "past the first tick" only as long as no pulse has
    // been armed, which is why the tests wait on this before their first click.
    return !dialog.tmrToggle.isActive();
}

} // namespace

class TestFrmDigital : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and every data row, so an OutputDialogOpen left
    // set by one row cannot leak into the next.
    void init() { Declarations::ResetSharedState(); }

    void loadStep();
    void updateLightsOnePicture_data();
    void updateLightsOnePicture();
    void captionsFollowToggle_data();
    void captionsFollowToggle();
    void plainClickHandsOverOnce_data();
    void plainClickHandsOverOnce();
    void pulse_data();
    void pulse();
    void secondClickDuringPulse_data();
    void secondClickDuringPulse();
    void noPulseWhileLoadTimerRuns_data();
    void noPulseWhileLoadTimerRuns();
    void closing_data();
    void closing();
    void tabReachesEveryControl();
    void enterKey_data();
    void enterKey();
};

void TestFrmDigital::loadStep()
{
    LoadedDialog<frmDigital> dialog;
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Output Control"));
    QCOMPARE(dialog->cmdOn->text(), QStringLiteral("On"));
    QCOMPARE(dialog->cmdOff->text(), QStringLiteral("Off"));
    QVERIFY(!dialog->chkToggle->isChecked());
    QVERIFY(!dialog->StateSelected);
    // Both timers run as soon as the dialog is loaded. noPulseWhileLoadTimerRuns builds on this
    // window before the first tick of tmrToggle.
    QVERIFY(dialog->tmrToggle.isActive());
    QVERIFY(dialog->tmrMain.isActive());
    QVERIFY(!dialog->IsUnloaded());
}

void TestFrmDigital::updateLightsOnePicture_data()
{
    // "before" is shown first and then replaced by "state". The rows that start from the opposite
    // state prove that the lamp lit earlier goes back to the button face: 2 then 1 must leave
    // picOff without its red.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("onColour");
    QTest::addColumn<QColor>("offColour");

    const QColor face = toolkit::ButtonFace();
    QTest::newRow("ON") << 0 << 1 << Green << face;
    QTest::newRow("OFF") << 0 << 2 << face << Red;
    QTest::newRow("ON after OFF") << 2 << 1 << Green << face;
    QTest::newRow("OFF after ON") << 1 << 2 << face << Red;
}

void TestFrmDigital::updateLightsOnePicture()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(QColor, onColour);
    QFETCH(QColor, offColour);

    LoadedDialog<frmDigital> dialog;
    dialog->TriStateOutput = static_cast<int16_t>(before);
    dialog->Update();
    dialog->TriStateOutput = static_cast<int16_t>(state);
    dialog->Update();
    QCOMPARE(dialog->picOn->backColor(), onColour);
    QCOMPARE(dialog->picOff->backColor(), offColour);
}

void TestFrmDigital::captionsFollowToggle_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("onCaption");
    QTest::addColumn<QString>("offCaption");

    // Clicking the box flips it, so one click leaves it ticked and two bring the plain captions
    // back.
    QTest::newRow("ticked") << 1 << "Toggle On"
                            << "Toggle Off";
    QTest::newRow("ticked and unticked again") << 2 << "On"
                                               << "Off";
}

void TestFrmDigital::captionsFollowToggle()
{
    QFETCH(int, clicks);
    QFETCH(QString, onCaption);
    QFETCH(QString, offCaption);

    LoadedDialog<frmDigital> dialog;
    for (int i = 0; i < clicks; ++i)
        dialog->chkToggle->click();
    QCOMPARE(dialog->cmdOn->text(), onCaption);
    QCOMPARE(dialog->cmdOff->text(), offCaption);
}

void TestFrmDigital::plainClickHandsOverOnce_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("state");

    QTest::newRow("On") << "on" << 1;
    QTest::newRow("Off") << "off" << 2;
}

void TestFrmDigital::plainClickHandsOverOnce()
{
    QFETCH(QString, button);
    QFETCH(int, state);

    LoadedDialog<frmDigital> dialog;
    // Without this wait the load timer would still be running, and the check below that a plain
    // click arms no pulse would fail for the wrong reason.
    QTRY_VERIFY(PastLoadTick(*dialog));
    Button(*dialog, button)->click();
    QCOMPARE(dialog->TriStateOutput, state);
    QVERIFY(dialog->StateSelected);
    QVERIFY(!dialog->tmrToggle.isActive());
    // Comparing two booleans checks both directions at once: for state 1, picOn must be green and
    // picOff must not be red; for state 2 it is the other way round.
    QCOMPARE(dialog->picOn->backColor() == Green, state == 1);
    QCOMPARE(dialog->picOff->backColor() == Red, state == 2);
}

void TestFrmDigital::pulse_data()
{
    // "first" is the state handed over by the click and "revert" the opposite one that follows: On
    // gives 1 then 2, Off gives 2 then 1. "busyTicks" is how many timer ticks pass before the test
    // clears StateSelected.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("untickWhilePending");
    QTest::addColumn<int>("busyTicks");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("revert");

    QTest::newRow("Toggle On") << "on" << false << 0 << 1 << 2;
    QTest::newRow("Toggle Off") << "off" << false << 0 << 2 << 1;
    QTest::newRow("Toggle On, unticked while pending") << "on" << true << 0 << 1 << 2;
    QTest::newRow("Toggle Off, main window busy for two ticks") << "off" << false << 2 << 2 << 1;
}

void TestFrmDigital::pulse()
{
    QFETCH(QString, button);
    QFETCH(bool, untickWhilePending);
    QFETCH(int, busyTicks);
    QFETCH(int, first);
    QFETCH(int, revert);

    LoadedDialog<frmDigital> dialog;
    QTRY_VERIFY(PastLoadTick(*dialog));
    dialog->chkToggle->click();
    Button(*dialog, button)->click();
    QCOMPARE(dialog->TriStateOutput, first);
    QVERIFY(dialog->StateSelected);
    QVERIFY(dialog->tmrToggle.isActive());
    // Unticking the box after the click does not call off the pulse. That row still expects state
    // 1 to be followed by 2.
    if (untickWhilePending)
        dialog->chkToggle->click();

    // The revert waits for as long as the first state has not been written.
    QSignalSpy ticks(&dialog->tmrToggle, &QTimer::timeout);
    // StateSelected is still set here, so every tick must leave the state as it is and keep the
    // timer running for another try. With busyTicks at 0 the loop is skipped and the revert may
    // come on the next tick.
    for (int i = 0; i < busyTicks; ++i) {
        QVERIFY(ticks.wait(k7test::Deadline(2000)));
        QCOMPARE(dialog->TriStateOutput, first);
        QVERIFY(dialog->tmrToggle.isActive());
    }

    // Clearing the flag stands for the main window having written the first state. The flag can
    // then be set again only by the revert, so waiting for it is waiting for the pulse to end.
    dialog->StateSelected = false;
    QTRY_VERIFY(dialog->StateSelected);
    QCOMPARE(dialog->TriStateOutput, revert);
    // The pulse ends with one revert: the timer has to stop by itself, or the output would go on
    // being switched.
    QVERIFY(!dialog->tmrToggle.isActive());
    QCOMPARE(dialog->picOn->backColor() == Green, revert == 1);
    QCOMPARE(dialog->picOff->backColor() == Red, revert == 2);
}

void TestFrmDigital::secondClickDuringPulse_data()
{
    // The pending revert belongs to the first click, whatever the second one does. On then Off
    // hands over 1, 2 and finally 2; Off then On hands over 2, 1 and finally 1.
    QTest::addColumn<QString>("firstButton");
    QTest::addColumn<QString>("secondButton");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("revert");

    QTest::newRow("Toggle On, then Toggle Off") << "on"
                                                << "off" << 2 << 2;
    QTest::newRow("Toggle On, then Toggle On") << "on"
                                               << "on" << 1 << 2;
    QTest::newRow("Toggle Off, then Toggle On") << "off"
                                                << "on" << 1 << 1;
    QTest::newRow("Toggle Off, then Toggle Off") << "off"
                                                 << "off" << 2 << 1;
}

void TestFrmDigital::secondClickDuringPulse()
{
    QFETCH(QString, firstButton);
    QFETCH(QString, secondButton);
    QFETCH(int, second);
    QFETCH(int, revert);

    LoadedDialog<frmDigital> dialog;
    QTRY_VERIFY(PastLoadTick(*dialog));
    dialog->chkToggle->click();
    Button(*dialog, firstButton)->click();
    // The test does not enter the event loop between the two clicks, so no tick can slip in and
    // the second click is sure to land while the pulse is pending.
    dialog->StateSelected = false;
    Button(*dialog, secondButton)->click();
    QCOMPARE(dialog->TriStateOutput, second);
    QVERIFY(dialog->StateSelected);
    // The second click's state counts as written from here on, which leaves the revert as the next
    // thing to set StateSelected.
    dialog->StateSelected = false;

    QTRY_VERIFY(dialog->StateSelected);
    QCOMPARE(dialog->TriStateOutput, revert);
    QVERIFY(!dialog->tmrToggle.isActive());
}

void TestFrmDigital::noPulseWhileLoadTimerRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("state");

    QTest::newRow("Toggle On") << "on" << 1;
    QTest::newRow("Toggle Off") << "off" << 2;
}

void TestFrmDigital::noPulseWhileLoadTimerRuns()
{
    QFETCH(QString, button);
    QFETCH(int, state);

    LoadedDialog<frmDigital> dialog;
    // This is a precondition: had the load timer already ticked, the click below would arm an
    // ordinary pulse and the test would prove nothing.
    QVERIFY(dialog->tmrToggle.isActive());
    dialog->chkToggle->click();
    Button(*dialog, button)->click();
    // With the flag cleared, an armed pulse would be free to revert on the next tick. The flag
    // staying clear and the state keeping the clicked value, 1 for On, shows that none was armed.
    dialog->StateSelected = false;

    // The load timer's tick finds nothing armed, stops, and hands nothing over.
    QTRY_VERIFY(PastLoadTick(*dialog));
    QVERIFY(!dialog->StateSelected);
    QCOMPARE(dialog->TriStateOutput, state);
}

void TestFrmDigital::closing_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("OK button") << "ok";
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "escape";
}

// A pulse is pending when the dialog goes: its revert must never come.
void TestFrmDigital::closing()
{
    QFETCH(QString, how);

    // Set by hand so that the check after closing can see the dialog clear it.
    Declarations::OutputDialogOpen = true;
    LoadedDialog<frmDigital> dialog;
    dialog->show();
    QTRY_VERIFY(PastLoadTick(*dialog));
    dialog->chkToggle->click();
    dialog->cmdOn->click();
    // The first state counts as written, so the next tick would hand over the revert if closing
    // did not stop the timer.
    dialog->StateSelected = false;

    if (how == QLatin1String("ok"))
        dialog->cmdOK->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        QVERIFY(dialog->close());
    // These checks run before the test returns to the event loop: closing must reset the flag and
    // stop both timers at once, while the dialog object can still be read. The state stays at 1,
    // not the revert's 2.
    QVERIFY(!Declarations::OutputDialogOpen);
    QVERIFY(dialog->IsUnloaded());
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->tmrToggle.isActive());
    QVERIFY(!dialog->tmrMain.isActive());
    QCOMPARE(dialog->TriStateOutput, 1);
    // The dialog goes away later, through the event loop, so this wait must come last; nothing may
    // read the dialog after it.
    QTRY_VERIFY(dialog.gone());
}

void TestFrmDigital::enterKey_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("state");

    // Return sets off OK from the check box, which closes the dialog and leaves the state at 0. On
    // the On button it presses that button instead, giving state 1 with the dialog still open.
    QTest::newRow("check box focused: OK") << "chkToggle" << true << 0;
    QTest::newRow("On button focused: On") << "cmdOn" << false << 1;
}

void TestFrmDigital::enterKey()
{
    QFETCH(QString, focus);
    QFETCH(bool, closes);
    QFETCH(int, state);

    Declarations::OutputDialogOpen = true;
    LoadedDialog<frmDigital> dialog;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The cast gives both branches of the conditional the common type QWidget*.
    QWidget* target =
        focus == QLatin1String("cmdOn") ? static_cast<QWidget*>(dialog->cmdOn) : dialog->chkToggle;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(dialog->IsUnloaded(), closes);
    QCOMPARE(Declarations::OutputDialogOpen, !closes);
    QCOMPARE(dialog->TriStateOutput, state);
}

// Tab runs through every button and the Toggle box, and round again.
void TestFrmDigital::tabReachesEveryControl()
{
    LoadedDialog<frmDigital> dialog;
    dialog->show();
    dialog->activateWindow();
    // QApplication::focusWidget() gives null while no window of the program is active, so the walk
    // cannot start before this.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QSet<QWidget*> reached;
    // Eight presses go twice round four controls, so it does not matter where the focus starts.
    // The set drops repeats, and comparing it whole also catches an unexpected extra stop.
    for (int press = 0; press < 8; ++press) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(reached,
             (QSet<QWidget*>{dialog->cmdOn, dialog->cmdOff, dialog->cmdOK, dialog->chkToggle}));
}

QTEST_MAIN(TestFrmDigital)
#include "tst_frmDigital.moc"
