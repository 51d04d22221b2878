// Running one k7ctl command on the K7, through libk7.
#pragma once

#include <QJsonObject>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

#include "Outcome.h"
#include "Request.h"
#include "StopSignals.h"
#include "k7/Bus.h"
#include "k7/Device.h"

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

// The commands that change the K7 or the bus, and so control the K7: they
// hold its owner lock while they run.
bool Writes(Command command);

// What a command runs on: the bus alone (list, last-error) or the K7.
struct Target {
    std::unique_ptr<k7::Bus> bus;
    std::unique_ptr<k7::Device> device;
};

// Opens what the request needs: the bus, else the K7, as its controller for
// a command that writes (the shell too) and as a reader for one that does
// not. A K7 that failed its first poll or its start state is an outcome.
Outcome Open(const Request& request, Target& target);

// The outcome of a libk7 exception, caught by the caller, with its exit status.
Outcome Failure(const std::exception& error);

// The failed state of the device, as a driver call's outcome.
Outcome Failure(const k7::Failure& failure);

// Runs every command but watch and shell. `polled`: the inputs were read
// just now (as opening the K7 does), so inputs and state need no new read.
Outcome Run(Target& target, const Request& request, StopSignals& stop, Reply& reply, bool polled);

// "outputs 11111111 motors off off", the shell's opening, as a reply line.
void Opening(k7::Device& device, Reply& reply);

} // namespace ctl
