/*
 * Lays the input, output and motor panels side by side under their titles, then fills them. The
 * order of passes counts: titles are placed before the columns that measure them, and the panels
 * are sized before the motor stack and the eight bit rows that divide them up. LayoutGap and
 * LayoutFontSize are the caller's own variables, and the rows overwrite both, so the caller is
 * left with the row gap and caption font, not those of the columns.
 */
#include "Layout.h"
#include "LayoutRules.h"

using namespace LayoutRules;

namespace {

// Three equal columns under their titles, one gap apart and from the edges.
void ColumnsVert(LayoutSurface& s, const int16_t& g)
{
    const CtlRef inputs = Of(Ctl::picInputs);
    const CtlRef outputs = Of(Ctl::picOutputs);
    for (Ctl t : {Ctl::lblMotor, Ctl::lblInputs, Ctl::lblOutputs})
        s.SetT(Of(t), 0);
    for (Ctl p : Panels)
        s.SetT(Of(p), s.H(Of(Ctl::lblInputs)));

    s.SetH(inputs, AtLeast(s.IH() - F(g) - s.H(Of(Ctl::lblMotor)), 1));
    for (Ctl p : {Ctl::picOutputs, Ctl::picMotor})
        s.SetH(Of(p), s.H(inputs));
    // Three panels and four gaps share the width: 9480 twips with a gap of 120 leave 3000 for
    // each. The other two panels copy the width read back, so pixel snapping cannot make them
    // differ.
    s.SetW(inputs, AtLeast((s.IW() - F(4 * g)) / 3, 0));
    for (Ctl p : {Ctl::picOutputs, Ctl::picMotor})
        s.SetW(Of(p), s.W(inputs));

    s.SetL(inputs, F(g));
    s.SetL(outputs, F(2 * g) + s.W(inputs));
    s.SetL(Of(Ctl::picMotor), F(3 * g) + s.W(inputs) + s.W(outputs));
    for (int k = 0; k < 3; ++k) {
        const CtlRef panel = Of(Panels[k]);
        const CtlRef title = Of(Titles[k]);
        s.SetL(title, (s.L(panel) + s.L(panel) + s.W(panel)) / 2 - s.W(title) / 2);
    }
}

// One input row: box, its number inside, its caption to the right; the
// output panel is a copy of it, control by control.
void BitRowVert(LayoutSurface& s, int i, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    const CtlRef inputs = Of(Ctl::picInputs);
    const CtlRef B = Of(Ctl::picInputBit, i);
    const CtlRef N = Of(Ctl::lblInputNumber, i);
    const CtlRef S = Of(Ctl::lblInputStatus, i);

    // Replaces the window's gap with one taken from the panel, so the column and motor passes must
    // be finished by now.
    LayoutGap = Whole(s.InnerW(inputs) / 20);
    const int16_t& b = LayoutGap;
    s.SetW(B, AtLeast((s.InnerW(inputs) - F(3 * b)) / 2, 0));
    // Eight boxes and nine gaps fill the height: 5350 inside with a gap of 150 gives boxes of 500,
    // and row 2 starts at 2 * 500 + 3 * 150 = 1450.
    s.SetH(B, AtLeast((s.InnerH(inputs) - F(9 * b)) / 8, 0));
    s.SetL(B, F(b));
    s.SetT(B, F(i) * s.H(B) + F((i + 1) * b));

    NumberInBox(s, B, N, LayoutFontSize);

    LayoutFontSize = SizeFrom(s.H(B) / 50, s.W(B) / 60);
    s.SetFS(S, F(LayoutFontSize));
    s.SetL(S, s.W(B) + s.L(B) + F(b));
    // The box's middle, raised ten twips per unit of font size: 120 for size 12, half the nominal
    // height of a 12-point font.
    s.SetT(S, F(i) * s.H(B) + F((i + 1) * b) + s.InnerH(B) / 2 - s.FS(S) * 10);

    MirrorOntoOutput(s, i);

    const CtlRef R = Of(Ctl::lblOutputStatus, i);
    s.SetL(R, s.L(S));
    s.SetT(R, s.T(S));
    s.SetFS(R, s.FS(S));
}

} // namespace

namespace LayoutRules {

void MotorColumnVert(LayoutSurface& s, const int16_t& g, int16_t& LayoutFontSize)
{
    const CtlRef motor = Of(Ctl::picMotor);
    const CtlRef n0 = Of(Ctl::lblMotorNumber, 0);
    const CtlRef n1 = Of(Ctl::lblMotorNumber, 1);
    const CtlRef s0 = Of(Ctl::lblMotorStatus, 0);
    const CtlRef s1 = Of(Ctl::lblMotorStatus, 1);

    LayoutFontSize = SizeFrom(s.H(motor) / 280, s.W(motor) / 150, 10);
    MotorLabelsFont(s, LayoutFontSize);
    // Centred on the widths the labels took for their new font.
    for (CtlRef c : {n0, n1, s0, s1})
        s.SetL(c, s.InnerW(motor) / 2 - s.W(c) / 2);

    const CtlRef img0 = Of(Ctl::imgMotorStatus, 0);
    const CtlRef img4 = Of(Ctl::imgMotorStatus, 4);
    // The picture is square and takes the smallest of three limits: with 3000 inside and a gap of
    // 120 the width allows 2760, the cap cuts that to 960, and an inner height of 3200 cuts it to
    // 800.
    s.SetW(img0, AtLeast(s.InnerW(motor) - F(2 * g), 0));
    if (s.W(img0) > 960)
        s.SetW(img0, 960);
    if (s.InnerH(motor) / 4 < s.W(img0))
        s.SetW(img0, s.InnerH(motor) / 4);
    s.SetH(img0, s.W(img0));
    s.SetW(img4, s.W(img0));
    s.SetH(img4, s.W(img0));
    s.SetL(img0, s.InnerW(motor) / 2 - s.W(img0) / 2);
    s.SetL(img4, s.InnerW(motor) / 2 - s.W(img0) / 2);

    // Each top builds on the one above as reported back, so this order must stay.
    s.SetT(n0, F(g));
    s.SetT(img0, s.H(n0) + s.T(n0));
    s.SetT(s0, s.H(img0) + s.T(img0));
    s.SetT(n1, s.H(s0) + s.T(s0) + F(2 * g));
    s.SetT(img4, s.H(n1) + s.T(n1));
    s.SetT(s1, s.H(n1) + s.T(n1) + s.H(img4));

    // The other state pictures of each motor share its shown picture's place.
    for (int k = 1; k <= 3; ++k) {
        const CtlRef a = Of(Ctl::imgMotorStatus, k);
        const CtlRef b = Of(Ctl::imgMotorStatus, k + 4);
        s.SetW(a, s.W(img0));
        s.SetW(b, s.W(img0));
        s.SetH(a, s.W(img0));
        s.SetH(b, s.W(img0));
        s.SetL(a, s.L(img0));
        s.SetL(b, s.L(img0));
        s.SetT(a, s.T(img0));
        s.SetT(b, s.T(img4));
    }
}

} // namespace LayoutRules

void ResizeVert(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    LayoutGap = VertGap(surface);
    PlaceTitles(surface, LayoutFontSize);
    ColumnsVert(surface, LayoutGap);
    MotorColumnVert(surface, LayoutGap, LayoutFontSize);
    for (int i = 0; i < 8; ++i)
        BitRowVert(surface, i, LayoutGap, LayoutFontSize);
}
