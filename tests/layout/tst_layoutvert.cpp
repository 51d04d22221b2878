// The columns arrangement against the exact in-memory window.
#include "Layout.h"
#include "LayoutCompare.h"

#include <QList>
#include <QTest>

#include <cmath>

// Calls ResizeVert directly on an ExactSurface and compares columns, titles, bit rows and the
// motor column with exact figures. The sizes depend on each other in that order: the window gap
// and title height give the panels, a panel's inside gives the bit gap and boxes, and the boxes
// give the fonts and text positions. The last two tests make the surface alter the fonts or
// positions it is given, to show that later steps use what the surface reports back and not what
// was asked for.
class LayoutVertTest : public QObject {
    Q_OBJECT

private slots:
    void windowGap_data();
    void windowGap();
    void columns_data();
    void columns();
    void bitRows_data();
    void bitRows();
    void motorColumn_data();
    void motorColumn();
    void fontsReadBack_data();
    void fontsReadBack();
    void positionsReadBack();
};

// Here the height alone decides: above 3000 the gap is fixed at 120, otherwise it is the height
// divided by 25 with halves rounded to even. At 9000 the quotient would be 360, so that row shows
// the fixed value really applies, while 3000 and 3001 give 120 on either path.
void LayoutVertTest::windowGap_data()
{
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("g");
    QTest::newRow("IH 3000 takes the quotient") << 3000.0f << 120.0f;
    QTest::newRow("IH 3001 takes the fixed 120") << 3001.0f << 120.0f;
    QTest::newRow("IH 9000 takes the fixed 120") << 9000.0f << 120.0f;
    QTest::newRow("IH 500 gives 20") << 500.0f << 20.0f;
    QTest::newRow("IH 2980 gives 119") << 2980.0f << 119.0f;
    QTest::newRow("quotient 118.5 halves down") << 2962.5f << 118.0f;
    QTest::newRow("quotient 117.5 halves up") << 2937.5f << 118.0f;
}

void LayoutVertTest::windowGap()
{
    QFETCH(float, ih);
    QFETCH(float, g);
    ExactSurface s;
    // Half the height as width keeps the window taller than wide, the shape in which columns are
    // used.
    s.SetWindow(ih / 2, ih, 3000, 3000);
    Members m;
    ResizeVert(s, m.gap, m.font);
    QCOMPARE_EXACT(s.L(Ref(Ctl::picInputs)), g);
}

// Four gaps come off the width and the rest is split in three; the title and one gap come off the
// height. For 990 x 1500 the gap is 60, so a column is (990 - 240) / 3 = 250 wide. The title font
// is 1090 / 300 = 3.63, rounded to 4, so titles are 100 high and 1500 - 100 - 60 = 1340 remains
// for the panel.
void LayoutVertTest::columns_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("panelW");
    QTest::addColumn<float>("panelH");
    QTest::addColumn<float>("titleH");
    QTest::addColumn<QList<float>>("lefts");
    QTest::addColumn<QList<float>>("titleLefts");

    QTest::newRow("three columns 1000 wide under capped titles")
        << 3480.0f << 6000.0f << 3600.0f << 6600.0f << 1000.0f << 5630.0f << 250.0f
        << QList<float>{120, 1240, 2360} << QList<float>{170, 1290, 2410};
    QTest::newRow("small window, gap and title font from its size")
        << 990.0f << 1500.0f << 1090.0f << 2000.0f << 250.0f << 1340.0f << 100.0f
        << QList<float>{60, 370, 680} << QList<float>{5, 315, 625};
    // Four gaps of 120 exceed the width of 400, so the columns get width 0 but still stand 120
    // apart. The titles keep their 900 and are centred on them, so the first starts at 120 - 450 =
    // -330.
    QTest::newRow("too narrow for three columns")
        << 400.0f << 3001.0f << 3000.0f << 3000.0f << 0.0f << 2631.0f << 250.0f
        << QList<float>{120, 240, 360} << QList<float>{-330, -210, -90};
    // A height of 11 gives a gap of 0.44, rounded to 0. The title takes more than the whole
    // height, and the panel keeps the minimum of 1.
    QTest::newRow("too low for the titles")
        << 9.0f << 11.0f << 3000.0f << 3000.0f << 3.0f << 1.0f << 250.0f << QList<float>{0, 3, 6}
        << QList<float>{-448.5f, -445.5f, -442.5f};
}

