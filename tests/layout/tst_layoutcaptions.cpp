// Re-placing state captions when their text changes, and laying out the motor
// band again after the motor dialog closes.
#include "Layout.h"
#include "LayoutCompare.h"

#include <QTest>

namespace {

// Bands 5700 x 570 inside with bordered boxes 681 x 243 (651 inside).
void SetBands(ExactSurface& s)
{
    // Wider than high, which gives the bands. The borders make the centring visible: centred on
    // the outer width of a box, a caption would land 15 further right than on the inner width.
    s.SetWindow(5940, 2820, 6060, 3420);
    s.SetBorderOfArray(Ctl::picInputBit, 8, 15);
    s.SetBorderOfArray(Ctl::picOutputBit, 8, 15);
}

// Columns 780 wide inside: boxes 331.5 wide at left 39, captions at 409.5.
void SetColumns(ExactSurface& s)
{
    s.SetWindow(2820, 5940, 2940, 6540);
}

// Lets one test body cover the input and output captions.
void Place(ExactSurface& s, bool output, int index, int16_t gap)
{
    if (output)
        PlaceOutputStatus(s, index, gap);
    else
        PlaceInputStatus(s, index, gap);
}

CtlRef StatusOf(bool output, int index)
{
    return Ref(output ? Ctl::lblOutputStatus : Ctl::lblInputStatus, index);
}

} // namespace

// Lays out an in-memory window, changes a caption, runs one of the partial layout functions and
// compares the resulting positions exactly. The tests start from a full RunLayout, because the
// partial functions work from the boxes, fonts and gap it leaves behind. Snapshots taken just
// before the partial call show that nothing else moved. Expected figures rest on ExactSurface's
// text measure of 14 twips a character for every point of font size.
class LayoutCaptionsTest : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void offToOn_data();
    void offToOn();
    void motorBand_data();
    void motorBand();
};

void LayoutCaptionsTest::placement_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("gap");
    QTest::addColumn<float>("left");

    // At 6 points "OFF" is 3 * 14 * 6 = 252 wide. Box 1 starts at 28 and is 651 wide inside, so
    // the left edge is 28 + (651 - 252) / 2 = 227.5.
    QTest::newRow("bands: input OFF under box 1") << false << false << 0 << "OFF" << 28 << 227.5f;
    QTest::newRow("bands: input ON under box 1") << false << false << 0 << "ON" << 28 << 269.5f;
    // Each box is 681 + 28 = 709 right of the one before, so box 4 adds 3 * 709 = 2127 to the
    // 269.5 of "ON" under box 1.
    QTest::newRow("bands: output ON under box 4") << false << true << 3 << "ON" << 28 << 2396.5f;
    QTest::newRow("bands: output OFF under box 8") << false << true << 7 << "OFF" << 28 << 5190.5f;
    QTest::newRow("bands: the gap handed in plays no part")
        << false << false << 0 << "ON" << 999 << 269.5f;
    QTest::newRow("columns: input beside its box, whatever its text")
        << true << false << 2 << "OFF" << 39 << 409.5f;
    // The box ends at 39 + 331.5 = 370.5, and the gap of 50 brings the caption to 420.5.
    QTest::newRow("columns: input one handed-in gap right of its box")
        << true << false << 2 << "ON" << 50 << 420.5f;
    // The input caption beside it was moved to 1234 beforehand.
    QTest::newRow("columns: output lined up with its input caption")
        << true << true << 5 << "ON" << 39 << 1234.0f;
}

void LayoutCaptionsTest::placement()
{
    QFETCH(bool, columns);
    QFETCH(bool, output);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(int, gap);
    QFETCH(float, left);

    ExactSurface s;
    columns ? SetColumns(s) : SetBands(s);
    Members m;
    RunLayout(s, m.gap, m.font);

    const CtlRef label = StatusOf(output, index);
    // An output caption in columns must copy this odd position. When the label under test is the
    // input caption itself, the -999 below replaces it.
    s.SetL(Ref(Ctl::lblInputStatus, index), 1234);
    s.SetCaption(label, caption);
    // Starts the caption far from its expected place, so a call that moves nothing cannot pass.
    s.SetL(label, -999);
    // Taken after the caption is set, since a new text also changes the label's width.
    const auto before = s.Snapshot();
    Place(s, output, index, int16_t(gap));

    QCOMPARE_EXACT(s.L(label), left);
    // Only the caption's left edge moves.
    for (const auto& [key, shot] : s.Snapshot()) {
        ExactSurface::Shot want = before.at(key);
        if (key == ExactSurface::Key{int(label.ctl), index})
            want.L = left;
        QVERIFY2(shot == want, qPrintable(ExactSurface::Name({Ctl(key.first), key.second})));
    }
}

