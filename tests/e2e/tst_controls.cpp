// Switching output 3 and running motor 1 through their dialogs with the mouse,
// checked on the bus and on the screen.
#include <QTest>

#include "Desktop.h"
#include "Screen.h"

using e2e::Desktop;

namespace {

// Both dialogs have a client area 2730 twips wide; their controls in twips.
constexpr int DialogWidth = 2730;
// x, y, width and height inside the client area. controlCentre takes them with DialogWidth and the
// dialog's frame to find the point to click; OutputOK, for one, ends at 1440 + 1275 = 2715, just
// inside the 2730.
const QRect OutputOn(240, 1860, 915, 555);
const QRect OutputOff(1560, 1860, 915, 555);
const QRect OutputOK(1440, 2760, 1275, 435);
const QRect MotorReverse(60, 540, 915, 555);
const QRect MotorOK(720, 2700, 1275, 435);

const QString OutputTitle = QStringLiteral("TTL Output # 3");

} // namespace

// Clicks are aimed from what the screenshots show, and results are read back from both the bus and
// a new screenshot. startPanel sets mainId_ and window_; every picture reader looks inside
// window_, which is measured once, so startPanel must run first and the main window must stay
// where it is.
class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outputThroughItsDialog_data();
    void outputThroughItsDialog();
    void motorThroughItsDialog();

private:
    void startPanel(const QString& scenario);
    // Takes a new screenshot on each call, as inputs() and outputs() do, so a retrying check sees
    // the screen change.
    e2e::Indicators indicators() const
    {
        return e2e::readIndicators(desktop_->screenshot(), window_);
    }
    QString inputs() const { return e2e::inputStates(desktop_->screenshot(), window_); }
    QString outputs() const { return e2e::outputStates(desktop_->screenshot(), window_); }
    QString motorPictures() const;
    // The point comes back through `at` because QVERIFY needs a function that returns void.
    void locateOutput3(const QString& part, QPoint& at) const;
    void switchOutput3(const QString& part, const QRect& button, int written, const QString& shown);

    std::unique_ptr<Desktop> desktop_;
    QString mainId_;
    QRect window_;
};

void ControlsTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// Qt Test runs init and cleanup around every data row, so no row inherits the output state another
// one left.
void ControlsTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void ControlsTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

void ControlsTest::startPanel(const QString& scenario)
{
    E2E_OK(desktop_->start(scenario));
    mainId_ = desktop_->mainWindow();
    QVERIFY2(!mainId_.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    window_ = desktop_->geometry(mainId_);
    // Eight times G is all outputs ON. Waiting for it also makes sure the indicators are drawn
    // before a test looks for them.
    E2E_TRY_COMPARE(outputs(), QStringLiteral("GGGGGGGG"), 5000);
}

// Where a person clicks output 3: the strip of its box above the number, the
// number "3" that fills the rest of the box, or the ON/OFF caption below it.
void ControlsTest::locateOutput3(const QString& part, QPoint& at) const
{
    const QImage shot = desktop_->screenshot();
    const e2e::Indicators now = e2e::readIndicators(shot, window_);
    QVERIFY2(now.problem.isEmpty(), qPrintable(now.problem));
    // The list counts from 0, so index 2 is output 3.
    const QRect box = now.outputs[2].rect;
    if (part == QLatin1String("box")) {
        at = QPoint(box.center().x(), box.top());
    } else if (part == QLatin1String("number")) {
        at = box.center();
    } else {
        // Searches an area as large as the box, directly beneath it. QRect::bottom() is the last
        // row inside the box, hence the + 1.
        const QRect caption =
            e2e::textIn(shot, QRect(box.left(), box.bottom() + 1, box.width(), box.height()));
        QVERIFY2(!caption.isEmpty(), "no caption under output 3");
        at = caption.center();
    }
}

// Makes one round trip: open the dialog, press `button`, close with OK. `written` is the output
// byte expected on the bus, and `shown` has one letter per indicator, output 1 first.
void ControlsTest::switchOutput3(const QString& part, const QRect& button, int written,
                                 const QString& shown)
{
    QPoint at;
    locateOutput3(part, at);
    // A failure in locateOutput3 ends only that function; without this check the click would go to
    // the default point 0,0.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(desktop_->click(at));
    const QString dialog = desktop_->waitForWindow(OutputTitle);
    QVERIFY2(!dialog.isEmpty(), "no \"TTL Output # 3\" dialog");
    const QRect frame = desktop_->geometry(dialog);

    QVERIFY(desktop_->click(e2e::controlCentre(frame, DialogWidth, button)));
    // Read while the dialog is still open, which proves that the button itself writes the output
    // and not OK.
    E2E_TRY_COMPARE(desktop_->get({QStringLiteral("output"), QStringLiteral("417")}), written,
                    2000);

    QVERIFY(desktop_->click(e2e::controlCentre(frame, DialogWidth, OutputOK)));
    E2E_TRY_VERIFY(!desktop_->isVisible(dialog, OutputTitle), 3000);
    // Two more polls: a dialog that the same click opened again would be up by then.
    QVERIFY(desktop_->clearLog());
    E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 3000);
    QVERIFY2(desktop_->windows(OutputTitle).isEmpty(), "the dialog came back after OK");

    E2E_TRY_COMPARE(outputs(), shown, 2000);
    // On this bus each input is wired to its output.
    E2E_TRY_COMPARE(inputs(), shown, 2000);
}

