// The layout's view of real widgets: twips in, pixels on the screen, and
// positions inside a bordered panel counted from inside its border.
#include "QtLayoutSurface.h"
#include "Twips.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

// A window with a client area holding one bordered panel, a box in it, and
// labels in the window and in the panel.
struct Widgets {
    // The window comes first because the widgets below are created with it as their parent,
    // directly or through the client and the panel. It owns and deletes them, so no destructor is
    // needed.
    QWidget window;
    QWidget* client = new QWidget(&window);
    QFrame* panel = new QFrame(client);
    QFrame* box = new QFrame(panel);
    QLabel* caption = new QLabel("OFF", panel);
    QLabel* title = new QLabel("Inputs", client);
    int yields = 0;

    explicit Widgets(int border)
    {
        window.resize(400, 320);
        // The client is 20 pixels shorter than the window, 300 against 320, so a height taken from
        // the wrong widget shows up in windowAndText.
        client->setGeometry(0, 20, 400, 300);
        panel->setFrameStyle(QFrame::Box | QFrame::Plain);
        // A plain box frame is as thick as its line width, so contentsRect() is inset by border
        // pixels on each side; 0 leaves no inset.
        panel->setLineWidth(border);
        panel->setGeometry(10, 30, 200, 150);
        box->setFrameStyle(QFrame::Box | QFrame::Plain);
        box->setLineWidth(1);
    }

    // Looks at the control's kind alone and ignores its index; a kind without a widget here gives
    // null.
    QWidget* For(CtlRef c)
    {
        switch (c.ctl) {
        case Ctl::picInputs:
            return panel;
        case Ctl::picInputBit:
            return box;
        case Ctl::lblInputStatus:
            return caption;
        case Ctl::lblInputs:
            return title;
        default:
            return nullptr;
        }
    }

    std::unique_ptr<QtLayoutSurface> Surface()
    {
        // Both callbacks hold this, so the surface must not be used after its Widgets is gone. The
        // tests declare the surface second, which destroys it first.
        return std::make_unique<QtLayoutSurface>(
            &window, client, [this](CtlRef c) { return For(c); }, [this] { ++yields; });
    }
};

float Px()
{
    return static_cast<float>(toolkit::TwipsPerPixel());
}

} // namespace

class QtLayoutSurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void childInsideBorder_data();
    void childInsideBorder();
    void innerSize_data();
    void innerSize();
    void fontSize_data();
    void fontSize();
    void windowAndText();
};

void QtLayoutSurfaceTest::childInsideBorder_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<float>("l");
    QTest::addColumn<float>("t");
    QTest::newRow("no border, caption from the exact figures") << 0 << 227.5f << 327.0f;
    QTest::newRow("one-pixel border") << 1 << 409.5f << 196.1875f;
    QTest::newRow("three-pixel border, top-left corner") << 3 << 0.0f << 0.0f;
    // A left of -45 has to keep its sign: unlike a width, a position is not held at 0.
    QTest::newRow("three-pixel border, left of the panel") << 3 << -45.0f << 1000.0f;
}

void QtLayoutSurfaceTest::childInsideBorder()
{
    QFETCH(int, border);
    QFETCH(float, l);
    QFETCH(float, t);
    Widgets w(border);
    auto s = w.Surface();
    const CtlRef caption{Ctl::lblInputStatus, 0};
    s->SetL(caption, l);
    s->SetT(caption, t);

    // Half a pixel is what rounding a position to the nearest whole pixel can cost.
    QVERIFY(std::fabs(s->L(caption) - l) <= Px() / 2);
    QVERIFY(std::fabs(s->T(caption) - t) <= Px() / 2);
    // pos() counts from the panel's outer corner, so the border is taken off before comparing:
    // with a border of 3 and l and t at 0, the caption stands at (3, 3) and inside is (0, 0).
    const QPoint inside = w.caption->pos() - w.panel->contentsRect().topLeft();
    QCOMPARE(inside, QPoint(toolkit::TwipsToPixels(l), toolkit::TwipsToPixels(t)));
    // Confirms that the frame style really produced the inset, without which the border rows would
    // prove nothing.
    QCOMPARE(w.panel->contentsRect().left(), border);

    // Window-level controls have no border to step over.
    const CtlRef title{Ctl::lblInputs, 0};
    s->SetL(title, l);
    QCOMPARE(w.title->x(), toolkit::TwipsToPixels(l));
}

