// The main window's two arrangements. Each pass places, sizes and re-fonts
// every indicator from the window's current size; the caller owns the two
// working members and passes them in, since a caption handler reads the gap.
#pragma once

#include "LayoutSurface.h"

#include <cstdint>

// Form_Resize: a window taller than wide gets columns, any other gets bands.
void RunLayout(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize);

// Panels as side-by-side columns. Never lets the event queue run.
void ResizeVert(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize);

// Panels as stacked bands. Lets the event queue run 17 times, and a resize
// handled meanwhile runs a complete pass of its own.
void ResizeHoriz(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize);

// Re-places one state caption after its text changed; only its left edge moves.
void PlaceInputStatus(LayoutSurface& surface, int index, int16_t LayoutGap);
void PlaceOutputStatus(LayoutSurface& surface, int index, int16_t LayoutGap);

// Lays out the contents of picMotor again by the window's current arrangement,
// leaving picMotor and everything outside it where they are.
void RelayoutMotorBand(LayoutSurface& surface, int16_t& LayoutGap, int16_t& LayoutFontSize);
