// The floor is what the panel's figures are divided by, so it must keep the
// main window's widget count and repaint only what a poll of the panel repaints.
#include <QEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "FloorWindow.h"
#include "PanelFixture.h"

namespace {

// Which of the watched widgets were painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QList<QWidget*>& widgets)
    {
        for (QWidget* w : widgets)
            w->installEventFilter(this);
    }
    QSet<QObject*> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted.insert(watched);
        return false;
    }
};

} // namespace

class FloorTest : public QObject {
    Q_OBJECT
private slots:
    void sameWidgetCountAsTheMainWindow();
    void repaintsPerTick_data();
    void repaintsPerTick();
};

void FloorTest::sameWidgetCountAsTheMainWindow()
{
    Panel panel("static");
    panel.startAndClearLog();
    const auto panelWidgets = panel.form->findChildren<QWidget*>().size();
    FloorWindow floor(false);
    QCOMPARE(floor.findChildren<QWidget*>().size(), panelWidgets);
    QCOMPARE(FloorWindow::WidgetCount, panelWidgets);
}

void FloorTest::repaintsPerTick_data()
{
    QTest::addColumn<bool>("changing");
    QTest::addColumn<int>("painted");

    QTest::newRow("steady value: nothing") << false << 0;
    QTest::newRow("changing value: 8 boxes, 8 numbers, 8 captions")
        << true << 3 * FloorWindow::Indicators;
}

void FloorTest::repaintsPerTick()
{
    QFETCH(bool, changing);
    QFETCH(int, painted);

    FloorWindow floor(changing);
    QSignalSpy ticks(&floor.Timer(), &QTimer::timeout);
    floor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&floor));
    QVERIFY(ticks.wait(2000));
    QCOMPARE_NE(floor.Shown(), -1);
    // The first tick's paint is done by the second tick.
    QVERIFY(ticks.wait(2000));

    QList<QWidget*> indicators;
    for (QWidget* w : floor.findChildren<QWidget*>())
        if ((qobject_cast<QFrame*>(w) != nullptr || qobject_cast<QLabel*>(w) != nullptr) &&
            w->objectName() != QLatin1String("title"))
            indicators << w;
    QCOMPARE(indicators.size(), 3 * FloorWindow::Indicators);
    PaintWatch watch(indicators);
    const int shown = floor.Shown();
    QVERIFY(ticks.wait(2000));
    QCOMPARE(floor.Shown() != shown, changing);
    // A repaint asked for on one tick has been done by the next.
    QVERIFY(ticks.wait(2000));
    QCOMPARE(watch.painted.size(), painted);
}

QTEST_MAIN(FloorTest)
#include "tst_floor.moc"