void LayoutVertTest::columns()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, panelW);
    QFETCH(float, panelH);
    QFETCH(float, titleH);
    QFETCH(QList<float>, lefts);
    QFETCH(QList<float>, titleLefts);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    Members m;
    ResizeVert(s, m.gap, m.font);

    const Ctl panels[] = {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor};
    const Ctl titles[] = {Ctl::lblInputs, Ctl::lblOutputs, Ctl::lblMotor};
    for (int k = 0; k < 3; ++k) {
        const CtlRef p = Ref(panels[k]);
        const CtlRef t = Ref(titles[k]);
        QCOMPARE_EXACT(s.L(p), lefts[k]);
        QCOMPARE_EXACT(s.T(p), titleH);
        QCOMPARE_EXACT(s.W(p), panelW);
        QCOMPARE_EXACT(s.H(p), panelH);
        QCOMPARE_EXACT(s.L(t), titleLefts[k]);
        QCOMPARE_EXACT(s.T(t), 0);
        QCOMPARE_EXACT(s.H(t), titleH);
    }
    // Columns are laid out in one go, so no other event can run between their steps.
    QCOMPARE(s.yields, 0);
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
}

// The bit gap b is the inner panel width divided by 20, the box width is (width - 3b) / 2 and the
// box height (height - 9b) / 8. For 780 x 5570 that is b = 39, (780 - 117) / 2 = 331.5 and (5570 -
// 351) / 8 = 652.375. The number font is the smaller side divided by 25, so 13.26 gives 13, and a
// 260-high text is centred at (652.375 - 260) / 2 = 196.1875.
void LayoutVertTest::bitRows_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("panelBorder");
    QTest::addColumn<float>("boxBorder");
    QTest::addColumn<int>("b");
    QTest::addColumn<float>("boxW");
    QTest::addColumn<float>("boxH");
    QTest::addColumn<float>("n");
    QTest::addColumn<float>("t");
    QTest::addColumn<float>("captionL");
    QTest::addColumn<float>("numberT");
    QTest::addColumn<float>("captionT0");

    // A panel 780 wide inside and 5570 high: boxes 331.5 x 652.375.
    QTest::newRow("panel 780 inside, boxes 331.5 x 652.375")
        << 2820.0f << 5940.0f << 2940.0f << 6540.0f << 0.0f << 0.0f << 39 << 331.5f << 652.375f
        << 13.0f << 6.0f << 409.5f << 196.1875f << 305.1875f;
    // The window is 90 wider and 30 higher than in the row above, which makes up exactly for the
    // 30 that each panel loses to its border. Boxes and fonts therefore match, and only the number
    // and caption tops move up by the box border of 15.
    QTest::newRow("bordered panel and boxes are measured inside")
        << 2910.0f << 5970.0f << 3030.0f << 6570.0f << 15.0f << 15.0f << 39 << 331.5f << 652.375f
        << 13.0f << 6.0f << 409.5f << 181.1875f << 290.1875f;
    QTest::newRow("bit gap 28.5 halves down to 28")
        << 2190.0f << 3822.0f << 3000.0f << 4500.0f << 0.0f << 0.0f << 28 << 243.0f << 400.0f
        << 10.0f << 4.0f << 299.0f << 100.0f << 188.0f;
    QTest::newRow("bit gap 29.5 halves up to 30")
        << 2250.0f << 3840.0f << 3000.0f << 4500.0f << 0.0f << 0.0f << 30 << 250.0f << 400.0f
        << 10.0f << 4.0f << 310.0f << 100.0f << 190.0f;
    // A panel 1000 wide and 3111 high gives boxes of 425 by 332.625, so here the height sets the
    // number font: 332.625 / 25 = 13.3 gives 13.
    QTest::newRow("square window: boxes wider than high, fonts from the height")
        << 3480.0f << 3481.0f << 3600.0f << 3600.0f << 0.0f << 0.0f << 50 << 425.0f << 332.625f
        << 13.0f << 7.0f << 525.0f << 36.3125f << 146.3125f;
    QTest::newRow("panel without width: empty boxes, 1-point fonts")
        << 400.0f << 3001.0f << 3000.0f << 3000.0f << 0.0f << 0.0f << 0 << 0.0f << 328.875f << 1.0f
        << 1.0f << 0.0f << 154.4375f << 154.4375f;
}

