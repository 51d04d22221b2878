// Running one k7ctl command against the bus.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "Outcome.h"
#include "Request.h"
#include "Session.h"
#include "StopSignals.h"

namespace ctl {

// What a command prints: text lines, and JSON objects for the --json form.
struct Reply {
    std::vector<QString> lines;
    std::vector<QJsonObject> objects;
    void Add(const QString& line, const QJsonObject& object)
    {
        lines.push_back(line);
        objects.push_back(object);
    }
};

// The K7's outputs and motors cannot be read back, so what was last written
// is remembered where it matters (the shell).
struct Written {
    uint8_t outputs = 0;
    uint8_t motors = 0;
    // False while the bytes are not known (another program wrote last, or a
    // reset): one output or one motor cannot be changed from them then.
    bool outputsKnown = true;
    bool motorsKnown = true;
};

// Eight characters, input 1 first, '1' for a set bit.
QString InputText(uint8_t inputs);

// One K7GetInput; a word beyond a byte counts as a failure, as in the panel.
Outcome ReadInputs(Session& session, uint8_t& inputs);

// Runs every command but watch and shell.
Outcome Run(Session& session, const Request& request, Written& written, StopSignals& stop,
            Reply& reply);

} // namespace ctl
