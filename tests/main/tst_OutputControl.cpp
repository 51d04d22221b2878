// Switching an output from the main window: the click handlers, the wait loop
// that writes every state the Output Control dialog hands over, and the pulse,
// all seen through the simulated bus's call log.
#include <ctime>

#include <QRegularExpression>

#include "PanelFixture.h"
#include "frmDigital.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);
const QString Failed = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");

// The clock the bus stamps its call log with.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

frmDigital& Dialog(Panel& p)
{
    frmDigital* d = p.form->OutputDialog();
    if (!d)
        qFatal("the Output Control dialog is not loaded");
    return *d;
}

// Plays the user of the Output Control dialog; a stuck handler gets OK pressed
// for it or, with no dialog left to press it on, its flag cleared.
struct OutputUser : DialogUser {
    explicit OutputUser(Panel& p, int tickMs = 5)
        : DialogUser(
              [&p] {
                  if (frmDigital* d = p.form->OutputDialog()) {
                      d->cmdOK_Click();
                      return true;
                  }
                  const bool stuck = OutputDialogOpen;
                  OutputDialogOpen = false;
                  return stuck;
              },
              tickMs)
    {
    }
};

// Puts a known byte on the K7 and on the screen before the test clicks.
bool StartWithOutputs(Panel& p, uint8_t bits)
{
    p.form->Form_Load();
    p.form->OutputBits = bits;
    if (p.loaded.driver->K7SetOutput(p.form->MyAddress, bits) != 0)
        return false;
    const bool shown = QTest::qWaitFor([&] {
        for (uint8_t n = 0; n < 8; ++n)
            if (p.form->lblOutputStatus[n]->text() != (IsBitSet(n, bits) ? "OFF" : "ON"))
                return false;
        return true;
    });
    Panel::check(p.bus.ClearLog());
    p.messages.shown.clear();
    return shown;
}

std::vector<rlbsim::LogEntry> Writes(Panel& p)
{
    auto log = p.bus.Log(Function::K7SetOutput);
    Panel::check(log.status);
    return log.value;
}

// What the dialog offers and shows: its state controls, its OK, its lit picture.
QString Looks(frmDigital& d)
{
    const int on =
        int(d.cmdOn->isEnabled()) + int(d.cmdOff->isEnabled()) + int(d.chkToggle->isEnabled());
    const QString choices = on == 3   ? QStringLiteral("on")
                            : on == 0 ? QStringLiteral("off")
                                      : QStringLiteral("mixed");
    const bool litOn = d.picOn->backColor() == Green, litOff = d.picOff->backColor() == Red;
    const QString shows = litOn == litOff ? QStringLiteral("?")
                          : litOn         ? QStringLiteral("ON")
                                          : QStringLiteral("OFF");
    return QStringLiteral("choices %1, OK %2, shows %3")
        .arg(choices, d.cmdOK->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"), shows);
}

QStringList WrittenBytes(Panel& p)
{
    return toQt(p.calls(Function::K7SetOutput));
}

QString Write(int bits)
{
    return QStringLiteral("K7SetOutput(2, %1) = 0").arg(bits);
}

QStringList WriteLines(const QList<int>& bytes)
{
    QStringList lines;
    for (int b : bytes)
        lines << Write(b);
    return lines;
}

// Clicks another output from inside the running wait loop. The click's own
// loop runs inside a timer of its own, so the script keeps ticking meanwhile.
void ClickOutputLater(Panel& p, int index, bool& returned)
{
    QTimer::singleShot(0, [&p, index, &returned] {
        p.form->picOutputBit_Click(static_cast<int16_t>(index));
        returned = true;
    });
}

} // namespace

class OutputControlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { dropRaiseWarnings(); }
    void clickOpensDialog_data();
    void clickOpensDialog();
    void refusedWhileAnotherDialogIsOpen_data();
    void refusedWhileAnotherDialogIsOpen();
    void choiceWritesTheWholeByteOnce_data();
    void choiceWritesTheWholeByteOnce();
    void choiceIsWrittenAtOnce();
    void failure_data();
    void failure();
    void pulse_data();
    void pulse();
    void clickOnAnotherOutputReprimes();
    void closing_data();
    void closing();
};

