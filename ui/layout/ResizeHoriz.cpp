#include "Layout.h"
#include "LayoutRules.h"

using namespace LayoutRules;

namespace {

// Three full-width bands of one height, each under its title.
void BandsHoriz(LayoutSurface& s, const int16_t& g)
{
    const CtlRef inputs = Of(Ctl::picInputs);
    const CtlRef outputs = Of(Ctl::picOutputs);
    for (Ctl p : Panels)
        s.SetL(Of(p), F(g));

    s.SetH(inputs, AtLeast((s.IH() - 3 * s.H(Of(Ctl::lblInputs)) - F(3 * g)) / 3, 1));
    for (Ctl p : {Ctl::picOutputs, Ctl::picMotor})
        s.SetH(Of(p), s.H(inputs));
    s.SetW(inputs, AtLeast(s.IW() - F(2 * g), 0));
    for (Ctl p : {Ctl::picOutputs, Ctl::picMotor})
        s.SetW(Of(p), s.W(inputs));

    s.SetT(inputs, s.H(Of(Ctl::lblInputs)));
    s.SetT(outputs, s.H(inputs) + s.T(inputs) + s.H(Of(Ctl::lblOutputs)) + F(g));
    s.SetT(Of(Ctl::picMotor), s.H(outputs) + s.T(outputs) + s.H(Of(Ctl::lblMotor)) + F(g));

    // The band's own left is not added, so each title sits a gap left of centre.
    for (int k = 0; k < 3; ++k) {
        const CtlRef title = Of(Titles[k]);
        s.SetL(title, s.W(Of(Panels[k])) / 2 - s.W(title) / 2);
    }
    s.SetT(Of(Ctl::lblInputs), 0);
    s.SetT(Of(Ctl::lblOutputs), s.H(inputs) + s.T(inputs) + F(g));
    s.SetT(Of(Ctl::lblMotor), s.H(outputs) + s.T(outputs) + F(g));
}

// One input column: box, its number inside, its caption below; the output
// band copies it, except that each caption is centred by its own text.
void BitColumnHoriz(LayoutSurface& s, int i, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    const CtlRef inputs = Of(Ctl::picInputs);
    const CtlRef B = Of(Ctl::picInputBit, i);
    const CtlRef N = Of(Ctl::lblInputNumber, i);
    const CtlRef S = Of(Ctl::lblInputStatus, i);

    LayoutGap = Whole(s.InnerH(inputs) / 20);
    // Read through the member: a resize handled during a yield leaves its own gap there.
    const int16_t& b = LayoutGap;
    s.SetH(B, AtLeast((s.InnerH(inputs) - F(3 * b)) / 2, 0));
    s.SetW(B, AtLeast((s.InnerW(inputs) - F(9 * b)) / 8, 0));
    s.SetT(B, F(2 * b));
    s.SetL(B, F(i) * s.W(B) + F((i + 1) * b));

    NumberInBox(s, B, N, LayoutFontSize);

    LayoutFontSize = SizeFrom(s.H(B) / 40, s.W(B) / 50);
    s.SetFS(S, F(LayoutFontSize));
    s.Yield();
    s.SetT(S, s.H(B) + s.T(B) + F(b));
    s.SetL(S, CentredUnder(s, B, S));

    MirrorOntoOutput(s, i);

    const CtlRef R = Of(Ctl::lblOutputStatus, i);
    s.SetFS(R, s.FS(S));
    s.Yield();
    s.SetT(R, s.T(S));
    s.SetL(R, CentredUnder(s, Of(Ctl::picOutputBit, i), R));
}

} // namespace

namespace LayoutRules {

void MotorRowHoriz(LayoutSurface& s, const int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    const CtlRef motor = Of(Ctl::picMotor);
    const CtlRef n0 = Of(Ctl::lblMotorNumber, 0);
    const CtlRef n1 = Of(Ctl::lblMotorNumber, 1);
    const CtlRef s0 = Of(Ctl::lblMotorStatus, 0);
    const CtlRef s1 = Of(Ctl::lblMotorStatus, 1);

    LayoutFontSize = SizeFrom(s.H(motor) / 80, s.W(motor) / 600, 12);
    MotorLabelsFont(s, LayoutFontSize);
    // The self-sizing labels take the size of their new font meanwhile.
    s.Yield();

    s.SetL(n0, s.InnerW(motor) / 8 - s.W(n0) / 2);
    s.SetL(s0, 3 * s.InnerW(motor) / 8 - s.W(s0) / 2);
    s.SetL(n1, 5 * s.InnerW(motor) / 8 - s.W(n1) / 2);
    s.SetL(s1, 7 * s.InnerW(motor) / 8 - s.W(s1) / 2);

    const CtlRef img0 = Of(Ctl::imgMotorStatus, 0);
    const CtlRef img4 = Of(Ctl::imgMotorStatus, 4);
    s.SetW(img0, AtLeast(s.InnerH(motor) - F(2 * LayoutGap), 0));
    if (s.InnerW(motor) / 12 < s.W(img0))
        s.SetW(img0, s.InnerW(motor) / 12);
    if (s.W(img0) > 960)
        s.SetW(img0, 960);
    s.SetH(img0, s.W(img0));
    s.SetW(img4, s.W(img0));
    s.SetH(img4, s.W(img0));
    for (int k = 1; k <= 3; ++k) {
        s.SetW(Of(Ctl::imgMotorStatus, k), s.W(img0));
        s.SetH(Of(Ctl::imgMotorStatus, k), s.W(img0));
        s.SetW(Of(Ctl::imgMotorStatus, k + 4), s.W(img4));
        s.SetH(Of(Ctl::imgMotorStatus, k + 4), s.W(img4));
    }

    // Each picture stands midway between its motor's name and state caption.
    s.SetL(img0, (s.W(n0) - s.W(s0)) / 4 + 2 * s.InnerW(motor) / 8 - s.W(img0) / 2);
    s.SetL(img4, (s.W(n1) - s.W(s1)) / 4 + 6 * s.InnerW(motor) / 8 - s.W(img4) / 2);
    for (int k = 1; k <= 3; ++k) {
        s.SetL(Of(Ctl::imgMotorStatus, k), s.L(img0));
        s.SetL(Of(Ctl::imgMotorStatus, k + 4), s.L(img4));
    }

    s.SetT(n0, s.InnerH(motor) / 2 - s.H(n0) / 2);
    s.SetT(img0, s.InnerH(motor) / 2 - s.H(img0) / 2);
    s.SetT(s0, s.T(n0));
    s.SetT(n1, s.T(n0));
    s.SetT(img4, s.T(img0));
    s.SetT(s1, s.T(n0));
    for (int k = 1; k <= 3; ++k) {
        s.SetT(Of(Ctl::imgMotorStatus, k), s.T(img0));
        s.SetT(Of(Ctl::imgMotorStatus, k + 4), s.T(img4));
    }
}

} // namespace LayoutRules

void ResizeHoriz(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    LayoutGap = HorizGap(surface);
    PlaceTitles(surface, LayoutFontSize);
    BandsHoriz(surface, LayoutGap);
    MotorRowHoriz(surface, LayoutGap, LayoutFontSize);
    for (int i = 0; i < 8; ++i)
        BitColumnHoriz(surface, i, LayoutGap, LayoutFontSize);
}
