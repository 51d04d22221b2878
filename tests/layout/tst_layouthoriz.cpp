// The bands arrangement against the exact in-memory window, its yields included.
#include "Layout.h"
#include "LayoutCompare.h"

#include <QList>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// A window whose bands are 5700 wide and 570 high inside, with g = 120.
void SetBand570(ExactSurface& s)
{
    // The width leaves 5940 - 2 * 120 = 5700. The smaller outer side, 3420, gives titles capped at
    // 10 points and 250 high, so each band gets (2820 - 3 * 250 - 3 * 120) / 3 = 570. The yield
    // tests expect the fonts that follow from this size, 7 for the motor row and 6 for the
    // captions, so changing it means changing their rows too.
    s.SetWindow(5940, 2820, 6060, 3420);
}

bool Placed(const ExactSurface::Shot& shot)
{
    return std::isfinite(shot.L) && std::isfinite(shot.T);
}
// NaN stands for a coordinate not yet set. Both must be NaN, so a control with only one coordinate
// set counts as neither placed nor unplaced.
bool Unplaced(const ExactSurface::Shot& shot)
{
    return std::isnan(shot.L) && std::isnan(shot.T);
}

} // namespace

// Calls ResizeHoriz directly and compares the positions, sizes and fonts it leaves on an
// ExactSurface with figures worked out by hand. The tests go from the outside in: window gap,
// bands with their titles, bit boxes, motor row. Two more use the surface's onYield hook, one to
// photograph the half-finished layout at each yield, the other to start a second resize from
// inside a yield. The gap and font members are shared between such nested runs, which is why their
// final values are checked as well as the controls.
class LayoutHorizTest : public QObject {
    Q_OBJECT

private slots:
    void windowGap_data();
    void windowGap();
    void bands_data();
    void bands();
    void bitColumns_data();
    void bitColumns();
    void motorRow_data();
    void motorRow();
    void yieldPoints_data();
    void yieldPoints();
    void nestedResize_data();
    void nestedResize();
};

// A width above 3000 fixes the gap at 120 whatever the height. Otherwise the gap is the height
// divided by 25, halves rounded to even: 500 / 25 = 20, while 118.5 and 117.5 both give 118.
void LayoutHorizTest::windowGap_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("g");
    QTest::newRow("width just above 3000, low window") << 3001.0f << 500.0f << 120.0f;
    QTest::newRow("width just above 3000, square window") << 3001.0f << 3001.0f << 120.0f;
    QTest::newRow("width 3000 takes the quotient of the height") << 3000.0f << 500.0f << 20.0f;
    QTest::newRow("quotient 118.5 halves down") << 3000.0f << 2962.5f << 118.0f;
    QTest::newRow("quotient 117.5 halves up") << 3000.0f << 2937.5f << 118.0f;
}

void LayoutHorizTest::windowGap()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, g);
    ExactSurface s;
    s.SetWindow(iw, ih, 3000, 3000);
    Members m;
    ResizeHoriz(s, m.gap, m.font);
    // All three bands start one gap in from the left edge, so their left side shows the gap
    // directly.
    for (Ctl p : {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor})
        QCOMPARE_EXACT(s.L(Ref(p)), g);
}

// Three titles and three gaps come off the height and the rest is split in three, with at least 1
// twip per band. For 1000 x 600 the gap is 600 / 25 = 24 and the title font 900 / 300 = 3, so
// titles are 75 high and a band is (600 - 225 - 72) / 3 = 101. Each next title starts at 75 + 101
// + 24 = 200 below the last.
void LayoutHorizTest::bands_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("bandH");
    QTest::addColumn<float>("bandW");
    QTest::addColumn<float>("titleH");
    QTest::addColumn<QList<float>>("bandTops");
    QTest::addColumn<QList<float>>("titleTops");
    QTest::addColumn<float>("titleL");

    // Each title stands g left of its band's centre: 120 + 5760 / 2 - 120 - 450.
    QTest::newRow("three bands under capped titles")
        << 6000.0f << 3000.0f << 6120.0f << 3600.0f << 630.0f << 5760.0f << 250.0f
        << QList<float>{250, 1250, 2250} << QList<float>{0, 1000, 2000} << 2430.0f;
    QTest::newRow("small window, gap and title font from its size")
        << 1000.0f << 600.0f << 1100.0f << 900.0f << 101.0f << 952.0f << 75.0f
        << QList<float>{75, 275, 475} << QList<float>{0, 200, 400} << 341.0f;
    // The titles alone need 75 twips of a height of 0, so the lower limit of 1 sets the band
    // height, and each step down is 25 + 1 + 0 = 26. The left of -45 is half of a 90-wide title,
    // centred on a band without width.
    QTest::newRow("zero window: bands 1 high, titles at 1 point")
        << 0.0f << 0.0f << 0.0f << 0.0f << 1.0f << 0.0f << 25.0f << QList<float>{25, 51, 77}
        << QList<float>{0, 26, 52} << -45.0f;
}

