// Driving a motor from the main window: the click on a motor image, the wait
// loop that encodes and writes every state the Motor Control dialog hands
// over, the paused polling and what the window does once the dialog closes.
#include <cmath>

#include <QRegularExpression>

#include "PanelFixture.h"
#include "frmK7MotorCtrl.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);
const QString Failed = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");

frmK7MotorCtrl& Dialog(Panel& p)
{
    frmK7MotorCtrl* d = p.form->MotorDialog();
    if (!d)
        qFatal("the Motor Control dialog is not loaded");
    return *d;
}

// Plays the user of the Motor Control dialog; a stuck handler gets OK pressed
// for it or, with no dialog left to press it on, its flag cleared.
struct MotorUser : DialogUser {
    explicit MotorUser(Panel& p)
        : DialogUser(
              [&p] {
                  if (frmK7MotorCtrl* d = p.form->MotorDialog()) {
                      d->cmdOK_Click();
                      return true;
                  }
                  const bool stuck = MotorDialogOpen;
                  MotorDialogOpen = false;
                  return stuck;
              },
              5)
    {
    }
};

QPushButton* Button(frmK7MotorCtrl& d, const QString& name)
{
    if (name == QLatin1String("forward"))
        return d.cmdForward;
    if (name == QLatin1String("reverse"))
        return d.cmdReverse;
    return d.cmdOff;
}

// The one state picture the dialog shows, or -1 when it shows none or several.
int ShownPicture(frmK7MotorCtrl& d)
{
    int shown = -1;
    for (int s = 0; s < 4; ++s) {
        if (!d.imgMotorStatus[static_cast<std::size_t>(s)]->isVisibleTo(&d))
            continue;
        if (shown >= 0)
            return -1;
        shown = s;
    }
    return shown;
}

// What the dialog offers and shows: its state controls, its OK, its picture,
// and whether the main window polls meanwhile.
QString Looks(Panel& p)
{
    frmK7MotorCtrl& d = Dialog(p);
    const int on = int(d.cmdForward->isEnabled()) + int(d.cmdReverse->isEnabled()) +
                   int(d.cmdOff->isEnabled());
    const QString choices = on == 3   ? QStringLiteral("on")
                            : on == 0 ? QStringLiteral("off")
                                      : QStringLiteral("mixed");
    return QStringLiteral("choices %1, OK %2, shows %3, polling %4")
        .arg(choices, d.cmdOK->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(ShownPicture(d))
        .arg(p.form->tmrMain.isActive() ? QStringLiteral("on") : QStringLiteral("off"));
}

// Puts a known motor byte on the K7 and on the screen before the test clicks.
bool StartWithMotors(Panel& p, uint8_t bits)
{
    p.form->Form_Load();
    p.form->MotorBits = bits;
    if (p.loaded.driver->K7SetMotors(p.form->MyAddress, bits) != 0)
        return false;
    p.form->UpdateDisplay();
    Panel::check(p.bus.ClearLog());
    p.messages.shown.clear();
    return p.form->tmrMain.isActive();
}

// Opens the dialog on an image, presses the buttons one after the other, each
// once the state before it is written, then OK; returns the motor writes made.
QStringList Choose(Panel& p, int image, const QStringList& buttons)
{
    Panel::check(p.bus.ClearLog());
    MotorUser user(p);
    for (const QString& b : buttons)
        user.then([&p, b] { Button(Dialog(p), b)->click(); })
            .when([&] { return !Dialog(p).StateSelected; }, [] {});
    // A few more passes of the loop, to show no state is written again.
    user.then([] {}).then([] {}).then([&] { Dialog(p).cmdOK_Click(); });
    p.form->imgMotorStatus_Click(static_cast<int16_t>(image));
    if (!user.ok())
        return {QString::fromLatin1(user.where())};
    return toQt(p.calls(Function::K7SetMotors));
}

QString Write(int bits)
{
    return QStringLiteral("K7SetMotors(2, %1) = 0").arg(bits);
}

// How far a motor label's centre stands from where the layout centres it, in pixels.
double OffCentre(frmK7Main& f, QWidget* label, double eighths)
{
    const QRect inner = f.picMotor->contentsRect();
    const double centre = label->x() - inner.left() + label->width() / 2.0;
    return std::abs(centre - eighths * inner.width() / 8.0);
}

} // namespace

class MotorControlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { dropRaiseWarnings(); }
    void encoding_data();
    void encoding();
    void clickOpensDialog_data();
    void clickOpensDialog();
    void refusedWhileAnotherDialogIsOpen_data();
    void refusedWhileAnotherDialogIsOpen();
    void pollingPausesWhileOpen_data();
    void pollingPausesWhileOpen();
    void programExitWhileOpen();
    void failedWrite_data();
    void failedWrite();
};

