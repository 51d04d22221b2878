// Re-laying out the main window whenever its client area changes size.
#include "Layout.h"
#include "frmK7Main.h"

void frmK7Main::Form_Resize()
{
    RunLayout(*surface_, LayoutGap, LayoutFontSize);
}

void frmK7Main::ResizeVert()
{
    ::ResizeVert(*surface_, LayoutGap, LayoutFontSize);
}

void frmK7Main::ResizeHoriz()
{
    ::ResizeHoriz(*surface_, LayoutGap, LayoutFontSize);
}