void LayoutHorizTest::bands()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, bandH);
    QFETCH(float, bandW);
    QFETCH(float, titleH);
    QFETCH(QList<float>, bandTops);
    QFETCH(QList<float>, titleTops);
    QFETCH(float, titleL);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    Members m;
    ResizeHoriz(s, m.gap, m.font);

    const Ctl panels[] = {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor};
    const Ctl titles[] = {Ctl::lblInputs, Ctl::lblOutputs, Ctl::lblMotor};
    for (int k = 0; k < 3; ++k) {
        QCOMPARE_EXACT(s.T(Ref(panels[k])), bandTops[k]);
        QCOMPARE_EXACT(s.W(Ref(panels[k])), bandW);
        QCOMPARE_EXACT(s.H(Ref(panels[k])), bandH);
        QCOMPARE_EXACT(s.T(Ref(titles[k])), titleTops[k]);
        QCOMPARE_EXACT(s.H(Ref(titles[k])), titleH);
        QCOMPARE_EXACT(s.L(Ref(titles[k])), titleL);
    }
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
}

// The bit gap b is the inner band height divided by 20, halves rounded to even. The box height is
// (band height - 3b) / 2 and the box width (band width - 9b) / 8. For 570 x 5700, 28.5 gives b =
// 28, then (570 - 84) / 2 = 243 and (5700 - 252) / 8 = 681. The number font is the smaller box
// side divided by 25: 243 / 25 = 9.72 gives 10.
void LayoutHorizTest::bitColumns_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("boxBorder");
    QTest::addColumn<QString>("inCaption");
    QTest::addColumn<QString>("outCaption");
    QTest::addColumn<int>("b");
    QTest::addColumn<float>("boxH");
    QTest::addColumn<float>("boxW");
    QTest::addColumn<float>("n");
    QTest::addColumn<float>("t");
    QTest::addColumn<float>("numberT");
    QTest::addColumn<float>("captionT");
    QTest::addColumn<float>("inCaptionL");
    QTest::addColumn<float>("outCaptionL");

    // Text on this surface is 14 twips wide per character and point, and 20 high per point. OFF at
    // 6 points is 252 wide, and its left is 28 + 681 / 2 - 15 - 126 = 227.5, where 15 is the box
    // border. ON is 168 wide and starts at 269.5. The number top is (243 - 200) / 2 - 15 = 6.5.
    QTest::newRow("band 570 high: boxes 681 x 243, OFF above ON")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << 15.0f << "OFF"
        << "ON" << 28 << 243.0f << 681.0f << 10.0f << 6.0f << 6.5f << 327.0f << 227.5f << 269.5f;
    QTest::newRow("borderless boxes, captions before the first poll")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << 0.0f << "-"
        << "-" << 28 << 243.0f << 681.0f << 10.0f << 6.0f << 21.5f << 327.0f << 326.5f << 326.5f;
    QTest::newRow("band 590 high: bit gap 29.5 halves up to 30")
        << 5940.0f << 2880.0f << 6060.0f << 3480.0f << 0.0f << "ON"
        << "OFF" << 30 << 250.0f << 678.75f << 10.0f << 6.0f << 25.0f << 340.0f << 285.375f
        << 243.375f;
    // Small outer sides keep the titles at 1 point, which leaves bands 855 high and so boxes of
    // 363 by 296.625. The number font now comes from the width: 296.625 / 25 = 11.865 gives 12.
    QTest::newRow("square window, small titles: boxes higher than wide, fonts from the width")
        << 3000.0f << 3000.0f << 300.0f << 300.0f << 0.0f << "OFF"
        << "ON" << 43 << 363.0f << 296.625f << 12.0f << 6.0f << 61.5f << 492.0f << 65.3125f
        << 107.3125f;
    QTest::newRow("zero window: empty boxes, 1-point fonts")
        << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << "-"
        << "-" << 0 << 0.5f << 0.0f << 1.0f << 1.0f << -9.75f << 0.5f << -7.0f << -7.0f;
}