void MotorControlTest::encoding_data()
{
    // One dialog each: "image button...", and the bytes it writes.
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("from start-up: reverse, motor 2 forward, motor 1 off")
        << QStringList{"0 reverse", "4 forward", "0 off"} << QStringList{"35", "111", "79"}
        << QStringList{"OFF", "Forward"};
    QTest::newRow("reverse while running forward: one write, A cleared and B set")
        << QStringList{"0 forward", "1 reverse"} << QStringList{"19", "35"}
        << QStringList{"Reverse", "OFF"};
    QTest::newRow("forward then reverse in one dialog: no OFF between")
        << QStringList{"0 forward reverse"} << QStringList{"19 35"}
        << QStringList{"Reverse", "OFF"};
    QTest::newRow("motor 2: the state it already has, written again")
        << QStringList{"4 forward", "5 forward forward"} << QStringList{"76", "76 76"}
        << QStringList{"OFF", "Forward"};
    QTest::newRow("motor 2 off after reverse keeps its low pair")
        << QStringList{"7 reverse", "6 off"} << QStringList{"140", "12"}
        << QStringList{"OFF", "OFF"};
}

void MotorControlTest::encoding()
{
    QFETCH(QStringList, choices);
    QFETCH(QStringList, written);
    QFETCH(QStringList, captions);

    Panel p("static");
    p.startAndClearLog();
    for (qsizetype n = 0; n < choices.size(); ++n) {
        QStringList buttons = choices[n].split(QLatin1Char(' '));
        const int image = buttons.takeFirst().toInt();
        QStringList writes;
        for (const QString& bits : written[n].split(QLatin1Char(' ')))
            writes << Write(bits.toInt());
        QCOMPARE(Choose(p, image, buttons), writes);
        QCOMPARE(QString::number(p.value(p.bus.Motors(417))),
                 written[n].split(QLatin1Char(' ')).back());
    }
    QCOMPARE(p.form->lblMotorStatus[0]->text(), captions[0]);
    QCOMPARE(p.form->lblMotorStatus[1]->text(), captions[1]);
}

void MotorControlTest::clickOpensDialog_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("mouse");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("picture");

    QTest::newRow("motor 1 off, its image") << 0x00 << 0 << false << "Motor #1" << 0;
    QTest::newRow("motor 1 forward, a hidden image of it") << 0x13 << 2 << false << "Motor #1" << 1;
    QTest::newRow("motor 1 in state 3: up arrow") << 0x30 << 3 << false << "Motor #1" << 3;
    QTest::newRow("motor 2 reverse, image 4") << 0x8F << 4 << false << "Motor #2" << 2;
    QTest::newRow("motor 2 in state 3: up arrow") << 0xC0 << 7 << false << "Motor #2" << 3;
    QTest::newRow("mouse on motor 2, forward") << 0x6F << 5 << true << "Motor #2" << 1;
}

void MotorControlTest::clickOpensDialog()
{
    QFETCH(int, bits);
    QFETCH(int, image);
    QFETCH(bool, mouse);
    QFETCH(QString, title);
    QFETCH(int, picture);

    Panel p;
    QVERIFY(StartWithMotors(p, static_cast<uint8_t>(bits)));

    QString shownTitle;
    int shown = -2;
    bool openAndPaused = false;
    MotorUser user(p);
    user.then([&] {
        frmK7MotorCtrl& d = Dialog(p);
        shownTitle = d.windowTitle();
        shown = ShownPicture(d);
        openAndPaused = MotorDialogOpen && d.isVisible() && !p.form->tmrMain.isActive();
        d.cmdOK_Click();
    });
    if (mouse) {
        QVERIFY(p.form->imgMotorStatus[image]->isVisible());
        QTest::mouseClick(p.form->imgMotorStatus[image], Qt::LeftButton);
    } else {
        p.form->imgMotorStatus_Click(static_cast<int16_t>(image));
    }

    QVERIFY2(user.ok(), user.where());
    QCOMPARE(shownTitle, title);
    QCOMPARE(shown, picture);
    QVERIFY(openAndPaused);
    QVERIFY(!MotorDialogOpen);
    QVERIFY(p.form->tmrMain.isActive());
    QCOMPARE(p.count(Function::K7SetMotors), 0);
}

void MotorControlTest::refusedWhileAnotherDialogIsOpen_data()
{
    QTest::addColumn<bool>("output");
    QTest::newRow("output dialog open") << true;
    QTest::newRow("factory dialog open") << false;
}

