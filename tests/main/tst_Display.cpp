// The 100 ms poll: what the indicators show for the K7's inputs, the output
// byte and the motor byte, what a poll costs, and where a changed caption goes.
#include <QSignalSpy>
#include <cmath>

#include "Twips.h"

#include "PanelFixture.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);

QColor backOf(const QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

// One letter per indicator, input or output 1 first: G green "ON", R red "OFF",
// ? anything else (a box and its number label that disagree, or another caption).
template <class Boxes, class Numbers, class Captions>
QString shown(const Boxes& boxes, const Numbers& numbers, const Captions& captions)
{
    QString letters;
    for (int n = 0; n < 8; ++n) {
        const QColor c = boxes[n]->backColor();
        const QString caption = captions[n]->text();
        // Box, number label and caption must all agree. A box that has turned green while its
        // number label is still red gives '?', so a half-repainted indicator shows up in the
        // compared string at its own position.
        if (c == Green && backOf(numbers[n]) == Green && caption == QLatin1String("ON"))
            letters += QLatin1Char('G');
        else if (c == Red && backOf(numbers[n]) == Red && caption == QLatin1String("OFF"))
            letters += QLatin1Char('R');
        else
            letters += QLatin1Char('?');
    }
    return letters;
}

QString shownInputs(const frmK7Main& f)
{
    return shown(f.picInputBit, f.lblInputNumber, f.lblInputStatus);
}

QString shownOutputs(const frmK7Main& f)
{
    return shown(f.picOutputBit, f.lblOutputNumber, f.lblOutputStatus);
}

QStringList motorCaptions(const frmK7Main& f)
{
    return {f.lblMotorStatus[0]->text(), f.lblMotorStatus[1]->text()};
}

// Gives the indices in ascending order; in the expected lists 0 to 3 belong to motor 1 and 4 to 7
// to motor 2, each group running off, forward, reverse, both lines high. isVisibleTo(picMotor)
// asks whether an image would show if picMotor did, so the answer does not depend on the window
// being on screen.
QList<int> visibleMotorImages(const frmK7Main& f)
{
    QList<int> visible;
    for (int k = 0; k < 8; ++k)
        if (f.imgMotorStatus[k]->isVisibleTo(f.picMotor))
            visible << k;
    return visible;
}

} // namespace

class DisplayTest : public QObject {
    Q_OBJECT
private slots:
    void display_data();
    void display();
    void firstPollPaintsEverything();
    void unchangedDeviceCostsOneReadPerTick();
    void tickWhileFailedAsksNothing();
    void captionPlacedBeforeTheNextOne_data();
    void captionPlacedBeforeTheNextOne();
};

// Inputs and outputs read opposite ways: a set input bit shows ON, a set output bit shows OFF, so
// output byte 0 gives eight G. The motor byte counts by its high half: bits 4 and 5 are forward
// and reverse of motor 1, bits 6 and 7 those of motor 2. 0x60 sets bits 5 and 6, hence motor 1
// reverse and motor 2 forward.
void DisplayTest::display_data()
{
    QTest::addColumn<int>("inputWord");
    QTest::addColumn<int>("outputByte");
    QTest::addColumn<int>("motorByte");
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("outputs");
    QTest::addColumn<QStringList>("motors");
    QTest::addColumn<QList<int>>("images");

    const QStringList bothOff{"OFF", "OFF"};
    const QList<int> bothDown{0, 4};
    QTest::newRow("input word 5: inputs 1 and 3 on") << 5 << 0 << 0 << "GRGRRRRR"
                                                     << "GGGGGGGG" << bothOff << bothDown;
    QTest::newRow("input word 128: input 8 alone") << 128 << 0 << 0 << "RRRRRRRG"
                                                   << "GGGGGGGG" << bothOff << bothDown;
    QTest::newRow("output byte 1: output 1 off") << 0 << 1 << 0 << "RRRRRRRR"
                                                 << "RGGGGGGG" << bothOff << bothDown;
    QTest::newRow("output byte 0x80: output 8 off") << 0 << 0x80 << 0 << "RRRRRRRR"
                                                    << "GGGGGGGR" << bothOff << bothDown;
    QTest::newRow("motor byte 0x13: motor 1 forward")
        << 0 << 0 << 0x13 << "RRRRRRRR"
        << "GGGGGGGG" << QStringList{"Forward", "OFF"} << QList<int>{1, 4};
    QTest::newRow("motor byte 0x30: motor 1 both lines high")
        << 0 << 0 << 0x30 << "RRRRRRRR"
        << "GGGGGGGG" << QStringList{"Hi Hi", "OFF"} << QList<int>{3, 4};
    QTest::newRow("motor byte 0x60: motor 1 reverse, motor 2 forward")
        << 0 << 0 << 0x60 << "RRRRRRRR"
        << "GGGGGGGG" << QStringList{"Reverse", "Forward"} << QList<int>{2, 5};
    QTest::newRow("motor byte 0xCF: motor 2 both lines high")
        << 0 << 0 << 0xCF << "RRRRRRRR"
        << "GGGGGGGG" << QStringList{"OFF", "Hi Hi"} << QList<int>{0, 7};
    QTest::newRow("motor byte 0x80: motor 2 reverse")
        << 0 << 0 << 0x80 << "RRRRRRRR"
        << "GGGGGGGG" << QStringList{"OFF", "Reverse"} << QList<int>{0, 6};
    // 0xA5 sets bits 0, 2, 5 and 7, so inputs 1, 3, 6 and 8 are on. 0x5A is its complement and
    // sets bits 1, 3, 4 and 6, turning outputs 2, 4, 5 and 7 off, so both strings come out alike.
    QTest::newRow("all three at once")
        << 0xA5 << 0x5A << 0x13 << "GRGRRGRG"
        << "GRGRRGRG" << QStringList{"Forward", "OFF"} << QList<int>{1, 4};
}

