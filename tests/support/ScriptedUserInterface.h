// Test doubles for the user-interface seams: every box is recorded, input
// boxes answer from a script, and ending the program is recorded, not done.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UserInterface.h"

namespace toolkit {

struct ShownBox {
    enum class Kind { Message, Input } kind;
    std::string text; // the message, or the input box's prompt
    std::string title;
    MsgIcon icon = MsgIcon::Information; // message boxes only
    std::string defaultText;             // input boxes only
};

class ScriptedMessageBoxes final : public MessageBoxes {
public:
    std::vector<ShownBox> shown;
    // Answers for the coming input boxes, in order; an empty answer is Cancel.
    std::deque<std::string> answers;
    // Runs while a box is "up", as a person's other actions would.
    std::function<void(const ShownBox&)> whileShown;

    void MsgBox(const std::string& text, MsgIcon icon, const std::string& title) override
    {
        record({ShownBox::Kind::Message, text, title, icon, {}});
    }

    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override
    {
        record({ShownBox::Kind::Input, prompt, title, MsgIcon::Information, defaultText});
        if (answers.empty())
            return {};
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    void record(ShownBox box)
    {
        shown.push_back(box);
        if (whileShown)
            whileShown(shown.back());
    }
};

class RecordingProgramEnd final : public ProgramEnd {
public:
    std::vector<int> statuses;

    void End(int status) override { statuses.push_back(status); }
    bool ended() const { return !statuses.empty(); }
};

} // namespace toolkit