void LayoutHorizTest::bitColumns()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, boxBorder);
    QFETCH(QString, inCaption);
    QFETCH(QString, outCaption);
    QFETCH(int, b);
    QFETCH(float, boxH);
    QFETCH(float, boxW);
    QFETCH(float, n);
    QFETCH(float, t);
    QFETCH(float, numberT);
    QFETCH(float, captionT);
    QFETCH(float, inCaptionL);
    QFETCH(float, outCaptionL);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    s.SetBorderOfArray(Ctl::picInputBit, 8, boxBorder);
    s.SetBorderOfArray(Ctl::picOutputBit, 8, boxBorder);
    // Captions have to be in place before the layout runs, because a caption's width decides where
    // its left side goes.
    for (int i = 0; i < 8; ++i) {
        s.SetCaption(Ref(Ctl::lblInputStatus, i), inCaption);
        s.SetCaption(Ref(Ctl::lblOutputStatus, i), outCaption);
    }
    Members m;
    ResizeHoriz(s, m.gap, m.font);

    // Caption lefts are given for bit 1 only; each later caption moves right by one box and one
    // gap.
    const float pitch = boxW + float(b);
    for (int i = 0; i < 8; ++i) {
        for (bool out : {false, true}) {
            const CtlRef B = Ref(out ? Ctl::picOutputBit : Ctl::picInputBit, i);
            const CtlRef N = Ref(out ? Ctl::lblOutputNumber : Ctl::lblInputNumber, i);
            const CtlRef S = Ref(out ? Ctl::lblOutputStatus : Ctl::lblInputStatus, i);
            // Box i has i boxes and i + 1 gaps to its left. The box widths in these rows are whole
            // eighths, which a float holds exactly, so an exact comparison is fair.
            QCOMPARE_EXACT(s.L(B), float(i) * boxW + float((i + 1) * b));
            QCOMPARE_EXACT(s.T(B), float(2 * b));
            QCOMPARE_EXACT(s.W(B), boxW);
            QCOMPARE_EXACT(s.H(B), boxH);
            QCOMPARE_EXACT(s.L(N), 0);
            QCOMPARE_EXACT(s.T(N), numberT);
            QCOMPARE_EXACT(s.W(N), boxW);
            QCOMPARE_EXACT(s.H(N), boxH);
            QCOMPARE_EXACT(s.FS(N), n);
            QCOMPARE_EXACT(s.T(S), captionT);
            QCOMPARE_EXACT(s.FS(S), t);
            // Each caption is centred by its own text, so ON and OFF stand apart.
            QCOMPARE_EXACT(s.L(S), (out ? outCaptionL : inCaptionL) + float(i) * pitch);
        }
    }
    // The members are left holding the last values worked out, which are those of the bits and not
    // the window gap or the title font.
    QCOMPARE(m.gap, b);
    QCOMPARE(float(m.font), t);
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
}

// The picture side is the smallest of a twelfth of the band width, the band height less two window
// gaps, and 960, and never below 0. At 570 x 5700 that is min(475, 330, 960) = 330. A picture is
// centred between the right edge of its number label and the left edge of its status label, so
// unequal labels shift it: (1055.5 + 1990.5) / 2 - 165 = 1358 instead of 1260.
void LayoutHorizTest::motorRow_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("labelW"); // 0: by font and text
    QTest::addColumn<float>("labelH");
    QTest::addColumn<bool>("sizedAtYield");
    QTest::addColumn<float>("m");
    QTest::addColumn<float>("imgW");
    // lblMotorNumber(0), lblMotorStatus(0), lblMotorNumber(1), lblMotorStatus(1)
    QTest::addColumn<QList<float>>("labelLefts");
    QTest::addColumn<QList<float>>("imgLefts"); // motor 1, motor 2
    QTest::addColumn<float>("labelT");
    QTest::addColumn<float>("imgT");

    // Band 570 x 12 * 475 inside: labels centred at 1/8 to 7/8, pictures at 2/8 and 6/8.
    QTest::newRow("band 12 x 475 wide, equal label widths")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << 700.0f << 200.0f << false << 7.0f << 330.0f
        << QList<float>{362.5f, 1787.5f, 3212.5f, 4637.5f} << QList<float>{1260, 4110} << 185.0f
        << 120.0f;
    QTest::newRow("same band, labels sized by their text")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << 0.0f << 0.0f << false << 7.0f << 330.0f
        << QList<float>{369.5f, 1990.5f, 3219.5f, 4840.5f} << QList<float>{1358, 4208} << 215.0f
        << 120.0f;
    // The expected figures equal those of the row above. That holds only if the layout yields
    // after setting the label fonts and before reading the label widths; otherwise it would centre
    // the labels by their old size.
    QTest::newRow("same band, labels that resize only when events run")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << 0.0f << 0.0f << true << 7.0f << 330.0f
        << QList<float>{369.5f, 1990.5f, 3219.5f, 4840.5f} << QList<float>{1358, 4208} << 215.0f
        << 120.0f;
    QTest::newRow("font capped at 12, picture a twelfth of the width")
        << 8040.0f << 4410.0f << 8160.0f << 5010.0f << 0.0f << 0.0f << false << 12.0f << 650.0f
        << QList<float>{387, 2673, 4287, 6573} << QList<float>{1793, 5693} << 430.0f << 225.0f;
    QTest::newRow("picture capped at 960")
        << 12000.0f << 5610.0f << 12120.0f << 6210.0f << 0.0f << 0.0f << false << 12.0f << 960.0f
        << QList<float>{882, 4158, 6762, 10038} << QList<float>{2628, 8508} << 630.0f << 270.0f;
    // The titles and gaps need more than the 1000 available, so the band is 1 high. 1 - 240 is
    // negative and the picture side becomes 0, while the label, 20 high at 1 point, is still
    // centred and starts above the band at -9.5.
    QTest::newRow("band too low for a picture")
        << 3001.0f << 1000.0f << 3000.0f << 3000.0f << 0.0f << 0.0f << false << 1.0f << 0.0f
        << QList<float>{296.125f, 1014.375f, 1676.625f, 2394.875f}
        << QList<float>{704.25f, 2084.75f} << -9.5f << 0.5f;
}

