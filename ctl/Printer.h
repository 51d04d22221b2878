// Standard output for k7ctl: text lines, or one JSON object a line, each
// flushed at once so a reader sees a watched edge when it happens.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <string>
#include <string_view>

#include "Outcome.h"

namespace ctl {

class Printer {
public:
    // `open`: false when the program was started with standard output closed,
    // so that whatever it would print is lost.
    explicit Printer(bool json, bool open = true) : json_(json), error_(open ? 0 : EBADF) {}

    bool json() const { return json_; }

    // False once standard output can no longer be written (a reader went
    // away, a full disk); nothing more is written after that.
    bool Text(const QString& line);
    bool Json(const QJsonObject& object);
    bool Line(const QString& line, const QJsonObject& object)
    {
        return json_ ? Json(object) : Text(line);
    }

    // The errno of the first write that failed, 0 while all went out.
    int error() const { return error_; }

private:
    bool Write(const std::string& line);

    bool json_;
    int error_ = 0;
};

// `text` with control characters, escape sequences and bytes that are not
// UTF-8 shown as \xNN, so that nothing taken from a command line, a shell
// line or a driver can steer the terminal it is shown on.
std::string Shown(std::string_view text);

// A failure as --json prints it: ok false, the message and the exit status,
// and for a driver call that failed its call, code and text.
QJsonObject ErrorObject(const Outcome& outcome);

// "k7ctl: <message>" on standard error, shown safely.
void Complain(const std::string& message);

// Writes `text` to standard output and flushes it; the errno when that failed, else 0.
int Emit(const std::string& text);

} // namespace ctl
