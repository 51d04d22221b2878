/*
 * Carries out one k7ctl request and reports it both as text lines and as JSON objects. Open
 * prepares the target, either a bare bus or a controlled device, and must succeed before Run is
 * called. Run answers bus requests itself and hands the others to RunOnDevice, whose helpers call
 * the device first and fill the Reply afterwards. Errors thrown on the way are turned into an
 * Outcome with an exit status and a message, by Failure or by Run's own handlers.
 */
#include "Commands.h"

#include <QJsonArray>
#include <QLocale>

#include <chrono>
#include <csignal>

#include "BusRules.h"
#include "FactoryRecord.h"
#include "LocaleDateNames.h"
#include "k7/Error.h"
#include "k7/Vocabulary.h"

namespace ctl {

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The command name goes in first, and insert replaces an equal key, so a field called "command"
// would overwrite it.
QJsonObject Object(const char* command,
                   std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object{{QStringLiteral("command"), QString::fromLatin1(command)}};
    for (const auto& [key, value] : fields)
        object.insert(key, value);
    return object;
}

QString OutputsText(uint8_t raw)
{
    return Text(k7::OutputString(raw));
}

// Motors count from 1 here, as in the text the user sees, while EncodeMotorState and
// DecodeMotorState count from 0.
QString MotorText(uint8_t raw, int motor)
{
    return Text(k7::MotorWord(k7::MotorOf(raw, motor)));
}

// "reverse off": motor 1 first.
QString MotorsText(uint8_t raw)
{
    return MotorText(raw, 1) + QLatin1Char(' ') + MotorText(raw, 2);
}

QJsonArray MotorsArray(uint8_t raw)
{
    return {MotorText(raw, 1), MotorText(raw, 2)};
}

// Shared by the commands that set all outputs and a single one; raw is the whole byte, so the
// reply shows all the outputs either way.
void OutputsWritten(Reply& reply, const char* command, uint8_t raw)
{
    reply.Add(OutputsText(raw),
              Object(command, {{"outputs", OutputsText(raw)}, {"outputs_raw", raw}}));
}

void MotorsWritten(Reply& reply, const char* command, uint8_t raw)
{
    reply.Add(MotorsText(raw),
              Object(command, {{"motors", MotorsArray(raw)}, {"motors_raw", raw}}));
}

// A driver call's words: the call, its code and the driver's text, each once.
// Code 0 is libk7's own finding about an answer the driver gave as a success.
std::string DriverMessage(const std::string& call, int32_t code, const std::string& text)
{
    if (code == 0)
        return call + ": " + text;
    // The exception is built for its wording alone and is not thrown, so a reported failure reads
    // the same as a thrown one.
    return k7::DriverError(call, code, text).what();
}

const char* SignalName(int signal)
{
    switch (signal) {
#if defined(SIGHUP)
    // SIGHUP is not defined on every platform, hence the guard around this case.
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

void List(const std::vector<k7::BusDevice>& devices, Reply& reply)
{
    for (size_t i = 0; i < devices.size(); ++i) {
        // The index shown is the device's position in this list.
        const k7::BusDevice& d = devices[i];
        const QString model = Text(k7::rules::DeviceTypeName(d.type));
        reply.Add(QStringLiteral("%1 %2 %3 %4").arg(i).arg(model).arg(d.serial).arg(d.address),
                  Object("list", {{"index", static_cast<int>(i)},
                                  {"model", model},
                                  {"type", d.type},
                                  {"serial", d.serial},
                                  {"address", d.address}}));
    }
}

void LastError(const std::string& text, Reply& reply)
{
    reply.Add(Text(text), Object("last-error", {{"text", Text(text)}}));
}

// The caller of Run chooses through polled whether the device's held value will do or a read is
// made now; the flag is passed down unchanged.
uint8_t Inputs(k7::Device& device, bool polled)
{
    return polled ? device.inputs() : device.ReadInputs();
}

// The second write comes however the wait ends, so a stop signal never
// leaves the output inverted; a pulse cut short is a failure all the same,
// with the status of a program ended by that signal.
Outcome Pulse(k7::Device& device, const Request& r, StopSignals& stop, Reply& reply)
{
    // A state given in the request wins over the one last written; where neither is known, all
    // outputs count as off, and that is also what the second write sets.
    const uint8_t state = r.stateGiven ? r.outputs : device.state().outputs.value_or(0);
    // Outputs count from 1 and bits from 0: output 3 flips bit 2, so 0 becomes 4. The bit is
    // toggled, so an output that is on pulses off.
    const auto inverted = static_cast<uint8_t>(state ^ (1u << (r.output - 1)));
    device.SetOutputs(inverted);
    using Clock = std::chrono::steady_clock;
    // The time runs from the end of the first write, and a steady clock keeps the pulse length
    // unaffected by changes to the system time.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(r.pulseMs);
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        // Rounding up keeps the last fraction of a millisecond from becoming a wait of 0 that
        // spins. Should a wait return early without a stop, the loop checks the clock and waits
        // for the rest.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        if (stop.Wait(static_cast<int>(left)))
            break;
    }
    device.SetOutputs(state);
    // Looked at only after the outputs are restored. The status follows the shell convention, so
    // SIGINT, signal 2, gives 130, and no success is added to the reply.
    if (stop.Stopped())
        return Failed(128 + stop.signal(),
                      std::string("pulse stopped by ") + SignalName(stop.signal()) + "; output " +
                          std::to_string(r.output) + " is back as before the pulse (outputs " +
                          k7::OutputString(state) + ")");
    reply.Add(OutputsText(inverted) + QLatin1Char(' ') + OutputsText(state),
              Object("pulse", {{"outputs", QJsonArray{OutputsText(inverted), OutputsText(state)}},
                               {"outputs_raw", QJsonArray{inverted, state}}}));
    return {};
}

Outcome ChangeAddress(k7::Device& device, int32_t address, Reply& reply)
{
    // Two devices with one address could not be told apart by it, so the list is searched before
    // anything is written. The device being changed gets no exception: if it is listed with this
    // address already, the request is refused too.
    for (const k7::BusDevice& each : device.devices())
        if (each.address == address)
            return Failed(ExitUsage, "NEW: address " + std::to_string(address) +
                                         " is already in use by a device on the bus (see "
                                         "k7ctl address --help)");
    device.SetAddress(address);
    reply.Add(QString::number(address), Object("address", {{"address", address}}));
    return {};
}

// Inputs as read now; outputs and motors as last written, where known.
void State(k7::Device& device, bool polled, Reply& reply)
{
    // The inputs are read before the state is copied, so a failing read throws before any line is
    // added, and outputs and motors then come from one copy.
    const uint8_t inputs = Inputs(device, polled);
    const k7::State state = device.state();
    const QString in = Text(k7::BitString(inputs));
    reply.Add(QStringLiteral("inputs ") + in,
              Object("state", {{"inputs", in}, {"inputs_raw", inputs}}));
    const std::optional<uint8_t> outputs = state.outputs;
    // An unknown value is the word "unknown" in the text but null in JSON, so a program need not
    // compare against a word.
    reply.Add(QStringLiteral("outputs ") + (outputs ? OutputsText(*outputs) : "unknown"),
              Object("state",
                     {{"outputs", outputs ? QJsonValue(OutputsText(*outputs)) : QJsonValue::Null},
                      {"outputs_raw", outputs ? QJsonValue(*outputs) : QJsonValue::Null}}));
    // Both motors share one byte, so they are either both known or both unknown; each still gets
    // its own line and object.
    for (int motor = 1; motor <= k7::Motors; ++motor) {
        const QString word = state.motors ? MotorText(*state.motors, motor) : "unknown";
        reply.Add(QStringLiteral("motor %1 %2").arg(motor).arg(word),
                  Object("state", {{"motor", motor},
                                   {"state", state.motors ? QJsonValue(word) : QJsonValue::Null}}));
    }
}

void Info(k7::Device& device, Reply& reply)
{
    const k7::FactoryRecord f = device.factory();
    // The fields are matched by position, not by name, and are all of one integer type: month and
    // day come before year, and a swapped pair would still compile.
    const k7::rules::FactoryRecord record{f.type,  f.serial, f.version, f.address,
                                          f.month, f.day,    f.year,    f.config};
    // The date line uses the names and digits of the user's default locale; the other lines do not
    // depend on it.
    const auto lines = k7::rules::FactoryLines(k7::rules::DeviceTypeName(f.type), record,
                                               LocaleDateNames(QLocale()));
    QJsonArray shown;
    for (const std::string& line : lines) {
        // Lines and objects are filled separately here because reply.Add pairs one line with one
        // object, while this record has ten lines and a single object.
        reply.lines.push_back(Text(line));
        shown.append(reply.lines.back());
    }
    // In JSON the record is one object: the lines as shown, the version and
    // configuration as the lines read them, and the raw values apart.
    reply.objects.push_back(Object("info", {{"lines", shown},
                                            {"serial", record.serial},
                                            {"version", Text(k7::VersionText(record.version))},
                                            {"versionRaw", record.version},
                                            {"address", record.address},
                                            {"month", record.month},
                                            {"day", record.day},
                                            {"year", record.year},
                                            {"config", Text(k7::VersionText(record.config))},
                                            {"configRaw", record.config}}));
}

// Exceptions from the device are left to Run. Since each case calls the device before adding to
// the reply, a call that throws leaves no report of success behind.
Outcome RunOnDevice(k7::Device& d, const Request& r, StopSignals& stop, Reply& reply, bool polled)
{
    switch (r.command) {
    case Command::List:
        List(d.devices(), reply);
        return {};
    case Command::LastError:
        LastError(d.LastErrorText(), reply);
        return {};
    case Command::Inputs: {
        const uint8_t inputs = Inputs(d, polled);
        const QString text = Text(k7::BitString(inputs));
        reply.Add(text, Object("inputs", {{"inputs", text}, {"inputs_raw", inputs}}));
        return {};
    }
    case Command::Outputs:
        d.SetOutputs(r.outputs);
        OutputsWritten(reply, "outputs", r.outputs);
        return {};
    case Command::Output:
        d.SetOutput(r.output, r.on);
        // The request names one output, so the full byte for the reply is fetched from the state
        // after the write.
        OutputsWritten(reply, "output", d.state().outputs.value_or(0));
        return {};
    case Command::Pulse:
        return Pulse(d, r, stop, reply);
    case Command::Motors: {
        // Both motors are replaced, so an unknown state can start from 0. This is why the motors
        // command can be used when changing a single motor is refused for want of a known state.
        const uint8_t before = d.state().motors.value_or(0);
        const uint8_t raw = k7::WithMotor(k7::WithMotor(before, 1, k7::Motor(r.motors[0])), 2,
                                          k7::Motor(r.motors[1]));
        d.SetMotors(raw);
        MotorsWritten(reply, "motors", raw);
        return {};
    }
    case Command::Motor:
        // The new state is in the first element whichever motor is named; the second element is
        // used only by the motors command.
        d.SetMotor(r.motor, k7::Motor(r.motors[0]));
        MotorsWritten(reply, "motor", d.state().motors.value_or(0));
        return {};
    case Command::Address:
        return ChangeAddress(d, r.value, reply);
    case Command::Baud:
        d.SetBaudRate(r.value);
        reply.Add(QString::number(r.value), Object("baud", {{"baud", r.value}}));
        return {};
    case Command::Reset:
        d.ResetBus();
        reply.objects.push_back(Object("reset", {})); // no text: reset prints nothing
        return {};
    case Command::Info:
        Info(d, reply);
        return {};
    case Command::State:
        State(d, polled, reply);
        return {};
    // These are listed rather than caught by a default, so a compiler that checks switches can
    // point out a command added without a case.
    case Command::Watch:
    case Command::Shell:
    case Command::WinePort:
        break;
    }
    return Failed(ExitUsage, "not a single command");
}

} // namespace

// Open asks for control of the device on the strength of this answer. A new command that writes
// has to be added here, since the default treats it as reading only.
bool Writes(Command command)
{
    switch (command) {
    case Command::Outputs:
    case Command::Output:
    case Command::Pulse:
    case Command::Motors:
    case Command::Motor:
    case Command::Address:
    case Command::Baud:
    case Command::Reset:
    case Command::Shell:
        return true;
    default:
        return false;
    }
}

Outcome Failure(const k7::Failure& failure)
{
    Outcome failed =
        Failed(ExitDriverFailed, DriverMessage(failure.call, failure.code, failure.text));
    // The parts are kept beside the finished message, so that they can be reported one by one
    // without taking the text apart.
    failed.call = failure.call;
    failed.code = failure.code;
    failed.text = failure.text;
    return failed;
}

Outcome Failure(const std::exception& error)
{
    // The first match wins, so a class derived from another one tested here has to be tested
    // before it. Whatever matches none of them is reported as a driver failure.
    if (const auto* driver = dynamic_cast<const k7::DriverError*>(&error))
        return Failure(k7::Failure{driver->call, driver->code, driver->text});
    if (dynamic_cast<const k7::HeldError*>(&error))
        return Failed(ExitHeld, error.what());
    if (const auto* several = dynamic_cast<const k7::SeveralDevicesError*>(&error)) {
        std::string serials;
        // Each serial brings its own leading space: 7 and 12 end the message with "--serial: 7
        // 12".
        for (int32_t each : several->serials)
            serials += " " + std::to_string(each);
        return Failed(ExitNoK7, "several K7s on the bus; choose one with --serial:" + serials);
    }
    if (dynamic_cast<const k7::NoDeviceError*>(&error))
        return Failed(ExitNoK7, error.what());
    if (dynamic_cast<const k7::ParseError*>(&error))
        return Failed(ExitUsage, error.what());
    return Failed(ExitDriverFailed, error.what());
}

Outcome Open(const Request& r, Target& target)
{
    try {
        // Exactly one member of target is filled, and Run tells the two cases apart by whether bus
        // is set.
        if (!NeedsK7(r.command)) {
            target.bus = std::make_unique<k7::Bus>();
            return {};
        }
        k7::Options options;
        options.serial = r.serial;
        options.control = Writes(r.command);
        // Each command writes what it was asked to and nothing else; the
        // shell writes its opening itself.
        options.start = k7::StartState::None();
        // Only watch waits for polls; the others read when they need to.
        options.period =
            r.command == Command::Watch ? std::chrono::milliseconds(r.intervalMs) : k7::MaxPeriod;
        options.program = "k7ctl";
        target.device = std::make_unique<k7::Device>(options);
    } catch (const std::exception& error) {
        return Failure(error);
    }
    // Construction can succeed with the device already in its failed state, which throws nothing,
    // so it is looked for here. The device stays in target even then.
    if (const std::optional<k7::Failure> failure = target.device->state().failure)
        return Failure(*failure);
    return {};
}

// Writes both bytes, so that the shell starts from a known state and later changes to a single
// output or motor have something to build on. Exceptions are not caught here but reach the caller.
void Opening(k7::Device& device, Reply& reply)
{
    device.SetMotors(0);
    device.SetOutputs(0);
    reply.Add(QStringLiteral("outputs %1 motors %2").arg(OutputsText(0), MotorsText(0)),
              Object("shell", {{"outputs", OutputsText(0)},
                               {"outputs_raw", 0},
                               {"motors", MotorsArray(0)},
                               {"motors_raw", 0}}));
}

Outcome Run(Target& target, const Request& r, StopSignals& stop, Reply& reply, bool polled)
{
    // With a bus, anything other than List is answered with the last error text, so a further
    // command that needs no K7 would need its own branch.
    if (target.bus) {
        if (r.command == Command::List)
            List(target.bus->devices(), reply);
        else
            LastError(target.bus->LastErrorText(), reply);
        return {};
    }
    // Not checked for null: without a bus, Open must have filled the device.
    k7::Device& device = *target.device;
    try {
        return RunOnDevice(device, r, stop, reply, polled);
    } catch (const k7::UnknownStateError&) {
        // A single motor or output can be changed only when the rest of its byte is known; the
        // command decides which of the two bytes the advice is about.
        if (r.command == Command::Motor)
            return Failed(ExitUsage, "the motors last written are unknown; write both with "
                                     "k7ctl motors first");
        return Failed(ExitUsage, "the outputs last written are unknown; write all eight with "
                                 "k7ctl outputs first");
    } catch (const k7::FailedStateError& error) {
        // The failure that put the device in this state says more than the refusal it now causes,
        // so its call, code and text are reported when present.
        if (const std::optional<k7::Failure> failure = device.state().failure)
            return Failure(*failure);
        return Failed(ExitDriverFailed, error.what());
    } catch (const std::exception& error) {
        return Failure(error);
    }
}

} // namespace ctl