void LayoutHorizTest::motorRow()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, labelW);
    QFETCH(float, labelH);
    QFETCH(bool, sizedAtYield);
    QFETCH(float, m);
    QFETCH(float, imgW);
    QFETCH(QList<float>, labelLefts);
    QFETCH(QList<float>, imgLefts);
    QFETCH(float, labelT);
    QFETCH(float, imgT);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    s.deferSelfSizing = sizedAtYield;
    const CtlRef labels[] = {Ref(Ctl::lblMotorNumber, 0), Ref(Ctl::lblMotorStatus, 0),
                             Ref(Ctl::lblMotorNumber, 1), Ref(Ctl::lblMotorStatus, 1)};
    // A width of 0 leaves the labels sizing themselves by font and text.
    if (labelW > 0)
        for (CtlRef c : labels)
            s.SetLabelSize(c, labelW, labelH);
    Members members;
    ResizeHoriz(s, members.gap, members.font);

    for (int k = 0; k < 4; ++k) {
        QCOMPARE_EXACT(s.FS(labels[k]), m);
        QCOMPARE_EXACT(s.L(labels[k]), labelLefts[k]);
        QCOMPARE_EXACT(s.T(labels[k]), labelT);
    }
    // Indexes 0 to 3 are the pictures of motor 1 and 4 to 7 those of motor 2; each group of four
    // shares one place, hence k / 4.
    for (int k = 0; k < 8; ++k) {
        const CtlRef img = Ref(Ctl::imgMotorStatus, k);
        QCOMPARE_EXACT(s.W(img), imgW);
        QCOMPARE_EXACT(s.H(img), imgW);
        QCOMPARE_EXACT(s.L(img), imgLefts[k / 4]);
        QCOMPARE_EXACT(s.T(img), imgT);
    }
}

// Yield 1 belongs to the motor row. Bit i, counted from 1, then yields at 2i for its input caption
// and 2i + 1 for its output caption, so bit 5 starts at 10 and bit 8 ends at 17. At each one the
// caption has its new font but no position, since its size must settle first, while the control
// named last is already in place.
void LayoutHorizTest::yieldPoints_data()
{
    QTest::addColumn<int>("yieldNo");
    QTest::addColumn<int>("fonted"); // a caption whose font is already set
    QTest::addColumn<int>("fontedIndex");
    QTest::addColumn<float>("font");
    QTest::addColumn<int>("unplaced"); // ... but not yet placed
    QTest::addColumn<int>("placed");   // a control already placed
    QTest::addColumn<int>("placedIndex");

    const int motorStatus = int(Ctl::lblMotorStatus);
    const int inStatus = int(Ctl::lblInputStatus);
    const int outStatus = int(Ctl::lblOutputStatus);
    QTest::newRow("motor row: fonts set, labels not yet placed")
        << 1 << motorStatus << 1 << 7.0f << motorStatus << int(Ctl::lblMotor) << 0;
    QTest::newRow("bit 1, first: input caption fonted")
        << 2 << inStatus << 0 << 6.0f << inStatus << int(Ctl::lblInputNumber) << 0;
    QTest::newRow("bit 1, second: output caption fonted")
        << 3 << outStatus << 0 << 6.0f << outStatus << int(Ctl::lblInputStatus) << 0;
    QTest::newRow("bit 5, first") << 10 << inStatus << 4 << 6.0f << inStatus
                                  << int(Ctl::lblOutputStatus) << 3;
    QTest::newRow("bit 8, second")
        << 17 << outStatus << 7 << 6.0f << outStatus << int(Ctl::lblOutputNumber) << 7;
}