// Each row changes the device after a first poll has shown it all off.
void DisplayTest::display()
{
    QFETCH(int, inputWord);
    QFETCH(int, outputByte);
    QFETCH(int, motorByte);

    Panel p("static");
    p.startAndClearLog();
    p.form->UpdateDisplay();

    // The poll paints outputs and motors from these two bytes of the window, not from the device,
    // so setting them here needs no driver write. The inputs must be changed on the bus, where 417
    // picks the K7.
    p.form->OutputBits = static_cast<uint8_t>(outputByte);
    p.form->MotorBits = static_cast<uint8_t>(motorByte);
    Panel::check(p.bus.SetInputs(417, inputWord));
    p.form->UpdateDisplay();

    QTEST(shownInputs(*p.form), "inputs");
    QTEST(shownOutputs(*p.form), "outputs");
    QTEST(motorCaptions(*p.form), "motors");
    QTEST(visibleMotorImages(*p.form), "images");
    // Two polls, two reads at address 2 and nothing else: a repaint must not write to the K7 or
    // read anything back.
    QCOMPARE(toQt(p.calls()), (QStringList{"K7GetInput(2) = 0", "K7GetInput(2) = 0"}));
    QVERIFY(!p.form->DeviceFailed);
}

// Nothing differs from the last-shown bytes of a new window, yet the first
// poll must replace the designed "-" captions, grey boxes and motor captions.
void DisplayTest::firstPollPaintsEverything()
{
    Panel p("static");
    p.startAndClearLog();
    // The timer's poll needs the event loop, so the designed captions still stand here; the
    // QTRY_COMPARE below turns the loop and lets the poll in.
    QCOMPARE(p.form->lblInputStatus[0]->text(), QStringLiteral("-"));
    QCOMPARE(motorCaptions(*p.form), (QStringList{"Forward", "Reverse"}));

    QTRY_COMPARE(shownInputs(*p.form), QStringLiteral("RRRRRRRR"));
    QCOMPARE(shownOutputs(*p.form), QStringLiteral("GGGGGGGG"));
    QCOMPARE(motorCaptions(*p.form), (QStringList{"OFF", "OFF"}));
    QCOMPARE(visibleMotorImages(*p.form), (QList<int>{0, 4}));
}

void DisplayTest::unchangedDeviceCostsOneReadPerTick()
{
    Panel p("static");
    Panel::check(p.bus.SetInputs(417, 5));
    p.startAndClearLog();
    // Wait for word 5 to be painted before placing the marks; otherwise the first poll would wipe
    // them.
    QTRY_COMPARE(shownInputs(*p.form), QStringLiteral("GRGRRRRR"));

    // Marks that only a repaint would wipe out.
    frmK7Main& f = *p.form;
    f.lblInputStatus[2]->setCaption(QStringLiteral("x"));
    f.picOutputBit[7]->setBackColor(Qt::blue);
    f.lblMotorStatus[1]->setCaption(QStringLiteral("x"));
    Panel::check(p.bus.ClearLog());

    QSignalSpy ticks(&f.tmrMain, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 5);
    // Stopped before the log is read, so that no further tick can fall between the two numbers
    // compared below.
    f.tmrMain.stop();

    const QStringList calls = toQt(p.calls());
    QCOMPARE(int(calls.size()), int(ticks.count()));
    QCOMPARE(int(calls.filter(QStringLiteral("K7GetInput(2) = 0")).size()), int(ticks.count()));
    QCOMPARE(f.lblInputStatus[2]->text(), QStringLiteral("x"));
    QCOMPARE(f.picOutputBit[7]->backColor(), QColor(Qt::blue));
    QCOMPARE(f.lblMotorStatus[1]->text(), QStringLiteral("x"));
}

