#include "ServedK7.h"

#include <QMetaMethod>

#include <chrono>
#include <optional>

#include "MotorBits.h"
#include "k7/Device.h"

namespace gateway {

namespace {

constexpr uint8_t Bit(int n)
{
    return static_cast<uint8_t>(1u << (n - 1));
}

bool ValidOutput(int n)
{
    return n >= 1 && n <= 8;
}

// A failed call as the log shows it; code 0 is a call the driver reported
// as done whose result made no sense (an input word beyond a byte).
QString FailureLine(const std::string& call, int32_t code, const std::string& text)
{
    const QString name = QString::fromStdString(call);
    if (code == 0)
        return name + QStringLiteral(": ") + QString::fromStdString(text);
    return QStringLiteral("%1 failed with code %2: %3")
        .arg(name)
        .arg(code)
        .arg(QString::fromStdString(text));
}

} // namespace

ServedK7::ServedK7(uint8_t startOutputs, QObject* parent)
    : QObject(parent), startOutputs_(startOutputs)
{
}

ServedK7::~ServedK7()
{
    Close();
}

bool ServedK7::Start(QString& error)
{
    return Open(true, error);
}

bool ServedK7::Identify(QString& error)
{
    return Open(false, error);
}

bool ServedK7::Open(bool control, QString& error)
{
    const Snapshot before = snapshot_;
    k7::Options options;
    options.start = k7::StartState::Outputs(startOutputs_);
    // A reader is only asked for the serial; it need not poll often.
    options.period = control ? std::chrono::milliseconds(PollMs) : k7::MaxPeriod;
    options.control = control;
    options.program = "k7gateway";
    options.driver = driver_;
    auto refuse = [&](Refused why, const QString& line, int32_t code, const QString& failed) {
        refused_ = why;
        error = line;
        if (!failed.isEmpty()) {
            snapshot_.failed = true;
            snapshot_.lastFailure = code;
            emit event(QStringLiteral("K7 failed: ") + failed);
        }
        Publish(before);
        return false;
    };
    try {
        device_ = std::make_unique<k7::Device>(options);
    } catch (const k7::LoadError& load) {
        return refuse(Refused::Driver, QString::fromStdString(load.what()), 0, {});
    } catch (const k7::HeldError& held) {
        return refuse(Refused::Held, QString::fromStdString(held.what()), 0, {});
    } catch (const k7::SeveralDevicesError&) {
        const QString line = QStringLiteral("more than one K7 is on the RLB bus");
        return refuse(Refused::NoK7, line, 0, line);
    } catch (const k7::NoDeviceError&) {
        const QString line = QStringLiteral("no K7 found on the RLB bus");
        return refuse(Refused::NoK7, line, 0, line);
    } catch (const k7::DriverError& failed) {
        return refuse(Refused::Failed,
                      QStringLiteral("%1 failed with code %2")
                          .arg(QString::fromStdString(failed.call))
                          .arg(failed.code),
                      failed.code, FailureLine(failed.call, failed.code, failed.text));
    } catch (const k7::Error& other) {
        return refuse(Refused::Failed, QString::fromStdString(other.what()), 0, {});
    }
    notifier_ = std::make_unique<QSocketNotifier>(device_->descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ServedK7::Refresh);
    ShowPolls();
    found_ = true;
    // The device polled once before it was handed over, unless the start state failed.
    inputsKnown_ = !device_->failed();
    Found();
    Refresh();
    return true;
}

void ServedK7::Found()
{
    const k7::FactoryRecord f = device_->factory();
    snapshot_.found = true;
    snapshot_.serial = device_->serial();
    snapshot_.address = device_->address();
    snapshot_.record = {f.type, f.serial, f.version, f.address, f.month, f.day, f.year, f.config};
    snapshot_.baud = StartBaud;
    emit event(QStringLiteral("K7 found: serial %1 at address %2")
                   .arg(snapshot_.serial)
                   .arg(snapshot_.address));
}

void ServedK7::Close()
{
    if (!device_)
        return;
    notifier_->setEnabled(false);
    Refresh();
    // A stop must not leave an output the other way round from how it was asked
    // for: libk7 puts a running pulse back as it closes; the log says so.
    const std::optional<uint8_t> before = device_->state().outputs;
    const uint8_t pulsing = pulsing_;
    device_->Close();
    pulsing_ = 0;
    const std::optional<uint8_t> after = device_->state().outputs;
    for (int n = 1; n <= 8; ++n)
        if ((pulsing & Bit(n)) != 0 && before && after && ((*before ^ *after) & Bit(n)) != 0)
            emit event(QStringLiteral("output %1 put back from its pulse").arg(n));
    Refresh();
}

void ServedK7::Refresh()
{
    if (!device_)
        return;
    const Snapshot before = snapshot_;
    int polls = 0;
    for (const k7::Event& e : device_->ReadEvents()) {
        switch (e.kind) {
        case k7::EventKind::Failed:
            pulsing_ = 0;
            emit event(QStringLiteral("K7 failed: ") + FailureLine(e.call, e.code, e.text));
            break;
        case k7::EventKind::PulseEnded:
            pulsing_ = static_cast<uint8_t>(pulsing_ & ~Bit(e.line));
            break;
        case k7::EventKind::Polled:
            ++polls;
            break;
        default: // the state below holds what inputs and writes did
            break;
        }
    }
    const k7::State state = device_->state();
    snapshot_.found = found_;
    snapshot_.failed = state.failure.has_value();
    snapshot_.lastFailure = state.failure ? state.failure->code : 0;
    snapshot_.inputsKnown = inputsKnown_;
    snapshot_.inputs = state.inputs;
    // Unknown after a restart whose start state failed: what was last served stays.
    if (state.outputs)
        snapshot_.outputs = *state.outputs;
    if (state.motors)
        snapshot_.motors = *state.motors;
    Publish(before);
    for (int i = 0; i < polls; ++i)
        emit polled();
}

void ServedK7::Publish(const Snapshot& before)
{
    if (!(before == snapshot_))
        emit changed(before, snapshot_);
}

Refusal ServedK7::Writable() const
{
    if (readOnly_)
        return Refusal::ReadOnly;
    if (!device_ || snapshot_.failed || device_->failed())
        return Refusal::Failed;
    return Refusal::None;
}

template <typename Call>
Refusal ServedK7::Command(Call call)
{
    Refusal result = Refusal::None;
    try {
        call(*device_);
    } catch (const k7::Error&) {
        // The driver refused the write (the device is failed now, and its
        // event says why), or the poll failed it just before.
        result = Refusal::Failed;
    }
    Refresh();
    return result;
}

Refusal ServedK7::SetOutput(int n, bool on)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (!ValidOutput(n))
        return Refusal::OutOfRange;
    // A write of its own ends a pulse of this output: nothing is undone later.
    pulsing_ = static_cast<uint8_t>(pulsing_ & ~Bit(n));
    return Command([n, on](k7::Device& d) { d.SetOutput(n, on); });
}

