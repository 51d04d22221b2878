// The toolkit side of the program's user-interface seams, and the few calls
// the forms need from the event loop.
#pragma once

#include <QCursor>
#include <QString>

#include "UserInterface.h"

class QWidget;

namespace toolkit {

class QtMessageBoxes final : public MessageBoxes {
public:
    void MsgBox(const std::string& text, MsgIcon icon, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
};

class QtProgramEnd final : public ProgramEnd {
public:
    void End(int status) override;
};

// Lets queued events run once, the way the forms yield in their loops.
void DoEvents();

// Waits until at least one event has arrived and runs what is queued, so a
// wait loop costs no processor time between events.
void WaitForEvents();

// Wakes a loop that is blocked in WaitForEvents.
void WakeUp();

// The cursor drawn in an icon file (hot spot given in the picture's pixels),
// or the system's pointing hand when the file is missing or unreadable.
QCursor LoadCursorFile(const QString& path, int hotX, int hotY);

// Places a top-level window so that its client area has this place and size.
void PlaceClientArea(QWidget* window, double leftTwips, double topTwips, double widthTwips,
                     double heightTwips);

} // namespace toolkit