void LayoutVertTest::bitRows()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, panelBorder);
    QFETCH(float, boxBorder);
    QFETCH(int, b);
    QFETCH(float, boxW);
    QFETCH(float, boxH);
    QFETCH(float, n);
    QFETCH(float, t);
    QFETCH(float, captionL);
    QFETCH(float, numberT);
    QFETCH(float, captionT0);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    for (Ctl p : {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor})
        s.SetBorder(Ref(p), panelBorder);
    s.SetBorderOfArray(Ctl::picInputBit, 8, boxBorder);
    s.SetBorderOfArray(Ctl::picOutputBit, 8, boxBorder);
    Members m;
    ResizeVert(s, m.gap, m.font);

    const float pitch = boxH + float(b);
    for (int i = 0; i < 8; ++i) {
        // Box i stands below i boxes and i + 1 gaps. Box heights here are whole eighths, so the
        // float sums are exact.
        const float top = float(i) * boxH + float((i + 1) * b);
        for (bool out : {false, true}) {
            const CtlRef B = Ref(out ? Ctl::picOutputBit : Ctl::picInputBit, i);
            const CtlRef N = Ref(out ? Ctl::lblOutputNumber : Ctl::lblInputNumber, i);
            const CtlRef S = Ref(out ? Ctl::lblOutputStatus : Ctl::lblInputStatus, i);
            QCOMPARE_EXACT(s.L(B), float(b));
            QCOMPARE_EXACT(s.T(B), top);
            QCOMPARE_EXACT(s.W(B), boxW);
            QCOMPARE_EXACT(s.H(B), boxH);
            QCOMPARE_EXACT(s.L(N), 0);
            QCOMPARE_EXACT(s.T(N), numberT);
            QCOMPARE_EXACT(s.W(N), boxW);
            QCOMPARE_EXACT(s.H(N), boxH);
            QCOMPARE_EXACT(s.FS(N), n);
            // Captions stand in one line to the right of the boxes, at b + boxW + b: 39 + 331.5 +
            // 39 = 409.5. Unlike in the bands, their text does not affect this left side.
            QCOMPARE_EXACT(s.L(S), captionL);
            QCOMPARE_EXACT(s.T(S), captionT0 + float(i) * pitch);
            QCOMPARE_EXACT(s.FS(S), t);
        }
    }
    // The caption handlers read the last bit gap; the working font is the caption's.
    QCOMPARE(m.gap, b);
    QCOMPARE(float(m.font), t);
    QVERIFY2(s.FirstFault().isEmpty(), qPrintable(s.FirstFault()));
}