void LayoutHorizTest::yieldPoints()
{
    QFETCH(int, yieldNo);
    QFETCH(int, fonted);
    QFETCH(int, fontedIndex);
    QFETCH(float, font);
    QFETCH(int, unplaced);
    QFETCH(int, placed);
    QFETCH(int, placedIndex);

    ExactSurface s;
    SetBand570(s);
    std::vector<std::map<ExactSurface::Key, ExactSurface::Shot>> atYield;
    // The snapshot is taken inside the yield because the finished layout no longer shows which
    // step came before which.
    s.onYield = [&] { atYield.push_back(s.Snapshot()); };
    Members m;
    ResizeHoriz(s, m.gap, m.font);

    // This check also guards the index below: a run with fewer yields fails here and leaves the
    // test before atYield is read.
    QCOMPARE(s.yields, 17);
    const auto& shot = atYield[size_t(yieldNo - 1)];
    QCOMPARE_EXACT(shot.at({fonted, fontedIndex}).FS, font);
    QVERIFY(Unplaced(shot.at({unplaced, fontedIndex})));
    QVERIFY(Placed(shot.at({placed, placedIndex})));
}

// The rows cover the motor row, both yields of a bit, and the very last yield, after which the
// outer run has almost nothing left to correct.
void LayoutHorizTest::nestedResize_data()
{
    QTest::addColumn<int>("nestAt");
    QTest::addColumn<bool>("picturesFollow");

    // A resize handled during the motor row's yield leaves the bit gap in the
    // member, which the rest of that row then sizes the pictures with.
    QTest::newRow("during the motor row's yield") << 1 << false;
    QTest::newRow("during bit 1's first yield") << 2 << true;
    QTest::newRow("during bit 4's second yield") << 9 << true;
    QTest::newRow("during the last yield") << 17 << true;
}

void LayoutHorizTest::nestedResize()
{
    QFETCH(int, nestAt);
    QFETCH(bool, picturesFollow);

    ExactSurface s;
    SetBand570(s);
    Members m;
    bool nested = false;
    int yieldsAfterInner = -1;
    s.onYield = [&] {
        // The inner resize comes back through this same lambda at each of its own yields. By then
        // the count has moved past nestAt and the flag is set, so neither it nor the rest of the
        // outer run starts a third resize.
        if (s.yields != nestAt || nested)
            return;
        nested = true;
        s.SetWindow(6000, 3000, 6120, 3600);
        ResizeHoriz(s, m.gap, m.font);
        yieldsAfterInner = s.yields;
    };
    ResizeHoriz(s, m.gap, m.font);

    QVERIFY(nested);
    // The inner run completes all of its 17 yields before the outer one continues; the outer run
    // then makes its remaining ones, 34 in total.
    QCOMPARE(yieldsAfterInner, nestAt + 17);
    QCOMPARE(s.yields, 34);

    // A single resize of the new window on an untouched surface gives the reference. The
    // interrupted outer run must end on the same result, although it began with the old window
    // size.
    ExactSurface fresh;
    fresh.SetWindow(6000, 3000, 6120, 3600);
    Members freshM;
    ResizeHoriz(fresh, freshM.gap, freshM.font);
    const auto want = fresh.Snapshot();
    for (const auto& [key, shot] : s.Snapshot()) {
        // In the new window the bands are 630 high, so the inner run leaves 630 / 20 = 31.5,
        // rounded to 32, in the gap member where the outer motor row had 120. The pictures then
        // come out larger than in a single run, so they are left out of the comparison for that
        // row.
        if (!picturesFollow && key.first == int(Ctl::imgMotorStatus))
            continue;
        QVERIFY2(shot == want.at(key),
                 qPrintable(ExactSurface::Name({Ctl(key.first), key.second})));
    }
    QCOMPARE(m.gap, freshM.gap);
    QCOMPARE(m.font, freshM.font);
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
}

// No real window is opened, so an application object without GUI support is enough and the test
// can run without a display.
QTEST_GUILESS_MAIN(LayoutHorizTest)
#include "tst_layouthoriz.moc"