void DisplayTest::tickWhileFailedAsksNothing()
{
    Panel p("static");
    p.startAndClearLog();
    // The failure is good for one call. A poll made afterwards would therefore succeed and appear
    // in the log, instead of hiding behind a second error.
    Panel::check(p.bus.Fail(Function::K7GetInput, 7, 1));
    QTRY_VERIFY(p.form->DeviceFailed);
    Panel::check(p.bus.ClearLog());

    QSignalSpy ticks(&p.form->tmrMain, &QTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 3);
    // The timer must still be running: the silence has to come from the tick handler, not from a
    // stopped timer.
    QVERIFY(p.form->tmrMain.isActive());
    QCOMPARE(toQt(p.calls()), QStringList());
}

void DisplayTest::captionPlacedBeforeTheNextOne_data()
{
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<bool>("columns");

    QTest::newRow("tall window: columns") << QSize(420, 640) << true;
    QTest::newRow("wide window: bands") << QSize(640, 420) << false;
}

// Every caption is knocked out of place first; only its change handler can put
// it back, and it must do so before the repaint changes the next caption.
void DisplayTest::captionPlacedBeforeTheNextOne()
{
    QFETCH(QSize, clientSize);
    QFETCH(bool, columns);

    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    f.tmrMain.stop(); // polls are made by hand here
    f.UpdateDisplay();
    const int menu = f.height() - f.ClientArea()->height();
    f.resize(clientSize.width(), clientSize.height() + menu);
    QTRY_COMPARE(f.ClientArea()->size(), clientSize);
    LayoutSurface& s = f.Surface();
    QCOMPARE(s.IH() > s.IW(), columns);

    std::vector<toolkit::CaptionLabel*> order(f.lblInputStatus.begin(), f.lblInputStatus.end());
    order.insert(order.end(), f.lblOutputStatus.begin(), f.lblOutputStatus.end());
    std::vector<int> leftWhenNextChanged(order.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Just x is disturbed. When caption i reports its change, the x of caption i - 1 is noted,
        // which must already be its final place. The first caption has no predecessor, and the
        // last is covered by the position loop further down.
        order[i]->move(0, order[i]->y());
        if (i > 0)
            connect(order[i], &toolkit::CaptionLabel::Change, this,
                    [&, i] { leftWhenNextChanged[i - 1] = order[i - 1]->x(); });
    }

    // Inputs were OFF and outputs ON after the first poll, so all sixteen captions change and each
    // handler gets to run.
    Panel::check(p.bus.SetInputs(417, 0xFF)); // "OFF" becomes "ON"
    f.OutputBits = 0xFF;                      // "ON" becomes "OFF"
    f.UpdateDisplay();

    // A widget sits on whole pixels while the layout reckons in twips, so a place may be off by up
    // to one pixel's worth of twips.
    const float onePixel = static_cast<float>(toolkit::TwipsPerPixel());
    for (int n = 0; n < 8; ++n) {
        const CtlRef in{Ctl::lblInputStatus, n};
        const CtlRef out{Ctl::lblOutputStatus, n};
        const CtlRef inBox{Ctl::picInputBit, n};
        const CtlRef outBox{Ctl::picOutputBit, n};
        float inLeft = 0, outLeft = 0;
        if (columns) {
            inLeft = s.L(inBox) + s.W(inBox) + f.LayoutGap;
            outLeft = s.L(in);
        } else {
            // Centres the caption on its box: 7 * FS * Len is taken as half the text width, so FS
            // 10 with Len 3 starts 210 twips left of the box centre. A caption placed with its old
            // length would miss this.
            inLeft = s.L(inBox) + s.InnerW(inBox) / 2 - s.FS(in) * 7 * float(s.Len(in));
            outLeft = s.L(outBox) + s.InnerW(outBox) / 2 - s.FS(out) * 7 * float(s.Len(out));
        }
        QVERIFY2(std::abs(s.L(in) - inLeft) <= onePixel, qPrintable(QString::number(n)));
        QVERIFY2(std::abs(s.L(out) - outLeft) <= onePixel, qPrintable(QString::number(n)));
    }
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(leftWhenNextChanged[i], order[i]->x());
}

QTEST_MAIN(DisplayTest)
#include "tst_Display.moc"