// The picture side is the smallest of the inner width less two gaps, a quarter of the inner
// height, and 960, and never below 0. Downwards come a gap, the number label, the picture and the
// status label, then two gaps before the second motor. With a gap of 120, 7-point labels 140 high
// and a picture of 760, the tops run 120, 260, 1020, then 1020 + 140 + 240 = 1400.
void LayoutVertTest::motorColumn_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<float>("motorBorder");
    QTest::addColumn<float>("m");
    QTest::addColumn<float>("imgW");
    QTest::addColumn<float>("imgL");
    // lblMotorNumber(0), lblMotorNumber(1), lblMotorStatus(0), lblMotorStatus(1)
    QTest::addColumn<QList<float>>("labelLefts");
    // lblMotorNumber(0), img(0), lblMotorStatus(0), lblMotorNumber(1), img(4), lblMotorStatus(1)
    QTest::addColumn<QList<float>>("tops");

    QTest::newRow("font capped at 10, picture at 960")
        << 9480.0f << 9481.0f << 9600.0f << 9600.0f << 0.0f << 10.0f << 960.0f << 1020.0f
        << QList<float>{1010, 1010, 1290, 1290} << QList<float>{120, 320, 1280, 1720, 1920, 2880};
    QTest::newRow("font and picture from the column width")
        << 3480.0f << 6000.0f << 6600.0f << 6600.0f << 0.0f << 7.0f << 760.0f << 120.0f
        << QList<float>{157, 157, 353, 353} << QList<float>{120, 260, 1020, 1400, 1540, 2300};
    // The column is 419 wide and 1190 high. The width would allow 419 - 120 = 299, but 1190 / 4 =
    // 297.5 is less and wins.
    QTest::newRow("picture a quarter of the inner height")
        << 1497.0f << 1500.0f << 3000.0f << 3000.0f << 0.0f << 3.0f << 297.5f << 60.75f
        << QList<float>{62.5f, 62.5f, 146.5f, 146.5f}
        << QList<float>{60, 120, 417.5f, 597.5f, 657.5f, 955};
    // The border takes 30 off the width, so the picture shrinks from 760 to 730, and the centred
    // labels move 15 to the left.
    QTest::newRow("bordered column is measured inside")
        << 3480.0f << 6000.0f << 6600.0f << 6600.0f << 15.0f << 7.0f << 730.0f << 120.0f
        << QList<float>{142, 142, 338, 338} << QList<float>{120, 260, 990, 1370, 1510, 2240};
    // The picture has no height, so it shares its top with the status label below it, while the
    // 1-point labels still take 20 each.
    QTest::newRow("column without width: no picture, 1-point font")
        << 400.0f << 3001.0f << 3000.0f << 3000.0f << 0.0f << 1.0f << 0.0f << 0.0f
        << QList<float>{-49, -49, -21, -21} << QList<float>{120, 140, 140, 400, 420, 420};
}

void LayoutVertTest::motorColumn()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(float, motorBorder);
    QFETCH(float, m);
    QFETCH(float, imgW);
    QFETCH(float, imgL);
    QFETCH(QList<float>, labelLefts);
    QFETCH(QList<float>, tops);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    s.SetBorder(Ref(Ctl::picMotor), motorBorder);
    Members members;
    ResizeVert(s, members.gap, members.font);

    const CtlRef labels[] = {Ref(Ctl::lblMotorNumber, 0), Ref(Ctl::lblMotorNumber, 1),
                             Ref(Ctl::lblMotorStatus, 0), Ref(Ctl::lblMotorStatus, 1)};
    for (int k = 0; k < 4; ++k) {
        QCOMPARE_EXACT(s.FS(labels[k]), m);
        QCOMPARE_EXACT(s.L(labels[k]), labelLefts[k]);
    }
    // Listed from top to bottom, with the first picture of each motor standing for its group, to
    // match the order of the expected tops.
    const CtlRef inOrder[] = {labels[0], Ref(Ctl::imgMotorStatus, 0), labels[2],
                              labels[1], Ref(Ctl::imgMotorStatus, 4), labels[3]};
    for (int k = 0; k < 6; ++k)
        QCOMPARE_EXACT(s.T(inOrder[k]), tops[k]);
    // Each motor's four state pictures share one square place.
    for (int k = 0; k < 8; ++k) {
        const CtlRef img = Ref(Ctl::imgMotorStatus, k);
        QCOMPARE_EXACT(s.W(img), imgW);
        QCOMPARE_EXACT(s.H(img), imgW);
        QCOMPARE_EXACT(s.L(img), imgL);
        // tops[1] and tops[4] are the picture entries of motor 1 and motor 2.
        QCOMPARE_EXACT(s.T(img), tops[k < 4 ? 1 : 4]);
    }
}

