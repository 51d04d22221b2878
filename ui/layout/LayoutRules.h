// Shared arithmetic of the two layout passes: rounding, the font-size rule,
// the title row, and the motor band that is laid out again when the motor
// dialog closes.
#pragma once

#include "LayoutSurface.h"

#include <cstdint>
#include <initializer_list>

namespace LayoutRules {

// Nearest whole number, an exact half going to the even neighbour,
// whatever rounding mode the floating-point unit happens to be in.
float Rnd(float v);

// Rnd into a 16-bit member; out-of-range values stop at the type's limits.
int16_t Whole(float v);

// The font size from two quotients: Rnd of the smaller, at least 1,
// and at most cap when cap is above 0.
int16_t SizeFrom(float p, float q, int cap = 0);

inline float F(int v)
{
    return static_cast<float>(v);
}
inline float AtLeast(float v, float floor)
{
    return v >= floor ? v : floor;
}

inline CtlRef Of(Ctl c, int index = 0)
{
    return CtlRef{c, index};
}

// The three panels, and the title over each, in the same order.
inline constexpr Ctl Panels[] = {Ctl::picInputs, Ctl::picOutputs, Ctl::picMotor};
inline constexpr Ctl Titles[] = {Ctl::lblInputs, Ctl::lblOutputs, Ctl::lblMotor};

// Window gaps: the bands test the inner width, the columns the inner height;
// both take the quotient from the inner height.
int16_t VertGap(const LayoutSurface& s);
int16_t HorizGap(const LayoutSurface& s);

// The three titles share font, width and height, all taken from lblInputs.
void PlaceTitles(LayoutSurface& s, int16_t& LayoutFontSize);

// True when the inner area is taller than wide: the columns arrangement.
bool IsVertical(const LayoutSurface& s);

// Left edge that centres a state caption under its box, estimating the
// caption's half width as 7 twips per point for every character.
float CentredUnder(const LayoutSurface& s, CtlRef box, CtlRef caption);

// A bit's number fills its box: a font from the box's size, the box's width
// and height, and a top that centres the font's height.
void NumberInBox(LayoutSurface& s, CtlRef box, CtlRef number, int16_t& LayoutFontSize);

// The four motor captions take LayoutFontSize, the others as the first took it.
void MotorLabelsFont(LayoutSurface& s, const int16_t& LayoutFontSize);

// Output bit i takes input bit i's box and number, control by control: the
// output panel is a copy of the input panel in both arrangements.
void MirrorOntoOutput(LayoutSurface& s, int i);

// Motor column of the vertical arrangement: fonts, centring, pictures, tops.
void MotorColumnVert(LayoutSurface& s, const int16_t& g, int16_t& LayoutFontSize);

// Motor row of the horizontal arrangement, its yield included. The gap is
// read from the member after the yield, as a nested resize may have changed it.
void MotorRowHoriz(LayoutSurface& s, const int16_t& LayoutGap, int16_t& LayoutFontSize);

} // namespace LayoutRules
