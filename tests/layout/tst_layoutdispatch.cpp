// Choosing the arrangement, the shared title row, and windows too small to hold anything.
#include "Layout.h"
#include "LayoutCompare.h"

#include <QTest>

// Runs whole layouts through RunLayout on an in-memory ExactSurface and checks which arrangement
// results, how the shared titles come out, and that extreme window sizes leave no fault behind. Qt
// Test pairs each test with the slot of the same name ending in _data and calls the test once per
// row, so each row starts with a fresh surface and fresh Members. The window and any borders have
// to be set before the run, because the layout measures them while it places the controls.
class LayoutDispatchTest : public QObject {
    Q_OBJECT

private slots:
    void dispatch_data();
    void dispatch();
    void titleStep_data();
    void titleStep();
    void degenerateWindows_data();
    void degenerateWindows();
};

// Only a height strictly greater than the width gives columns, so the rows step one twip to each
// side of the tie at 3000 and test the tie again at zero.
void LayoutDispatchTest::dispatch_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<bool>("columns");
    QTest::newRow("equal sides: bands") << 3000.0f << 3000.0f << false;
    QTest::newRow("one twip taller: columns") << 3000.0f << 3001.0f << true;
    QTest::newRow("one twip wider: bands") << 3001.0f << 3000.0f << false;
    QTest::newRow("zero window: bands") << 0.0f << 0.0f << false;
    QTest::newRow("one twip high, nothing wide: columns") << 0.0f << 1.0f << true;
}

void LayoutDispatchTest::dispatch()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(bool, columns);
    ExactSurface s;
    s.SetWindow(iw, ih, 3000, 3000);
    Members m;
    RunLayout(s, m.gap, m.font);
    // Columns all start under the titles and never yield; bands stack and yield 17 times.
    QCOMPARE(s.T(Ref(Ctl::picOutputs)) == s.T(Ref(Ctl::picInputs)), columns);
    // 17 is one yield for the motor row plus two for each of the 8 bits.
    QCOMPARE(s.yields, columns ? 0 : 17);
}

// The font is the smaller outer side divided by 300, halves rounded to even, at least 1 and in the
// end at most 10. A title is then 90 twips wide and 25 high per point. For 3150 x 2550 the height
// decides: 2550 / 300 = 8.5 gives 8, hence 720 x 200.
void LayoutDispatchTest::titleStep_data()
{
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<float>("firstSet");
    QTest::addColumn<float>("fs");
    QTest::addColumn<float>("w");
    QTest::addColumn<float>("h");

    struct Case {
        const char* name;
        float fw, fh, firstSet, fs, w, h;
    };
    const Case cases[] = {
        {"quotient 10.5 halves down to 10", 3150, 3150, 10, 10, 900, 250},
        {"quotient 9.5 halves up to 10", 2850, 2850, 10, 10, 900, 250},
        {"quotient 8.5 halves down to 8", 2550, 2550, 8, 8, 720, 200},
        {"the lower outer height counts", 3150, 2550, 8, 8, 720, 200},
        {"the narrower outer width counts", 2550, 3150, 8, 8, 720, 200},
        {"13 is set, then capped at 10", 3900, 3900, 13, 10, 900, 250},
        {"zero window takes 1 point", 0, 0, 1, 1, 90, 25},
    };
    // Both arrangements must produce the same titles, so each case runs twice, and the suffix
    // keeps the row names apart.
    for (bool columns : {false, true})
        for (const Case& c : cases)
            QTest::newRow(qPrintable(QString("%1 (%2)").arg(c.name, columns ? "columns" : "bands")))
                << c.fw << c.fh << columns << c.firstSet << c.fs << c.w << c.h;
}

void LayoutDispatchTest::titleStep()
{
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(bool, columns);
    QFETCH(float, firstSet);
    QFETCH(float, fs);
    QFETCH(float, w);
    QFETCH(float, h);

    ExactSurface s;
    // The inner size only picks the arrangement here; the title font has to follow the outer size
    // alone.
    if (columns)
        s.SetWindow(2000, 4000, fw, fh);
    else
        s.SetWindow(4000, 2000, fw, fh);
    Members m;
    RunLayout(s, m.gap, m.font);

    // No expected size is negative, so -1 fails the comparison if the title font was never set.
    float first = -1;
    // The final size would hide the first one: at 3900 the log holds 13 first, while the surface
    // ends at 10.
    for (const ExactSurface::SetRecord& r : s.sets)
        if (r.ref.ctl == Ctl::lblInputs && r.prop == 'F') {
            first = r.value;
            break;
        }
    QCOMPARE_EXACT(first, firstSet);
    for (Ctl t : {Ctl::lblInputs, Ctl::lblOutputs, Ctl::lblMotor}) {
        QCOMPARE_EXACT(s.FS(Ref(t)), fs);
        QCOMPARE_EXACT(s.W(Ref(t)), w);
        QCOMPARE_EXACT(s.H(Ref(t)), h);
    }
    // The first panel starts right under its title.
    QCOMPARE_EXACT(s.T(Ref(Ctl::picInputs)), h);
}

void LayoutDispatchTest::degenerateWindows_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("border");

    QTest::newRow("zero window") << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("one twip high, nothing wide") << 0.0f << 1.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("one twip wide, nothing high") << 1.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    QTest::newRow("tall sliver") << 1.0f << 5000.0f << 100.0f << 5600.0f << 0.0f;
    QTest::newRow("flat sliver") << 5000.0f << 1.0f << 5100.0f << 600.0f << 0.0f;
    QTest::newRow("narrow but tall") << 100.0f << 3001.0f << 220.0f << 3600.0f << 0.0f;
    // A border of 15 takes 30 off a box's inner width and height, more than a box in a zero window
    // has.
    QTest::newRow("bordered boxes in a zero window") << 0.0f << 0.0f << 0.0f << 0.0f << 15.0f;
    QTest::newRow("bordered boxes in a tall sliver")
        << 1.0f << 5000.0f << 100.0f << 5600.0f << 15.0f;
    QTest::newRow("bordered boxes in a flat sliver")
        << 5000.0f << 1.0f << 5100.0f << 600.0f << 15.0f;
    QTest::newRow("very large window") << 200000.0f << 100000.0f << 200120.0f << 100600.0f << 15.0f;
}

void LayoutDispatchTest::degenerateWindows()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, border);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    for (Ctl p : {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor})
        s.SetBorder(Ref(p), border);
    s.SetBorderOfArray(Ctl::picInputBit, 8, border);
    s.SetBorderOfArray(Ctl::picOutputBit, 8, border);
    Members m;
    RunLayout(s, m.gap, m.font);
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
    // The working font must stay at 1 point or more even where every measured size is zero.
    QVERIFY(m.font >= 1);
}

QTEST_GUILESS_MAIN(LayoutDispatchTest)
#include "tst_layoutdispatch.moc"