Refusal ServedK7::SetOutputs(uint8_t byte)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    pulsing_ = 0;
    return Command([byte](k7::Device& d) { d.SetOutputs(byte); });
}

Refusal ServedK7::SetMotor(int n, int state)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (n < 1 || n > 2 || state < k7::rules::MotorOff || state > k7::rules::MotorReverse)
        return Refusal::OutOfRange;
    return Command([n, state](k7::Device& d) { d.SetMotor(n, static_cast<k7::Motor>(state)); });
}

Refusal ServedK7::SetMotors(uint8_t byte)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    return Command([byte](k7::Device& d) { d.SetMotors(byte); });
}

Refusal ServedK7::Pulse(int n)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (!ValidOutput(n))
        return Refusal::OutOfRange;
    // A second pulse while one runs changes nothing: its end restores the output.
    const Refusal pulsed = Command([n](k7::Device& d) { d.Pulse(n); });
    if (pulsed == Refusal::None)
        pulsing_ = static_cast<uint8_t>(pulsing_ | Bit(n));
    return pulsed;
}

Refusal ServedK7::Restart()
{
    if (readOnly_)
        return Refusal::ReadOnly;
    if (!device_)
        return Refusal::Failed;
    Refresh(); // a failure the poll saw a moment ago counts
    if (!snapshot_.failed)
        return Refusal::Working;
    emit event(QStringLiteral("restart"));
    pulsing_ = 0;
    inputsKnown_ = false;
    try {
        device_->Restart();
        found_ = true;
        Found();
        // The restart polls once before it returns, unless the start state failed.
        inputsKnown_ = !device_->failed();
    } catch (const k7::Error&) {
        found_ = false; // its event names the call that failed
    }
    Refresh();
    return snapshot_.failed ? Refusal::Failed : Refusal::None;
}

void ServedK7::ShowPolls()
{
    if (device_)
        device_->AnnouncePolls(isSignalConnected(QMetaMethod::fromSignal(&ServedK7::polled)));
}

void ServedK7::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&ServedK7::polled))
        ShowPolls();
}

// Queued: the connection may not be gone yet while this runs.
void ServedK7::disconnectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&ServedK7::polled))
        QMetaObject::invokeMethod(this, &ServedK7::ShowPolls, Qt::QueuedConnection);
}

} // namespace gateway
