// What the program needs from the windowing toolkit to talk to the user and to
// stop, kept free of the toolkit so that shared code and tests can use it.
#pragma once

#include <string>

enum class MsgIcon { Error, Warning, Information };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // A modal box with an OK button; returns when the user has pressed it.
    virtual void MsgBox(const std::string& text, MsgIcon icon, const std::string& title) = 0;

    // A modal input box; returns what was typed, or the empty text on Cancel.
    virtual std::string InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
};

class ProgramEnd {
public:
    virtual ~ProgramEnd() = default;

    // Ends the process at once: no window is unloaded and no destructor runs.
    // A test double records the call and returns, so callers return right after.
    virtual void End(int status) = 0;
};