// The layout asks for a 10-point title and a 13-point number. The first face turns 13 into 12,
// which moves the number top to (652.375 - 240) / 2 = 206.1875. The second turns both into 9, so
// the title is only 225 high, the panel grows to 5595, the boxes to 655.5, and the number top
// becomes (655.5 - 180) / 2 = 237.75.
void LayoutVertTest::fontsReadBack_data()
{
    QTest::addColumn<int>("face");
    QTest::addColumn<float>("titleW");
    QTest::addColumn<float>("titleH");
    QTest::addColumn<float>("numberFS");
    QTest::addColumn<float>("numberT");
    QTest::addColumn<float>("motorLabelL");

    // The 780-wide panel of the exact figures, in faces that offer fewer sizes.
    QTest::newRow("face without odd sizes")
        << 0 << 900.0f << 250.0f << 12.0f << 206.1875f << 194.0f;
    QTest::newRow("face no larger than 9 points")
        << 1 << 810.0f << 225.0f << 9.0f << 237.75f << 145.0f;
}

void LayoutVertTest::fontsReadBack()
{
    QFETCH(int, face);
    QFETCH(float, titleW);
    QFETCH(float, titleH);
    QFETCH(float, numberFS);
    QFETCH(float, numberT);
    QFETCH(float, motorLabelL);

    ExactSurface s;
    s.SetWindow(2820, 5940, 2940, 6540);
    // Sizes of 2 and less pass unchanged, since rounding 1 down to an even size would give 0.
    if (face == 0)
        s.honourFont = [](float v) { return v > 2 ? 2 * std::floor(v / 2) : v; };
    else
        s.honourFont = [](float v) { return v > 9 ? 9.0f : v; };
    Members m;
    ResizeVert(s, m.gap, m.font);

    for (Ctl t : {Ctl::lblInputs, Ctl::lblOutputs, Ctl::lblMotor}) {
        QCOMPARE_EXACT(s.W(Ref(t)), titleW);
        QCOMPARE_EXACT(s.H(Ref(t)), titleH);
    }
    // The panel top has to follow the title height that the surface reports, 225 for the second
    // face and not the 250 of the requested font.
    QCOMPARE_EXACT(s.T(Ref(Ctl::picMotor)), titleH);
    for (Ctl c : {Ctl::lblInputNumber, Ctl::lblOutputNumber}) {
        QCOMPARE_EXACT(s.FS(Ref(c, 6)), numberFS);
        QCOMPARE_EXACT(s.T(Ref(c, 6)), numberT);
    }
    QCOMPARE_EXACT(s.L(Ref(Ctl::lblMotorNumber, 1)), motorLabelL);
}

// Positions snap to whole pixels of 15 twips; what follows builds on the snapped values.
void LayoutVertTest::positionsReadBack()
{
    ExactSurface s;
    s.SetWindow(2820, 5940, 2940, 6540);
    // It has to be set before the layout runs, so that each value read back during the run is
    // already snapped.
    s.snap = [](float v) { return 15 * std::round(v / 15); };
    Members m;
    ResizeVert(s, m.gap, m.font);

    // 5940 - 250 - 120 = 5570 snaps to 371 * 15 = 5565.
    QCOMPARE_EXACT(s.H(Ref(Ctl::picInputs)), 5565);
    QCOMPARE_EXACT(s.W(Ref(Ctl::picInputBit, 1)), 330);
    // The snapped panel height is used: (5565 - 351) / 8 = 651.75, which snaps to 645.
    QCOMPARE_EXACT(s.H(Ref(Ctl::picInputBit, 1)), 645);
    // 645 + 2 * 39 = 723 snaps to 720. Had the height before snapping been used, 651.75 + 78 =
    // 729.75 would have given 735.
    QCOMPARE_EXACT(s.T(Ref(Ctl::picInputBit, 1)), 720);
    // The box left of 39 snaps to 45, and 45 + 330 + 39 = 414 snaps to 420; the unsnapped sum of
    // 409.5 would have ended at 405.
    QCOMPARE_EXACT(s.L(Ref(Ctl::lblInputStatus, 1)), 420);
    QCOMPARE_EXACT(s.L(Ref(Ctl::lblOutputStatus, 1)), 420);
}

// The macro supplies main, and the moc output included below it is needed because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(LayoutVertTest)
#include "tst_layoutvert.moc"