void ControlsTest::outputThroughItsDialog_data()
{
    QTest::addColumn<QString>("part");

    QTest::newRow("clicking the box") << "box";
    QTest::newRow("clicking the number") << "number";
    QTest::newRow("clicking the caption") << "caption";
}

// The output starts ON (byte 0), so Off first sets bit 2, then On clears it.
void ControlsTest::outputThroughItsDialog()
{
    QFETCH(QString, part);

    startPanel(QStringLiteral("default"));
    if (QTest::currentTestFailed())
        return;
    // In 4 only bit 2 is set, so only the third letter becomes R. The second call starts from the
    // state this one leaves, so their order matters.
    switchOutput3(part, OutputOff, 4, QStringLiteral("GGRGGGGG"));
    if (QTest::currentTestFailed())
        return;
    switchOutput3(part, OutputOn, 0, QStringLiteral("GGGGGGGG"));
}

// Motor 1 against motor 2, which stays off: the same picture and caption
// width at first; reversed, motor 1 shows another arrow and a longer caption.
QString ControlsTest::motorPictures() const
{
    // Both readers work on this one screenshot, so the motors are looked for below the boxes of
    // the same picture.
    const QImage shot = desktop_->screenshot();
    const e2e::Indicators boxes = e2e::readIndicators(shot, window_);
    // Returning the problem as the result makes a failed comparison print it, and lets a retrying
    // one try again.
    if (!boxes.problem.isEmpty())
        return boxes.problem;
    const e2e::Motors m = e2e::readMotors(shot, window_, boxes.outputs[0].rect.bottom() + 1);
    if (!m.problem.isEmpty())
        return m.problem;
    const bool samePicture = e2e::maskDifference(m.motor[0].edge, m.motor[1].edge) < 0.05;
    // Up to 4 pixels either way count as equal: a difference of 4 gives "as wide", 5 gives "wider"
    // and -5 "narrower".
    const int widthDifference = m.motor[0].caption.width() - m.motor[1].caption.width();
    const QString caption = widthDifference > 4    ? QStringLiteral("wider")
                            : widthDifference < -4 ? QStringLiteral("narrower")
                                                   : QStringLiteral("as wide");
    return QStringLiteral("motor 1: %1 picture, caption %2")
        .arg(samePicture ? QStringLiteral("the same") : QStringLiteral("another"), caption);
}

void ControlsTest::motorThroughItsDialog()
{
    startPanel(QStringLiteral("static"));
    if (QTest::currentTestFailed())
        return;
    // Both motors must look alike before the click, or a later difference would not show that
    // Reverse caused it.
    QCOMPARE(motorPictures(), QStringLiteral("motor 1: the same picture, caption as wide"));

    const QImage shot = desktop_->screenshot();
    const e2e::Indicators boxes = e2e::readIndicators(shot, window_);
    QVERIFY2(boxes.problem.isEmpty(), qPrintable(boxes.problem));
    const e2e::Motors before = e2e::readMotors(shot, window_, boxes.outputs[0].rect.bottom() + 1);
    QVERIFY2(before.problem.isEmpty(), qPrintable(before.problem));
    QVERIFY(desktop_->click(before.motor[0].arrow.center()));
    const QString dialog = desktop_->waitForWindow(QStringLiteral("Motor #1"));
    QVERIFY2(!dialog.isEmpty(), "no \"Motor #1\" dialog");
    const QRect frame = desktop_->geometry(dialog);

    // Cleared only once the dialog is up, so polls made before it opened cannot spoil the empty
    // log expected below.
    QVERIFY(desktop_->clearLog());
    QVERIFY(desktop_->click(e2e::controlCentre(frame, DialogWidth, MotorReverse)));
    E2E_TRY_COMPARE(desktop_->get({QStringLiteral("motors"), QStringLiteral("417")}), 35, 2000);
    // Polling holds while the dialog is open.
    QCOMPARE(desktop_->log(QStringLiteral("K7GetInput")), QStringList());

    QVERIFY(desktop_->click(e2e::controlCentre(frame, DialogWidth, MotorOK)));
    E2E_TRY_VERIFY(!desktop_->isVisible(dialog, QStringLiteral("Motor #1")), 3000);
    // The log was still empty with the dialog open, so a single entry is enough to show that
    // polling has resumed.
    E2E_TRY_VERIFY(!desktop_->log(QStringLiteral("K7GetInput")).isEmpty(), 3000);
    E2E_TRY_COMPARE(motorPictures(), QStringLiteral("motor 1: another picture, caption wider"),
                    2000);
}

QTEST_GUILESS_MAIN(ControlsTest)
#include "tst_controls.moc"