void MotorControlTest::refusedWhileAnotherDialogIsOpen()
{
    QFETCH(bool, output);
    Panel p;
    p.startAndClearLog();
    (output ? OutputDialogOpen : FactoryDialogOpen) = true;

    MotorUser rescue(p); // no steps: it only presses OK if a dialog opens anyway
    p.form->imgMotorStatus_Click(0);

    QVERIFY(!rescue.rescued());
    QVERIFY(!p.form->MotorDialog());
    QVERIFY(!MotorDialogOpen);
    QCOMPARE(output ? OutputDialogOpen : FactoryDialogOpen, true);
    QVERIFY(p.form->tmrMain.isActive());
    QCOMPARE(toQt(p.calls()), QStringList());
}

void MotorControlTest::pollingPausesWhileOpen_data()
{
    QTest::addColumn<bool>("tall");
    QTest::addColumn<bool>("closeButton");

    QTest::newRow("bands, OK") << false << false;
    QTest::newRow("bands, title-bar close button") << false << true;
    QTest::newRow("columns, OK") << true << false;
}

void MotorControlTest::pollingPausesWhileOpen()
{
    QFETCH(bool, tall);
    QFETCH(bool, closeButton);

    Panel p("static");
    frmK7Main& f = *p.form;
    f.Form_Load();
    if (tall)
        f.resize(360, 620);
    QTRY_COMPARE(f.ClientArea()->height() > f.ClientArea()->width(), tall);
    QTRY_COMPARE(f.lblInputStatus[0]->text(), QStringLiteral("OFF"));
    Panel::check(p.bus.ClearLog());
    const int16_t gapBefore = f.LayoutGap;

    int alignTicks = 0;
    int pollsWhileOpen = -1;
    QStringList inputsWhileOpen;
    MotorUser user(p);
    user.then([&] {
            connect(&Dialog(p).tmrAlign, &QTimer::timeout, &Dialog(p), [&] { ++alignTicks; });
            Panel::check(p.bus.SetInputs(417, 0xA5));
        })
        // Three ticks of the dialog's timer span more than two polls.
        .when([&] { return alignTicks >= 3; },
              [&] {
                  pollsWhileOpen = p.count(Function::K7GetInput);
                  for (int n = 0; n < 8; ++n)
                      inputsWhileOpen << f.lblInputStatus[n]->text();
                  Dialog(p).cmdForward->click();
              })
        .when([&] { return !Dialog(p).StateSelected; },
              [&] {
                  if (closeButton)
                      Dialog(p).close();
                  else
                      Dialog(p).cmdOK->click();
              });
    f.imgMotorStatus_Click(4);

    QVERIFY2(user.ok(), user.where());
    QCOMPARE(pollsWhileOpen, 0);
    QCOMPARE(inputsWhileOpen, QStringList(8, QStringLiteral("OFF")));
    QCOMPARE(toQt(p.calls(Function::K7SetMotors)), QStringList{Write(0x4C)});

    // Caught up before the handler returns, without waiting for a poll.
    QVERIFY(!MotorDialogOpen);
    QCOMPARE(p.count(Function::K7GetInput), 1);
    for (uint8_t n = 0; n < 8; ++n) {
        const bool on = IsBitSet(n, 0xA5);
        QCOMPARE(f.lblInputStatus[n]->text(), on ? QStringLiteral("ON") : QStringLiteral("OFF"));
        QCOMPARE(f.picInputBit[n]->backColor(), on ? Green : Red);
    }
    for (int k = 4; k < 8; ++k)
        QCOMPARE(f.imgMotorStatus[k]->isVisibleTo(f.picMotor), k == 5);
    QCOMPARE(f.lblMotorStatus[1]->text(), QStringLiteral("Forward"));
    QVERIFY(f.tmrMain.isActive());

    // Centred in the column, or at one, three, five and seven eighths of the band.
    QWidget* const labels[] = {f.lblMotorNumber[0], f.lblMotorStatus[0], f.lblMotorNumber[1],
                               f.lblMotorStatus[1]};
    for (int n = 0; n < 4; ++n) {
        const double off = OffCentre(f, labels[n], tall ? 4 : 2 * n + 1);
        QVERIFY2(off <= 1.0,
                 qPrintable(QStringLiteral("motor label %1 is %2 px off centre").arg(n).arg(off)));
    }
    if (tall)
        QCOMPARE(f.LayoutGap, gapBefore); // the input captions in columns are placed with it
    QTRY_VERIFY(p.count(Function::K7GetInput) > 1);
}

void MotorControlTest::programExitWhileOpen()
{
    Panel p;
    p.startAndClearLog();

    MotorUser user(p);
    user.then([&] { p.form->mnuExit->trigger(); });
    p.form->imgMotorStatus_Click(0);

    // The loop does not outlive the program: no refresh or poll after the driver's close.
    QVERIFY2(user.ok(), user.where());
    QVERIFY(!p.form->MotorDialog());
    const QStringList calls = toQt(p.calls());
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.back(), QStringLiteral("CloseRLB() = 0"));
    QCOMPARE(p.programEnd.statuses, std::vector<int>{0});
    QVERIFY(!p.form->tmrMain.isActive());
}