void QtLayoutSurfaceTest::innerSize_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<float>("w");
    QTest::addColumn<float>("h");
    QTest::newRow("no border") << 0 << 3000.0f << 1500.0f;
    QTest::newRow("two-pixel border") << 2 << 681.0f << 243.0f;
    QTest::newRow("five-pixel border") << 5 << 5700.0f << 570.0f;
    QTest::newRow("negative width is set as 0") << 2 << -300.0f << 600.0f;
}

void QtLayoutSurfaceTest::innerSize()
{
    QFETCH(int, border);
    QFETCH(float, w);
    QFETCH(float, h);
    Widgets ws(border);
    auto s = ws.Surface();
    const CtlRef panel{Ctl::picInputs, 0};
    s->SetW(panel, w);
    s->SetH(panel, h);

    const int wantW = w < 0 ? 0 : toolkit::TwipsToPixels(w);
    QCOMPARE(ws.panel->size(), QSize(wantW, toolkit::TwipsToPixels(h)));
    QVERIFY(std::fabs(s->W(panel) - std::max(w, 0.0f)) <= Px() / 2);
    const QRect inside = ws.panel->contentsRect();
    // A panel 0 pixels wide with a border of 2 has a contents width of 0 - 2 * 2 = -4, yet the
    // inner width has to come out as 0.
    QCOMPARE(s->InnerW(panel),
             static_cast<float>(toolkit::PixelsToTwips(std::max(0, inside.width()))));
    QCOMPARE(s->InnerH(panel), static_cast<float>(toolkit::PixelsToTwips(inside.height())));
    QCOMPARE(inside.height(), ws.panel->height() - 2 * border);
}

void QtLayoutSurfaceTest::fontSize_data()
{
    QTest::addColumn<float>("size");
    QTest::newRow("13 points") << 13.0f;
    QTest::newRow("6 points") << 6.0f;
    QTest::newRow("1 point") << 1.0f;
}

void QtLayoutSurfaceTest::fontSize()
{
    QFETCH(float, size);
    Widgets w(2);
    auto s = w.Surface();
    const CtlRef caption{Ctl::lblInputStatus, 0};
    // Kept from before the call, to show that SetFS changes the size and leaves the family alone.
    const QString family = w.caption->font().family();
    s->SetFS(caption, size);
    QCOMPARE(s->FS(caption), size);
    QCOMPARE(w.caption->font().pointSizeF(), double(size));
    QCOMPARE(w.caption->font().family(), family);
}

void QtLayoutSurfaceTest::windowAndText()
{
    Widgets w(2);
    auto s = w.Surface();
    // The inner figures are the client's 400 by 300, while FW and FH below measure the window with
    // its frame.
    QCOMPARE(s->IW(), static_cast<float>(toolkit::PixelsToTwips(400)));
    QCOMPARE(s->IH(), static_cast<float>(toolkit::PixelsToTwips(300)));
    QCOMPARE(s->FW(), static_cast<float>(toolkit::PixelsToTwips(w.window.frameGeometry().width())));
    QCOMPARE(s->FH(),
             static_cast<float>(toolkit::PixelsToTwips(w.window.frameGeometry().height())));
    QCOMPARE(s->Len({Ctl::lblInputStatus, 0}), 3);
    QCOMPARE(s->Len({Ctl::lblInputs, 0}), 6);
    s->Yield();
    s->Yield();
    QCOMPARE(w.yields, 2);
}

QTEST_MAIN(QtLayoutSurfaceTest)
#include "tst_qtlayoutsurface.moc"