void OutputControlTest::clickOpensDialog_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QColor>("onColour");
    QTest::addColumn<QColor>("offColour");

    const QColor face = toolkit::ButtonFace();
    QTest::newRow("picture box, output ON") << "box" << 0x00 << Green << face;
    QTest::newRow("number 3, output ON") << "number" << 0xFB << Green << face;
    QTest::newRow("state caption, output OFF") << "state" << 0x04 << face << Red;
    QTest::newRow("mouse on the box, output OFF") << "mouse box" << 0xFF << face << Red;
    // The number lies inside the box: its click must not reach the box as well.
    QTest::newRow("mouse on the number, output ON") << "mouse number" << 0x00 << Green << face;
}

void OutputControlTest::clickOpensDialog()
{
    QFETCH(QString, control);
    QFETCH(int, bits);
    QFETCH(QColor, onColour);
    QFETCH(QColor, offColour);

    Panel p;
    QVERIFY(StartWithOutputs(p, static_cast<uint8_t>(bits)));

    QString title;
    QColor on, off;
    bool flagWhileOpen = false;
    OutputUser user(p);
    user.then([&] {
        frmDigital& d = Dialog(p);
        title = d.windowTitle();
        on = d.picOn->backColor();
        off = d.picOff->backColor();
        flagWhileOpen = OutputDialogOpen && d.isVisible();
        d.cmdOK_Click();
    });
    if (control == "box")
        p.form->picOutputBit_Click(2);
    else if (control == "number")
        p.form->lblOutputNumber_Click(2);
    else if (control == "state")
        p.form->lblOutputStatus_Click(2);
    else if (control == "mouse box")
        QTest::mouseClick(p.form->picOutputBit[2], Qt::LeftButton, {}, QPoint(4, 4));
    else
        QTest::mouseClick(p.form->lblOutputNumber[2], Qt::LeftButton);

    QVERIFY2(user.ok(), user.where());
    QCOMPARE(title, QStringLiteral("TTL Output # 3"));
    QCOMPARE(on, onColour);
    QCOMPARE(off, offColour);
    QVERIFY(flagWhileOpen);
    QVERIFY(!OutputDialogOpen);
    QCOMPARE(WrittenBytes(p), QStringList());
}

void OutputControlTest::refusedWhileAnotherDialogIsOpen_data()
{
    QTest::addColumn<bool>("motor");
    QTest::newRow("motor dialog open") << true;
    QTest::newRow("factory dialog open") << false;
}

void OutputControlTest::refusedWhileAnotherDialogIsOpen()
{
    QFETCH(bool, motor);
    Panel p;
    p.startAndClearLog();
    (motor ? MotorDialogOpen : FactoryDialogOpen) = true;

    OutputUser rescue(p); // no steps: it only steps in if a dialog opens anyway
    p.form->picOutputBit_Click(2);

    QVERIFY(!rescue.rescued());
    QVERIFY(!p.form->OutputDialog());
    QVERIFY(!OutputDialogOpen);
    QCOMPARE(motor ? MotorDialogOpen : FactoryDialogOpen, true);
    QCOMPARE(toQt(p.calls()), QStringList());
    QVERIFY(p.messages.shown.empty());
}

void OutputControlTest::choiceWritesTheWholeByteOnce_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("written");

    QTest::newRow("ON on an output already ON") << 0x00 << 2 << true << 0x00;
    QTest::newRow("OFF on output 3, others mixed") << 0xA1 << 2 << false << 0xA5;
    QTest::newRow("ON on output 3, others mixed") << 0xA5 << 2 << true << 0xA1;
    QTest::newRow("OFF on output 8") << 0x21 << 7 << false << 0xA1;
    QTest::newRow("ON on output 1") << 0x5B << 0 << true << 0x5A;
    QTest::newRow("OFF on an output already OFF") << 0x5A << 6 << false << 0x5A;
}