void MotorControlTest::failedWrite_data()
{
    QTest::addColumn<int>("image");       // the motor image the dialog is re-primed to, else 0
    QTest::addColumn<QString>("failing"); // what makes the K7 fail while the dialog is open
    QTest::addColumn<QStringList>("failedWrites");
    QTest::addColumn<QString>("written"); // Reverse after Restart Device

    QTest::newRow("Reverse fails")
        << 0 << "K7SetMotors" << QStringList{"K7SetMotors(2, 35) = 7"} << Write(35);
    QTest::newRow("Reverse fails after a click on motor 2 re-primed the dialog")
        << 4 << "K7SetMotors" << QStringList{"K7SetMotors(2, 140) = 7"} << Write(140);
    QTest::newRow("a baud-rate change fails") << 0 << "SetBaudRate" << QStringList() << Write(35);
    // The address change reads the inputs at once, and that read fails.
    QTest::newRow("a poll fails after an address change")
        << 4 << "K7GetInput" << QStringList() << QStringLiteral("K7SetMotors(7, 140) = 0");
}

// The K7 fails while the dialog is open: the dialog stays, takes no choices
// and shows what the K7 last got; after Restart Device it writes again, to
// the motor its title names, with polling paused as in a dialog opened afresh.
void MotorControlTest::failedWrite()
{
    QFETCH(int, image);
    QFETCH(QString, failing);
    QFETCH(QStringList, failedWrites);
    QFETCH(QString, written);

    Panel p("static");
    p.startAndClearLog();
    const QString title = image == 0 ? QStringLiteral("Motor #1") : QStringLiteral("Motor #2");
    QStringList seen, writesWhileFailed, writesAfterRestart;
    bool innerReturned = false;
    {
        MotorUser user(p);
        if (image != 0)
            user.then([&] {
                    QTimer::singleShot(0, [&] {
                        p.form->imgMotorStatus_Click(static_cast<int16_t>(image));
                        innerReturned = true;
                    });
                })
                .when([&] { return Dialog(p).windowTitle() == title; }, [] {});
        user.then([&] {
                Panel::check(p.bus.Fail(*rlbsim::FunctionFromName(failing.toStdString()), 7, 1));
                if (failing == "K7SetMotors")
                    Dialog(p).cmdReverse->click();
                if (failing == "SetBaudRate") {
                    p.messages.answers.push_back("19200");
                    p.form->mnuLocalRLBSetBaudRate_Click();
                }
                if (failing == "K7GetInput") {
                    p.messages.answers.push_back("7");
                    p.form->mnuLocalRLBChangeAdd_Click();
                }
            })
            .when([&] { return p.form->DeviceFailed; }, [&] { seen << Looks(p); })
            // A click on a disabled button does nothing.
            .then([&] { Dialog(p).cmdForward->click(); })
            .then([] {})
            .then([&] {
                writesWhileFailed = toQt(p.calls(Function::K7SetMotors));
                Panel::check(p.bus.ClearLog());
                p.form->mnuLocalRestartDevice->trigger();
                seen << Looks(p);
                Panel::check(p.bus.ClearLog());
                Dialog(p).cmdReverse->click();
            })
            .when([&] { return !Dialog(p).StateSelected; },
                  [&] {
                      seen << Looks(p);
                      writesAfterRestart = toQt(p.calls(Function::K7SetMotors));
                      Dialog(p).cmdOK->click();
                  });
        p.form->imgMotorStatus_Click(0);
        QVERIFY2(user.ok(), user.where());
    }
    QCOMPARE(innerReturned, image != 0);
    QCOMPARE(seen, (QStringList{"choices off, OK on, shows 0, polling off",
                                "choices on, OK on, shows 0, polling off",
                                "choices on, OK on, shows 2, polling off"}));
    QCOMPARE(writesWhileFailed, failedWrites);
    QCOMPARE(writesAfterRestart, QStringList{written});
    // One report, and no other message besides the input box of the command.
    QCOMPARE(p.boxes().filter(QRegularExpression(QStringLiteral("^(?!input:)"))),
             QStringList{Failed});
    QCOMPARE(LastErrorCode, 7);
    QVERIFY(!MotorDialogOpen);
    QTRY_VERIFY(!p.form->MotorDialog());

    // OK refreshed the window and restarted polling, as after any dialog.
    QVERIFY(p.form->tmrMain.isActive());
    QCOMPARE(p.form->lblMotorStatus[image == 0 ? 0 : 1]->text(), QStringLiteral("Reverse"));
    QTRY_VERIFY(p.count(Function::K7GetInput) > 1);
}

QTEST_MAIN(MotorControlTest)
#include "tst_MotorControl.moc"
