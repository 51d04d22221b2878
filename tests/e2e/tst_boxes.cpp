// A "Failed" box raised by a write from an open dialog stays on top of every
// window of the panel, on a desktop with no window manager to keep it there.
#include <QTest>

#include "Desktop.h"
#include "Screen.h"

using e2e::Desktop;

namespace {

// Both dialogs have a client area 2730 twips wide; their controls in twips.
constexpr int DialogWidth = 2730;
const QRect OutputOff(1560, 1860, 915, 555);
const QRect MotorReverse(60, 540, 915, 555);

// Every third pixel of `area`, its last row and column included.
QList<QPoint> Grid(const QRect& area)
{
    QList<QPoint> points;
    for (int y = area.top();; y = std::min(y + 3, area.bottom())) {
        for (int x = area.left();; x = std::min(x + 3, area.right())) {
            points << QPoint(x, y);
            if (x == area.right())
                break;
        }
        if (y == area.bottom())
            break;
    }
    return points;
}

} // namespace

class BoxesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { desktop_ = std::make_unique<Desktop>(); }
    void cleanup() { E2E_OK(e2e::endDesktop(desktop_)); }

    void failedBoxStaysOnTop_data();
    void failedBoxStaysOnTop();

private:
    // The windows under the pointer at each point, as xdotool names them.
    QStringList windowsAt(const QList<QPoint>& points) const;

    std::unique_ptr<Desktop> desktop_;
};

void BoxesTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

QStringList BoxesTest::windowsAt(const QList<QPoint>& points) const
{
    QStringList args;
    for (const QPoint& p : points)
        args << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y())
             << QStringLiteral("getmouselocation") << QStringLiteral("--shell");
    const e2e::Run r = desktop_->xdotool(args, 60000);
    QStringList found;
    for (const QString& line : r.lines())
        if (line.startsWith(QLatin1String("WINDOW=")))
            found << line.mid(7);
    return found;
}

void BoxesTest::failedBoxStaysOnTop_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("failing");
    QTest::newRow("output dialog, Off fails") << "TTL Output # 3"
                                              << "K7SetOutput";
    QTest::newRow("motor dialog, Reverse fails") << "Motor #1"
                                                 << "K7SetMotors";
}

void BoxesTest::failedBoxStaysOnTop()
{
    QFETCH(QString, dialog);
    QFETCH(QString, failing);

    E2E_OK(desktop_->start(QStringLiteral("static")));
    const QString mainId = desktop_->mainWindow();
    QVERIFY2(!mainId.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    const QRect window = desktop_->geometry(mainId);
    const bool output = failing == QLatin1String("K7SetOutput");

    // Output 3's box, or motor 1's arrow, as a person finds them on the screen.
    QImage shot;
    E2E_TRY_VERIFY(e2e::readIndicators(shot = desktop_->screenshot(), window).problem.isEmpty(),
                   5000);
    const e2e::Indicators boxes = e2e::readIndicators(shot, window);
    QVERIFY2(boxes.problem.isEmpty(), qPrintable(boxes.problem));
    const e2e::Motors motors = e2e::readMotors(shot, window, boxes.outputs[0].rect.bottom() + 1);
    QVERIFY2(motors.problem.isEmpty(), qPrintable(motors.problem));
    QVERIFY(
        desktop_->click(output ? boxes.outputs[2].rect.center() : motors.motor[0].arrow.center()));
    const QString dialogId = desktop_->waitForWindow(dialog);
    QVERIFY2(!dialogId.isEmpty(), qPrintable("no dialog titled " + dialog));

    QVERIFY(desktop_->rlbsim({QStringLiteral("fail"), failing, QStringLiteral("7")}).ok());
    const QRect frame = desktop_->geometry(dialogId);
    QVERIFY(
        desktop_->click(e2e::controlCentre(frame, DialogWidth, output ? OutputOff : MotorReverse)));
    const QString box = desktop_->waitForWindow(QStringLiteral("Failed"));
    QVERIFY2(!box.isEmpty(), "no \"Failed\" box");

    // The dialog would raise itself ten times in this second if it were let.
    QTest::qWait(1000);
    const QRect area = desktop_->geometry(box);
    QVERIFY(!area.isEmpty());
    const QList<QPoint> points = Grid(area);
    const QStringList under = windowsAt(points);
    QCOMPARE(under.size(), points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        QVERIFY2(under[i] == box, qPrintable(QStringLiteral("at %1,%2 window %3 covers the box %4")
                                                 .arg(points[i].x())
                                                 .arg(points[i].y())
                                                 .arg(under[i], box)));
}

QTEST_GUILESS_MAIN(BoxesTest)
#include "tst_boxes.moc"