void OutputControlTest::choiceWritesTheWholeByteOnce()
{
    QFETCH(int, before);
    QFETCH(int, index);
    QFETCH(bool, on);
    QFETCH(int, written);

    Panel p("static");
    QVERIFY(StartWithOutputs(p, static_cast<uint8_t>(before)));

    OutputUser user(p);
    user.then([&] { (on ? Dialog(p).cmdOn : Dialog(p).cmdOff)->click(); })
        .when([&] { return !Dialog(p).StateSelected; }, [] {})
        // A few more passes of the loop, to show the state is not written again.
        .then([] {})
        .then([&] { Dialog(p).cmdOK_Click(); });
    p.form->picOutputBit_Click(static_cast<int16_t>(index));

    QVERIFY2(user.ok(), user.where());
    QCOMPARE(WrittenBytes(p), QStringList{Write(written)});
    QCOMPARE(p.value(p.bus.Output(417)), written);
    QTRY_COMPARE(p.form->lblOutputStatus[index]->text(),
                 on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

// The loop sleeps between events, yet the click that hands a state over must
// wake it: with the timers quiet nothing else would, so a late write shows.
void OutputControlTest::choiceIsWrittenAtOnce()
{
    Panel p("static");
    QVERIFY(StartWithOutputs(p, 0x00));

    std::vector<int64_t> clicked;
    auto press = [&](bool on) {
        return [&p, &clicked, on] {
            clicked.push_back(NowMs());
            QTest::mouseClick(on ? Dialog(p).cmdOn : Dialog(p).cmdOff, Qt::LeftButton);
        };
    };
    OutputUser user(p, 150);
    user.then([&] {
        p.form->tmrMain.stop();
        Dialog(p).tmrMain.stop();
    });
    for (bool on : {false, true, false, true})
        user.then(press(on));
    user.then([&] { Dialog(p).cmdOK_Click(); });
    p.form->picOutputBit_Click(2);

    QVERIFY2(user.ok(), user.where());
    const auto writes = Writes(p);
    QCOMPARE(writes.size(), clicked.size());
    for (std::size_t n = 0; n < writes.size(); ++n) {
        const int64_t latency = writes[n].timeMs - clicked[n];
        QVERIFY2(
            latency >= 0 && latency < k7test::Deadline(50),
            qPrintable(QStringLiteral("write %1 came %2 ms after its click").arg(n).arg(latency)));
    }
}

void OutputControlTest::failure_data()
{
    QTest::addColumn<int>("index");       // the output the dialog is re-primed to, else 2
    QTest::addColumn<QString>("failing"); // what makes the K7 fail while the dialog is open
    QTest::addColumn<QStringList>("failedWrites");
    QTest::addColumn<QString>("written"); // Off after Restart Device

    QTest::newRow("a poll fails") << 2 << "K7GetInput" << QStringList() << Write(4);
    QTest::newRow("Off fails") << 2 << "K7SetOutput" << QStringList{"K7SetOutput(2, 4) = 7"}
                               << Write(4);
    QTest::newRow("Off fails after a click on output 6 re-primed the dialog")
        << 5 << "K7SetOutput" << QStringList{"K7SetOutput(2, 32) = 7"} << Write(32);
    QTest::newRow("a poll fails after the re-prime")
        << 5 << "K7GetInput" << QStringList() << Write(32);
    QTest::newRow("a baud-rate change fails") << 2 << "SetBaudRate" << QStringList() << Write(4);
}

// The K7 fails while the dialog is open: the dialog stays, takes no choices
// and shows what the K7 last got; after Restart Device it writes again, to
// the output its title names, as a dialog opened afresh would.
void OutputControlTest::failure()
{
    QFETCH(int, index);
    QFETCH(QString, failing);
    QFETCH(QStringList, failedWrites);
    QFETCH(QString, written);

    Panel p("static");
    QVERIFY(StartWithOutputs(p, 0x00));
    QStringList seen, writesWhileFailed, writesAfterRestart;
    bool innerReturned = false;
    {
        OutputUser user(p);
        if (index != 2)
            user.then([&] { ClickOutputLater(p, index, innerReturned); })
                .when([&] { return Dialog(p).windowTitle().endsWith(QString::number(index + 1)); },
                      [] {});
        user.then([&] {
                Panel::check(p.bus.Fail(*rlbsim::FunctionFromName(failing.toStdString()), 7, 1));
                if (failing == "K7SetOutput")
                    Dialog(p).cmdOff->click();
                if (failing == "SetBaudRate") {
                    p.messages.answers.push_back("19200");
                    p.form->mnuLocalRLBSetBaudRate_Click();
                }
            })
            .when([&] { return p.form->DeviceFailed; }, [&] { seen << Looks(Dialog(p)); })
            // A click on a disabled button does nothing; ticks go by unwritten.
            .then([&] { Dialog(p).cmdOn->click(); })
            .then([] {})
            .then([&] {
                writesWhileFailed = WrittenBytes(p);
                Panel::check(p.bus.ClearLog());
                p.form->mnuLocalRestartDevice->trigger();
                seen << Looks(Dialog(p));
                Panel::check(p.bus.ClearLog());
                Dialog(p).cmdOff->click();
            })
            .when([&] { return !Dialog(p).StateSelected; },
                  [&] {
                      seen << Looks(Dialog(p));
                      writesAfterRestart = WrittenBytes(p);
                      Dialog(p).cmdOK->click();
                  });
        p.form->picOutputBit_Click(2);
        QVERIFY2(user.ok(), user.where());
    }
    QCOMPARE(innerReturned, index != 2);
    QCOMPARE(seen, (QStringList{"choices off, OK on, shows ON", "choices on, OK on, shows ON",
                                "choices on, OK on, shows OFF"}));
    QCOMPARE(writesWhileFailed, failedWrites);
    QCOMPARE(writesAfterRestart, QStringList{written});
    // One report, and no other message besides the input box of the command.
    QCOMPARE(p.boxes().filter(QRegularExpression(QStringLiteral("^(?!input:)"))),
             QStringList{Failed});
    QCOMPARE(LastErrorCode, 7);
    QVERIFY(!OutputDialogOpen);
    QTRY_VERIFY(!p.form->OutputDialog());
}

void OutputControlTest::pulse_data()
{
    // What the user does, a step at a time: "toggle" ticks the box, "settle"
    // waits out the pulse timer that runs from the load, "written" waits for
    // the last choice to reach the bus, "ok" closes the dialog.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<bool>("pulsed"); // the last write is a revert, ~300 ms after the first

    QTest::newRow("Toggle On from OFF")
        << QStringList{"toggle", "settle", "on"} << 0x04 << QList<int>{0x00, 0x04} << true;
    QTest::newRow("Toggle On from ON")
        << QStringList{"toggle", "settle", "on"} << 0x00 << QList<int>{0x00, 0x04} << true;
    QTest::newRow("Toggle Off, others mixed")
        << QStringList{"toggle", "settle", "off"} << 0x81 << QList<int>{0x85, 0x81} << true;
    QTest::newRow("second toggle click sets its state, the first revert still comes")
        << QStringList{"toggle", "settle", "on", "written", "off"} << 0x00
        << QList<int>{0x00, 0x04, 0x04} << true;
    QTest::newRow("unticking Toggle keeps the revert")
        << QStringList{"toggle", "settle", "off", "untoggle"} << 0x00 << QList<int>{0x04, 0x00}
        << true;
    QTest::newRow("OK while the revert is pending: it never comes")
        << QStringList{"toggle", "settle", "on", "written", "ok"} << 0x04 << QList<int>{0x00}
        << false;
    QTest::newRow("Toggle On in the first 300 ms arms nothing")
        << QStringList{"toggle", "on"} << 0x04 << QList<int>{0x00} << false;
    QTest::newRow("Toggle Off in the first 300 ms arms nothing")
        << QStringList{"toggle", "off"} << 0x00 << QList<int>{0x04} << false;
}

void OutputControlTest::pulse()
{
    QFETCH(QStringList, actions);
    QFETCH(int, before);
    QFETCH(QList<int>, written);
    QFETCH(bool, pulsed);

    Panel p("static");
    QVERIFY(StartWithOutputs(p, static_cast<uint8_t>(before)));

    std::vector<int64_t> clicked;
    bool firstClickAfterLoadTick = false;
    OutputUser user(p);
    for (const QString& a : actions) {
        if (a == "settle")
            user.when([&] { return !Dialog(p).tmrToggle.isActive(); }, [] {});
        else if (a == "written")
            user.when([&] { return !Dialog(p).StateSelected; }, [] {});
        else if (a == "ok")
            user.then([&] { Dialog(p).cmdOK_Click(); });
        else if (a == "toggle" || a == "untoggle")
            user.then([&p, a] { Dialog(p).chkToggle->setChecked(a == "toggle"); });
        else
            user.then([&p, &clicked, &firstClickAfterLoadTick, a] {
                frmDigital& d = Dialog(p);
                if (clicked.empty())
                    firstClickAfterLoadTick = !d.tmrToggle.isActive();
                clicked.push_back(NowMs());
                (a == "on" ? d.cmdOn : d.cmdOff)->click();
            });
    }
    // Once the pulse timer has stopped with everything written, nothing more can come.
    const bool closedEarly = actions.contains("ok");
    if (!closedEarly)
        user.when([&] { return !Dialog(p).tmrToggle.isActive() && !Dialog(p).StateSelected; },
                  [&] { Dialog(p).cmdOK_Click(); });
    p.form->picOutputBit_Click(2);

    QVERIFY2(user.ok(), user.where());
    if (closedEarly) {
        QTRY_VERIFY(!p.form->OutputDialog());
        // Proving an absence: there is nothing to wait on, so let the window
        // poll five times, past the revert's tick however slow the machine.
        const int polls = p.count(Function::K7GetInput);
        QTRY_VERIFY(p.count(Function::K7GetInput) >= polls + 5);
    }
    QCOMPARE(firstClickAfterLoadTick, actions.contains("settle"));
    QCOMPARE(WrittenBytes(p), WriteLines(written));
    const auto writes = Writes(p);
    QVERIFY2(writes.front().timeMs - clicked.front() < k7test::Deadline(50),
             "the first state was written late");
    if (pulsed) {
        const int64_t pulse = writes.back().timeMs - writes.front().timeMs;
        QVERIFY2(pulse >= 250 && pulse <= k7test::Deadline(600),
                 qPrintable(QStringLiteral("a pulse of %1 ms").arg(pulse)));
    }
    QTRY_COMPARE(p.form->lblOutputStatus[2]->text(),
                 IsBitSet(2, static_cast<uint8_t>(written.back())) ? QStringLiteral("OFF")
                                                                   : QStringLiteral("ON"));
}

// A second click runs its own wait loop inside the first; one OK ends both.
void OutputControlTest::clickOnAnotherOutputReprimes()
{
    Panel p("static");
    QVERIFY(StartWithOutputs(p, 0x20));

    bool innerReturned = false;
    QString title, onCaption;
    int state = 0;
    QColor off;
    OutputUser user(p);
    user.then([&] { Dialog(p).chkToggle->setChecked(true); })
        .then([&] { ClickOutputLater(p, 5, innerReturned); })
        .when([&] { return Dialog(p).windowTitle() != QStringLiteral("TTL Output # 3"); },
              [&] {
                  frmDigital& d = Dialog(p);
                  title = d.windowTitle();
                  state = d.TriStateOutput;
                  off = d.picOff->backColor();
                  onCaption = d.cmdOn->text();
                  d.chkToggle->setChecked(false);
                  d.cmdOn->click();
              })
        .when([&] { return !Dialog(p).StateSelected; }, [&] { Dialog(p).cmdOK_Click(); });
    p.form->picOutputBit_Click(2);

    QVERIFY2(user.ok(), user.where());
    QVERIFY(innerReturned);
    QVERIFY(!OutputDialogOpen);
    QCOMPARE(title, QStringLiteral("TTL Output # 6"));
    QCOMPARE(state, 2);
    QCOMPARE(off, Red);
    QCOMPARE(onCaption, QStringLiteral("Toggle On"));
    QCOMPARE(WrittenBytes(p), QStringList{Write(0x00)});
}

void OutputControlTest::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << "ok";
    QTest::newRow("title-bar close button") << "close";
    QTest::newRow("program exit") << "exit";
}

void OutputControlTest::closing()
{
    QFETCH(QString, how);
    Panel p;
    p.startAndClearLog();

    OutputUser user(p);
    user.then([&] {
        frmDigital& d = Dialog(p);
        if (how == "ok")
            QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        else if (how == "close")
            d.close();
        else
            p.form->mnuExit->trigger();
    });
    p.form->lblOutputStatus_Click(2);

    QVERIFY2(user.ok(), user.where());
    QVERIFY(!p.form->OutputDialog());
    QCOMPARE(WrittenBytes(p), QStringList());
    if (how == "exit") {
        // The loop does not outlive the program: the driver's close is the last call.
        const QStringList calls = toQt(p.calls());
        QVERIFY(!calls.isEmpty());
        QCOMPARE(calls.back(), QStringLiteral("CloseRLB() = 0"));
        QCOMPARE(p.programEnd.statuses, std::vector<int>{0});
    } else {
        QVERIFY(!OutputDialogOpen);
        QVERIFY(!p.programEnd.ended());
    }
}

QTEST_MAIN(OutputControlTest)
#include "tst_OutputControl.moc"
