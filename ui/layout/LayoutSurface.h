// The narrow view of the main window's geometry that the layout passes work
// against. The real window and a plain in-memory model both provide it, so the
// arithmetic can be checked exactly, apart from the real window's pixel snapping.
#pragma once

#include <cstdint>

#include "PanelControls.h"

// All geometry in twips, font sizes in points. Every getter reports what the
// control holds now, which may differ from what was last set.
class LayoutSurface {
public:
    virtual ~LayoutSurface() = default;

    // The window: outer size (frame, caption and menu bar included) and inner size.
    virtual float FW() const = 0;
    virtual float FH() const = 0;
    virtual float IW() const = 0;
    virtual float IH() const = 0;

    virtual float L(CtlRef c) const = 0;
    virtual float T(CtlRef c) const = 0;
    virtual float W(CtlRef c) const = 0;
    virtual float H(CtlRef c) const = 0;
    // Inner size of a picture box: the area inside its border.
    virtual float InnerW(CtlRef c) const = 0;
    virtual float InnerH(CtlRef c) const = 0;
    // Font size of a label.
    virtual float FS(CtlRef c) const = 0;
    // Number of characters of a label's caption.
    virtual int Len(CtlRef c) const = 0;

    virtual void SetL(CtlRef c, float v) = 0;
    virtual void SetT(CtlRef c, float v) = 0;
    virtual void SetW(CtlRef c, float v) = 0;
    virtual void SetH(CtlRef c, float v) = 0;
    virtual void SetFS(CtlRef c, float v) = 0;

    // Lets the event queue run; anything queued, a further resize among it,
    // may run before this returns.
    virtual void Yield() = 0;
};
