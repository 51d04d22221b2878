// Standard output for k7ctl: text lines, or one JSON object a line, each
// flushed at once so a reader sees a watched edge when it happens.
#pragma once

#include <QJsonObject>
#include <QString>

namespace ctl {

class Printer {
public:
    explicit Printer(bool json) : json_(json) {}

    bool json() const { return json_; }

    // False once standard output can no longer be written (a reader went away).
    bool Text(const QString& line);
    bool Json(const QJsonObject& object);
    bool Line(const QString& line, const QJsonObject& object) { return json_ ? Json(object) : Text(line); }

private:
    bool json_;
};

// "k7ctl: <message>" on standard error.
void Complain(const std::string& message);

} // namespace ctl
