/*
 * Holds the arithmetic both window arrangements share and picks which arrangement runs. Sizes are
 * derived by dividing window or box measures, rounding through Rnd and Whole, then writing to the
 * surface. Values are often read back after being set, because a control may hold something other
 * than what was asked for, and later controls must follow what it holds. LayoutGap and
 * LayoutFontSize belong to the caller and carry results from one step to the next, so the order of
 * the calls matters.
 */
#include "Layout.h"
#include "LayoutRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LayoutRules {

float Rnd(float v)
{
    // std::round sends halves away from zero, so an odd result from an exact half is moved back by
    // one: 2.5 becomes 3 and returns 2, 3.5 becomes 4 and stays, -2.5 becomes -3 and returns -2.
    const float r = std::round(v);
    if (std::fabs(r - v) == 0.5f && std::fmod(r, 2.0f) != 0.0f)
        return r - std::copysign(1.0f, v);
    return r;
}

int16_t Whole(float v)
{
    const float r = Rnd(v);
    // NaN and out-of-range values are dealt with before the cast, since converting them to int16_t
    // is undefined.
    if (std::isnan(r))
        return 0;
    if (r <= static_cast<float>(std::numeric_limits<int16_t>::min()))
        return std::numeric_limits<int16_t>::min();
    if (r >= static_cast<float>(std::numeric_limits<int16_t>::max()))
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(r);
}

int16_t SizeFrom(float p, float q, int cap)
{
    int16_t size = Whole(std::min(p, q));
    if (size < 1)
        size = 1;
    if (cap > 0 && size > cap)
        size = static_cast<int16_t>(cap);
    return size;
}

int16_t VertGap(const LayoutSurface& s)
{
    const float ih = s.IH();
    return ih > 3000 ? int16_t{120} : Whole(ih / 25);
}

int16_t HorizGap(const LayoutSurface& s)
{
    // A window 2900 wide and 2000 high gets 80. While the height does not exceed the width, the
    // quotient stays within 120 too.
    return s.IW() > 3000 ? int16_t{120} : Whole(s.IH() / 25);
}

bool IsVertical(const LayoutSurface& s)
{
    const float ih = s.IH();
    const float iw = s.IW();
    return ih > iw;
}

float CentredUnder(const LayoutSurface& s, CtlRef box, CtlRef caption)
{
    // A box at 1000 with an inner width of 600 and a 4-character caption at 8 points give 300 +
    // 1000 - 224 = 1076.
    return s.InnerW(box) / 2 + s.L(box) - s.FS(caption) * 7 * F(s.Len(caption));
}

void NumberInBox(LayoutSurface& s, CtlRef box, CtlRef number, int16_t& LayoutFontSize)
{
    LayoutFontSize = SizeFrom(s.H(box) / 25, s.W(box) / 25);
    s.SetFS(number, F(LayoutFontSize));
    s.SetL(number, 0);
    s.SetW(number, s.W(box));
    // A point is 20 twips, so 10 per point is half the font's height.
    s.SetT(number, s.InnerH(box) / 2 - s.FS(number) * 10);
    s.SetH(number, s.H(box));
}

void MotorLabelsFont(LayoutSurface& s, const int16_t& LayoutFontSize)
{
    const CtlRef n0 = Of(Ctl::lblMotorNumber, 0);
    s.SetFS(n0, F(LayoutFontSize));
    for (CtlRef c :
         {Of(Ctl::lblMotorNumber, 1), Of(Ctl::lblMotorStatus, 0), Of(Ctl::lblMotorStatus, 1)})
        s.SetFS(c, s.FS(n0));
}

void MirrorOntoOutput(LayoutSurface& s, int i)
{
    // Input bit i must already be laid out, since its present values are copied; the state
    // captions are not.
    const CtlRef B = Of(Ctl::picInputBit, i);
    const CtlRef P = Of(Ctl::picOutputBit, i);
    s.SetW(P, s.W(B));
    s.SetH(P, s.H(B));
    s.SetL(P, s.L(B));
    s.SetT(P, s.T(B));

    const CtlRef N = Of(Ctl::lblInputNumber, i);
    const CtlRef Q = Of(Ctl::lblOutputNumber, i);
    s.SetL(Q, s.L(N));
    s.SetW(Q, s.W(N));
    s.SetT(Q, s.T(N));
    s.SetH(Q, s.H(N));
    s.SetFS(Q, s.FS(N));
}

void PlaceTitles(LayoutSurface& s, int16_t& LayoutFontSize)
{
    const CtlRef inputs = Of(Ctl::lblInputs);
    // The limit of 10 applies to the label only: a window 6000 by 9000 gives 20 here, and
    // LayoutFontSize keeps the 20.
    LayoutFontSize = SizeFrom(s.FH() / 300, s.FW() / 300);
    // The font may come back at another size, so each limit looks at what it holds.
    s.SetFS(inputs, F(LayoutFontSize));
    if (s.FS(inputs) > 10)
        s.SetFS(inputs, 10);
    if (s.FS(inputs) < 1)
        s.SetFS(inputs, 1);
    s.SetW(inputs, s.FS(inputs) * 15 * F(s.Len(inputs)));
    s.SetH(inputs, s.FS(inputs) * 25);

    const CtlRef others[] = {Of(Ctl::lblOutputs), Of(Ctl::lblMotor)};
    for (CtlRef t : others)
        s.SetFS(t, s.FS(inputs));
    for (CtlRef t : others)
        s.SetW(t, s.W(inputs));
    for (CtlRef t : others)
        s.SetH(t, s.H(inputs));
}

} // namespace LayoutRules

using namespace LayoutRules;

void RunLayout(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    if (IsVertical(surface))
        ResizeVert(surface, LayoutGap, LayoutFontSize);
    else
        ResizeHoriz(surface, LayoutGap, LayoutFontSize);
}

void PlaceInputStatus(LayoutSurface& surface, int index, int16_t LayoutGap)
{
    const CtlRef box = Of(Ctl::picInputBit, index);
    const CtlRef caption = Of(Ctl::lblInputStatus, index);
    if (IsVertical(surface))
        surface.SetL(caption, surface.W(box) + surface.L(box) + F(LayoutGap));
    else
        surface.SetL(caption, CentredUnder(surface, box, caption));
}

void PlaceOutputStatus(LayoutSurface& surface, int index, int16_t /*LayoutGap*/)
{
    // In columns the input caption must be placed first, as its left edge is read here.
    const CtlRef caption = Of(Ctl::lblOutputStatus, index);
    // In columns the output captions line up with the input captions beside them.
    if (IsVertical(surface))
        surface.SetL(caption, surface.L(Of(Ctl::lblInputStatus, index)));
    else
        surface.SetL(caption, CentredUnder(surface, Of(Ctl::picOutputBit, index), caption));
}

void RelayoutMotorBand(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize)
{
    if (IsVertical(surface)) {
        // The caption handlers of the columns read the bit gap, so it comes back afterwards.
        const int16_t bitGap = LayoutGap;
        LayoutGap = VertGap(surface);
        MotorColumnVert(surface, LayoutGap, LayoutFontSize);
        LayoutGap = bitGap;
    } else {
        // The gap is set in the caller's member, not in a local, because MotorRowHoriz reads it
        // again after its yield.
        LayoutGap = HorizGap(surface);
        MotorRowHoriz(surface, LayoutGap, LayoutFontSize);
    }
}
