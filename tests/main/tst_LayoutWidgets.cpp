// The layout passes on the real widgets: whatever the window's shape, the
// indicators stay inside their panels and the panels inside the window.
#include "PanelFixture.h"
#include "Twips.h"

// Runs the main window through a set of client sizes and checks the resulting widget geometry,
// then checks how a status caption shifts when its text changes. Both tests start a panel and size
// the window through resizeClient, which returns once the layout has had its events. The geometry
// test takes its sizes and expected arrangement from the data rows, while the caption test works
// at one fixed size and waits for polled input states to reach the label.
class LayoutWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void indicatorsStayInside_data();
    void indicatorsStayInside();
    void captionChangeMovesByItsWidthEstimate();
};

namespace {

// Sizes the window by its client area: the height outside that area is measured first and added
// back, so the data rows can state the space the layout really gets.
void resizeClient(frmK7Main& form, int width, int height)
{
    const int menu = form.height() - form.ClientArea()->height();
    form.resize(width, height + menu);
    QTRY_COMPARE(form.ClientArea()->size(), QSize(width, height));
    QCoreApplication::processEvents();
}

// Where a child lies in its container's contents, in pixels.
QRect placeIn(const QWidget* child)
{
    // Relative to the parent widget, so it compares with contentsOf only for a direct child of
    // that container.
    return child->geometry();
}

QRect contentsOf(const QWidget* w)
{
    // The cast is unchecked: w must be a QFrame. The rectangle excludes the frame, so a child
    // overlapping the border counts as outside.
    return static_cast<const QFrame*>(w)->contentsRect();
}

// The caption's text, as its font draws it, fits the label: nothing is cut off.
bool textFits(const QLabel* label, QString& why)
{
    const QSize needed = QFontMetrics(label->font()).size(Qt::TextSingleLine, label->text());
    if (label->contentsRect().width() >= needed.width() &&
        label->contentsRect().height() >= needed.height())
        return true;
    why = QStringLiteral("\"%1\" needs %2 x %3 in %4 x %5")
              .arg(label->text())
              .arg(needed.width())
              .arg(needed.height())
              .arg(label->contentsRect().width())
              .arg(label->contentsRect().height());
    return false;
}

} // namespace

void LayoutWidgetsTest::indicatorsStayInside_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("designed size") << QSize(438, 394) << false;
    QTest::newRow("tall and narrow") << QSize(300, 700) << true;
    QTest::newRow("wide and low") << QSize(900, 260) << false;
    // Equal sides are the tie case: not taller than wide, so bands are expected.
    QTest::newRow("small and square") << QSize(160, 160) << false;
    QTest::newRow("small and tall") << QSize(120, 200) << true;
}

void LayoutWidgetsTest::indicatorsStayInside()
{
    QFETCH(QSize, client);
    QFETCH(bool, vertical);
    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    resizeClient(f, client.width(), client.height());

    const QRect area = f.ClientArea()->rect();
    for (const QWidget* panel :
         {static_cast<QWidget*>(f.picInputs), static_cast<QWidget*>(f.picOutputs),
          static_cast<QWidget*>(f.picMotor)})
        QVERIFY2(area.contains(panel->geometry()),
                 qPrintable(QStringLiteral("panel %1 outside %2")
                                .arg(QDebug::toString(panel->geometry()), QDebug::toString(area))));
    // Columns side by side when taller than wide, bands one above the other otherwise.
    QCOMPARE(f.picOutputs->x() > f.picInputs->x(), vertical);
    QCOMPARE(f.picOutputs->y() > f.picInputs->y(), !vertical);

    for (int n = 0; n < 8; ++n) {
        QVERIFY2(contentsOf(f.picInputs).contains(placeIn(f.picInputBit[n])),
                 qPrintable(QStringLiteral("input box %1 at %2 outside %3")
                                .arg(n + 1)
                                .arg(QDebug::toString(placeIn(f.picInputBit[n])),
                                     QDebug::toString(contentsOf(f.picInputs)))));
        QVERIFY(contentsOf(f.picOutputs).contains(placeIn(f.picOutputBit[n])));
        // Each geometry is relative to its own panel, so equality means both panels lay out their
        // boxes identically.
        QCOMPARE(f.picOutputBit[n]->geometry(), f.picInputBit[n]->geometry());
    }
    // Hidden motor images are checked too, since geometry does not depend on visibility.
    for (int k = 0; k < 8; ++k)
        QVERIFY(contentsOf(f.picMotor).contains(placeIn(f.imgMotorStatus[k])));

    QList<const QLabel*> captions{f.lblInputs, f.lblOutputs, f.lblMotor};
    for (int n = 0; n < 8; ++n)
        captions << f.lblInputNumber[n] << f.lblOutputNumber[n] << f.lblInputStatus[n]
                 << f.lblOutputStatus[n];
    for (int m = 0; m < 2; ++m)
        captions << f.lblMotorNumber[m] << f.lblMotorStatus[m];
    for (const QLabel* caption : captions) {
        QString why;
        QVERIFY2(textFits(caption, why), qPrintable(why));
    }
}

void LayoutWidgetsTest::captionChangeMovesByItsWidthEstimate()
{
    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    resizeClient(f, 600, 400);
    // The label must already show a polled state, or the starting position would belong to another
    // caption.
    QTRY_COMPARE(f.lblInputStatus[2]->text(), QStringLiteral("OFF"));

    const double before = toolkit::PixelsToTwips(f.lblInputStatus[2]->x());
    // The value is a bit mask: 4 is bit 2, which drives the label at index 2.
    Panel::check(p.bus.SetInputs(417, 4)); // input 3 on
    QTRY_COMPARE(f.lblInputStatus[2]->text(), QStringLiteral("ON"));
    const double after = toolkit::PixelsToTwips(f.lblInputStatus[2]->x());

    // Losing one letter moves the label right by 7 twips per point of font size, so an 8 point
    // font gives 56. The font size must be set in points, as pointSizeF gives -1 otherwise.
    const double expected = f.lblInputStatus[2]->font().pointSizeF() * 7;
    // Positions are whole pixels, so the measured move may differ from the estimate by up to one
    // pixel.
    QVERIFY2(std::abs((after - before) - expected) <= toolkit::TwipsPerPixel(),
             qPrintable(
                 QStringLiteral("moved %1 twips, expected %2").arg(after - before).arg(expected)));
}

QTEST_MAIN(LayoutWidgetsTest)
#include "tst_LayoutWidgets.moc"