void LayoutCaptionsTest::offToOn_data()
{
    QTest::addColumn<float>("iw");
    QTest::addColumn<float>("ih");
    QTest::addColumn<float>("fw");
    QTest::addColumn<float>("fh");
    QTest::addColumn<bool>("output");
    QTest::addColumn<float>("move");

    // A centred caption moves by half of the width it loses. "OFF" to "ON" drops one character, 14
    // * 6 = 84 at 6 points, so the left edge goes 42 to the right; at 4 points it is 28.
    QTest::newRow("bands 570 high, 6-point input caption")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << false << 42.0f;
    QTest::newRow("bands 570 high, 6-point output caption")
        << 5940.0f << 2820.0f << 6060.0f << 3420.0f << true << 42.0f;
    QTest::newRow("bands 400 high, 4-point input caption")
        << 5940.0f << 2310.0f << 6060.0f << 2910.0f << false << 28.0f;
    QTest::newRow("columns: the caption stays")
        << 2820.0f << 5940.0f << 2940.0f << 6540.0f << false << 0.0f;
}

void LayoutCaptionsTest::offToOn()
{
    QFETCH(float, iw);
    QFETCH(float, ih);
    QFETCH(float, fw);
    QFETCH(float, fh);
    QFETCH(bool, output);
    QFETCH(float, move);

    ExactSurface s;
    s.SetWindow(iw, ih, fw, fh);
    Members m;
    RunLayout(s, m.gap, m.font);

    const CtlRef label = StatusOf(output, 2);
    s.SetCaption(label, "OFF");
    Place(s, output, 2, m.gap);
    // Only the difference between the two positions is tested, so the box's own place and border
    // cancel out.
    const float offLeft = s.L(label);
    s.SetCaption(label, "ON");
    Place(s, output, 2, m.gap);
    QCOMPARE_EXACT(s.L(label) - offLeft, move);
}

void LayoutCaptionsTest::motorBand_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<float>("statusL");
    QTest::addColumn<int>("gapAfter");
    QTest::addColumn<int>("fontAfter");
    QTest::addColumn<int>("yields");

    // "Forward" at 7 points is 686 wide, centred at 3/8 of 5700.
    QTest::newRow("bands: caption re-centred, window gap left behind")
        << false << 1794.5f << 120 << 7 << 1;
    // "Forward" at 5 points is 490 wide, centred in a column 780 wide.
    QTest::newRow("columns: caption re-centred, bit gap kept") << true << 145.0f << 39 << 5 << 0;
}

void LayoutCaptionsTest::motorBand()
{
    QFETCH(bool, columns);
    QFETCH(float, statusL);
    QFETCH(int, gapAfter);
    QFETCH(int, fontAfter);
    QFETCH(int, yields);

    ExactSurface s;
    columns ? SetColumns(s) : SetBands(s);
    Members m;
    RunLayout(s, m.gap, m.font);
    const CtlRef status = Ref(Ctl::lblMotorStatus, 0);
    s.SetCaption(status, "Forward");
    const auto before = s.Snapshot();
    // The full layout may yield too, so only the yields after this point are counted.
    const int yieldsBefore = s.yields;

    RelayoutMotorBand(s, m.gap, m.font);

    QCOMPARE_EXACT(s.L(status), statusL);
    QCOMPARE(int(m.gap), gapAfter);
    QCOMPARE(int(m.font), fontAfter);
    QCOMPARE(s.yields - yieldsBefore, yields);

    // The band's contents end as a full pass would leave them; nothing else moves.
    ExactSurface fresh;
    columns ? SetColumns(fresh) : SetBands(fresh);
    // Here the text is set before the full pass, whereas the first window got it afterwards and
    // relied on RelayoutMotorBand to catch up.
    fresh.SetCaption(status, "Forward");
    Members freshM;
    RunLayout(fresh, freshM.gap, freshM.font);
    const auto full = fresh.Snapshot();
    for (const auto& [key, shot] : s.Snapshot()) {
        // The motor panel itself is not one of the motor children, so it too must stay as it was
        // before the call.
        const auto& want = IsMotorChild(key.first) ? full.at(key) : before.at(key);
        QVERIFY2(shot == want, qPrintable(ExactSurface::Name({Ctl(key.first), key.second})));
    }
}

QTEST_GUILESS_MAIN(LayoutCaptionsTest)
#include "tst_layoutcaptions.moc"
