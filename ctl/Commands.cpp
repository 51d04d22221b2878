#include "Commands.h"

#include <QJsonArray>
#include <QLocale>

#include <chrono>
#include <csignal>

#include "BusRules.h"
#include "Declarations.h"
#include "FactoryRecord.h"
#include "LocaleDateNames.h"
#include "MotorBits.h"
#include "k7/Vocabulary.h"

using namespace Declarations;

namespace ctl {

namespace {

QString Number(int64_t value)
{
    return QString::number(value);
}

QJsonObject Object(const char* command,
                   std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object{{QStringLiteral("command"), QString::fromLatin1(command)}};
    for (const auto& [key, value] : fields)
        object.insert(key, value);
    return object;
}

void List(const Session& s, Reply& reply)
{
    for (size_t i = 0; i < s.devices.size(); ++i) {
        const discovery::Device& d = s.devices[i];
        const QString model = QString::fromStdString(DeviceTypeName(d.type));
        reply.Add(QStringLiteral("%1 %2 %3 %4").arg(i).arg(model).arg(d.serial).arg(d.address),
                  Object("list", {{"index", static_cast<int>(i)},
                                  {"model", model},
                                  {"type", d.type},
                                  {"serial", d.serial},
                                  {"address", d.address}}));
    }
}

Outcome Inputs(Session& s, Reply& reply)
{
    uint8_t inputs = 0;
    if (Outcome read = ReadInputs(s, inputs); !read.ok())
        return read;
    const QString text = InputText(inputs);
    reply.Add(text, Object("inputs", {{"inputs", text}, {"value", inputs}}));
    return {};
}

Outcome WriteOutputs(Session& s, uint8_t byte, Written& written)
{
    Outcome out = s.Check("K7SetOutput", s.driver().K7SetOutput(s.address, byte));
    if (out.ok()) {
        written.outputs = byte;
        written.outputsKnown = true;
    }
    return out;
}

Outcome WriteMotors(Session& s, uint8_t byte, Written& written)
{
    Outcome out = s.Check("K7SetMotors", s.driver().K7SetMotors(s.address, byte));
    if (out.ok()) {
        written.motors = byte;
        written.motorsKnown = true;
    }
    return out;
}

void ByteWritten(Reply& reply, const char* command, uint8_t byte)
{
    reply.Add(Number(byte), Object(command, {{"byte", byte}}));
}

const char* SignalName(int signal)
{
    switch (signal) {
#if defined(SIGHUP)
    case SIGHUP:
        return "SIGHUP";
#endif
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

// The second write comes however the wait ends, so a stop signal never
// leaves the output inverted; a pulse cut short is a failure all the same,
// with the status of a program ended by that signal.
Outcome Pulse(Session& s, const Request& r, Written& written, StopSignals& stop, Reply& reply)
{
    const uint8_t state = r.stateGiven ? r.outputs : written.outputs;
    const auto inverted = static_cast<uint8_t>(state ^ (1u << (r.output - 1)));
    if (Outcome first = WriteOutputs(s, inverted, written); !first.ok())
        return first;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(r.pulseMs);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (stop.Wait(static_cast<int>(left)))
            break;
    }
    if (Outcome second = WriteOutputs(s, state, written); !second.ok())
        return second;
    if (stop.Stopped())
        return Failed(128 + stop.signal(),
                      std::string("pulse stopped by ") + SignalName(stop.signal()) + "; output " +
                          std::to_string(r.output) + " is back as before the pulse (byte " +
                          std::to_string(state) + ")");
    QJsonArray bytes{inverted, state};
    reply.Add(Number(inverted) + QLatin1Char(' ') + Number(state),
              Object("pulse", {{"bytes", bytes}}));
    return {};
}

Outcome ChangeAddress(Session& s, int32_t address, Reply& reply)
{
    if (discovery::AddressHolders(s.devices, address) > 0)
        return Failed(ExitUsage,
                      "NEW: address " + std::to_string(address) +
                          " is already in use by a device on the bus (see k7ctl address --help)");
    if (Outcome moved = s.Check("SetDeviceAddress", s.driver().SetDeviceAddress(s.serial, address));
        !moved.ok())
        return moved;
    s.devices[s.index].address = address;
    s.address = address;
    reply.Add(Number(address), Object("address", {{"address", address}}));
    return {};
}

// Inputs as read now; outputs and motors as last written, where known.
Outcome State(Session& s, const Written& written, Reply& reply)
{
    uint8_t inputs = 0;
    if (Outcome read = ReadInputs(s, inputs); !read.ok())
        return read;
    const QString in = QString::fromStdString(k7::BitString(inputs));
    reply.Add(QStringLiteral("inputs ") + in, Object("state", {{"inputs", in}}));
    const QString out = written.outputsKnown
                            ? QString::fromStdString(k7::OutputString(written.outputs))
                            : QStringLiteral("unknown");
    reply.Add(
        QStringLiteral("outputs ") + out,
        Object("state", {{"outputs", written.outputsKnown ? QJsonValue(out) : QJsonValue::Null}}));
    for (int motor = 1; motor <= k7::Motors; ++motor) {
        const QString word =
            written.motorsKnown
                ? QString::fromStdString(k7::MotorWord(k7::MotorOf(written.motors, motor)))
                : QStringLiteral("unknown");
        reply.Add(QStringLiteral("motor %1 %2").arg(motor).arg(word),
                  Object("state",
                         {{"motor", motor},
                          {"state", written.motorsKnown ? QJsonValue(word) : QJsonValue::Null}}));
    }
    return {};
}

void Info(Session& s, Reply& reply)
{
    const FactoryRecord record = ReadFactoryRecord(s.driver(), s.index);
    const auto lines =
        FactoryLines(DeviceTypeName(s.devices[s.index].type), record, LocaleDateNames(QLocale()));
    QJsonArray shown;
    for (const std::string& line : lines) {
        reply.lines.push_back(QString::fromStdString(line));
        shown.append(reply.lines.back());
    }
    // In JSON the record is one object: the lines as shown, the version and
    // configuration as the lines read them, and the raw values apart.
    reply.objects.push_back(
        Object("info", {{"lines", shown},
                        {"serial", record.serial},
                        {"version", QString::fromStdString(k7::VersionText(record.version))},
                        {"versionRaw", record.version},
                        {"address", record.address},
                        {"month", record.month},
                        {"day", record.day},
                        {"year", record.year},
                        {"config", QString::fromStdString(k7::VersionText(record.config))},
                        {"configRaw", record.config}}));
}

} // namespace

Outcome ReadInputs(Session& s, uint8_t& inputs)
{
    int32_t word = 0;
    if (Outcome read = s.Check("K7GetInput", s.driver().K7GetInput(s.address, word)); !read.ok())
        return read;
    if (word < 0 || word > 255)
        return Failed(ExitDriverFailed,
                      "K7GetInput gave the input word " + std::to_string(word) + ", not 0 to 255");
    inputs = static_cast<uint8_t>(word);
    return {};
}

QString InputText(uint8_t inputs)
{
    QString text;
    for (int n = 0; n < 8; ++n)
        text += (inputs >> n) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

Outcome Run(Session& s, const Request& r, Written& written, StopSignals& stop, Reply& reply)
{
    switch (r.command) {
    case Command::List:
        List(s, reply);
        return {};
    case Command::Inputs:
        return Inputs(s, reply);
    case Command::Outputs:
    case Command::Output: {
        if (r.command == Command::Output && !written.outputsKnown)
            return Failed(ExitUsage, "the outputs last written are unknown; write all eight "
                                     "with k7ctl outputs first");
        const uint8_t bit = static_cast<uint8_t>(r.output - 1);
        const uint8_t byte = r.command == Command::Outputs ? r.outputs
                             : r.on                        ? ClearBit(bit, written.outputs)
                                                           : SetBit(bit, written.outputs);
        Outcome out = WriteOutputs(s, byte, written);
        if (out.ok())
            ByteWritten(reply, "outputs", byte);
        return out;
    }
    case Command::Pulse:
        return Pulse(s, r, written, stop, reply);
    case Command::Motors:
    case Command::Motor: {
        if (r.command == Command::Motor && !written.motorsKnown)
            return Failed(ExitUsage, "the motors last written are unknown; write both with "
                                     "k7ctl motors first");
        uint8_t byte = written.motors;
        if (r.command == Command::Motors)
            byte = EncodeMotorState(EncodeMotorState(byte, 0, r.motors[0]), 1, r.motors[1]);
        else
            byte = EncodeMotorState(byte, r.motor - 1, r.motors[0]);
        Outcome out = WriteMotors(s, byte, written);
        if (out.ok())
            ByteWritten(reply, "motors", byte);
        return out;
    }
    case Command::Address:
        return ChangeAddress(s, r.value, reply);
    case Command::Baud: {
        Outcome out = s.Check("SetBaudRate", s.driver().SetBaudRate(r.value));
        if (out.ok())
            reply.Add(Number(r.value), Object("baud", {{"baud", r.value}}));
        return out;
    }
    case Command::Reset: {
        Outcome out = s.Check("ResetRLB", s.driver().ResetRLB());
        written.outputs = 0; // as the panel takes it, whatever the result
        written.outputsKnown = false;
        written.motorsKnown = false;
        if (out.ok())
            reply.objects.push_back(Object("reset", {})); // no text: reset prints nothing
        return out;
    }
    case Command::Info:
        Info(s, reply);
        return {};
    case Command::State:
        return State(s, written, reply);
    case Command::LastError: {
        const QString text = QString::fromStdString(s.LastErrorText());
        reply.Add(text, Object("last-error", {{"text", text}}));
        return {};
    }
    case Command::Watch:
    case Command::Shell:
    case Command::WinePort:
        break;
    }
    return Failed(ExitUsage, "not a single command");
}

} // namespace ctl
