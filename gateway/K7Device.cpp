/*
 * Drives one K7 through the driver and keeps what is known of it in snapshot_. Start finds the K7,
 * takes the owner lock, writes a known state and begins polling; commands then change the snapshot
 * only after the driver accepted the write. A failed call ends in Fail, which stops polling and
 * pulses, and further writes are refused until Restart. Callers of these steps copy the snapshot
 * beforehand, so that Publish can report the whole difference in one signal.
 */
#include "K7Device.h"

#include "Discovery.h"
#include "Declarations.h"
#include "OwnerLock.h"
#include "k7/Error.h"

namespace gateway {

namespace {

// Outputs count from 1, bits from 0: Bit(1) is 0x01 and Bit(8) is 0x80. n must be 1 to 8.
constexpr uint8_t Bit(int n)
{
    return static_cast<uint8_t>(1u << (n - 1));
}

bool ValidOutput(int n)
{
    return n >= 1 && n <= 8;
}

} // namespace

K7Device::K7Device(RlbDriver& driver, uint8_t startOutputs, QObject* parent)
    : QObject(parent), driver_(driver), startOutputs_(startOutputs)
{
    // A poll late by a few milliseconds would let the count of polls drift.
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &K7Device::Poll);
    for (int n = 1; n <= 8; ++n) {
        QTimer& pulse = pulses_[n - 1];
        pulse.setSingleShot(true);
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(PulseMs);
        // n is captured by value, so each timer keeps the number of its own output after the loop
        // has moved on.
        connect(&pulse, &QTimer::timeout, this, [this, n] { EndPulse(n); });
    }
}

K7Device::~K7Device()
{
    Close();
}

// False only when no single K7 could be read or its lock could not be had. If writing the start
// state fails the result is still true: the K7 is then served as failed, and Restart may bring it
// back.
bool K7Device::Start(QString& error)
{
    const Snapshot before = snapshot_;
    if (!Discover(error) || !TakeOwnerLock(error)) {
        Publish(before);
        return false;
    }
    if (WriteStartState())
        StartPolling();
    Publish(before);
    return true;
}

// Pulses are put back while the driver is still open, since that takes writes. open_ keeps a
// second call, such as the destructor's, from closing the driver again.
void K7Device::Close()
{
    poll_.stop();
    PutPulsesBack();
    CancelPulses();
    if (open_)
        driver_.CloseRLB();
    open_ = false;
}

bool K7Device::Discover(QString& error)
{
    const int32_t init = driver_.InitializeRLB(0, 1);
    if (init != 0) {
        Fail("InitializeRLB", init);
        error = QStringLiteral("InitializeRLB failed with code %1").arg(init);
        return false;
    }
    // Set before the search, so Close also closes the driver when no K7 is found.
    open_ = true;
    // Inputs read before this discovery may be out of date, or another K7's.
    snapshot_.inputsKnown = false;
    const discovery::Result found = discovery::FindK7(driver_, discovery::Reading::UntilSecondK7);
    snapshot_.found = false;
    switch (found.outcome) {
    case discovery::Outcome::CallFailed:
        Fail("GetDeviceInfo", found.failedCode);
        error = QStringLiteral("GetDeviceInfo failed with code %1").arg(found.failedCode);
        return false;
    case discovery::Outcome::SeveralK7:
        error = QStringLiteral("more than one K7 is on the RLB bus");
        Fail(error, 0);
        return false;
    case discovery::Outcome::NoK7:
        error = QStringLiteral("no K7 found on the RLB bus");
        Fail(error, 0);
        return false;
    case discovery::Outcome::OneK7:
        break;
    }
    index_ = found.k7;
    const discovery::Device& k7 = found.devices[found.k7];
    k7::rules::FactoryRecord record;
    const int32_t read =
        driver_.GetAllDeviceInfo(index_, record.type, record.serial, record.version, record.address,
                                 record.month, record.day, record.year, record.config);
    if (read != 0) {
        Fail("GetAllDeviceInfo", read);
        error = QStringLiteral("GetAllDeviceInfo failed with code %1").arg(read);
        return false;
    }
    // Set only after the full record was read; until then a failure leaves the K7 as not found.
    snapshot_.found = true;
    snapshot_.serial = k7.serial;
    snapshot_.address = k7.address;
    snapshot_.record = record;
    // The driver is not asked for the baud rate here; this is the assumed value.
    snapshot_.baud = StartBaud;
    emit event(QStringLiteral("K7 found: serial %1 at address %2").arg(k7.serial).arg(k7.address));
    return true;
}

void K7Device::SetOwner(std::string identity, std::string program)
{
    ownerIdentity_ = std::move(identity);
    ownerProgram_ = std::move(program);
}

// A restart keeps the lock taken at start.
bool K7Device::TakeOwnerLock(QString& error)
{
    // An empty identity means that no lock is wanted.
    if (ownerIdentity_.empty() || ownerLock_)
        return true;
    try {
        // Held in a local until both calls have succeeded: if one throws, ownerLock_ stays empty
        // and a later try starts afresh.
        auto lock = std::make_unique<k7::OwnerLock>(ownerIdentity_, snapshot_.serial);
        lock->Take(ownerProgram_);
        // The gateway keeps its own record of what it wrote; none beside the
        // lock is to be trusted by others while it serves.
        lock->Remember({});
        ownerLock_ = std::move(lock);
        return true;
    } catch (const k7::Error& held) {
        heldElsewhere_ = true;
        error = QString::fromStdString(held.what());
        return false;
    }
}

// Motors first, then outputs, as the panel starts; the K7 cannot report
// either, so only a known state written makes the served values true.
bool K7Device::WriteStartState()
{
    // Cleared before the writes, because Fail sets it again if one of them goes wrong.
    snapshot_.failed = false;
    snapshot_.lastFailure = 0;
    const int32_t motors = driver_.K7SetMotors(snapshot_.address, 0);
    if (motors != 0) {
        Fail("K7SetMotors", motors);
        return false;
    }
    // Stored at once, not after both writes: if the outputs then fail, the motors value is still
    // what the K7 was given.
    snapshot_.motors = 0;
    const int32_t outputs = driver_.K7SetOutput(snapshot_.address, startOutputs_);
    if (outputs != 0) {
        Fail("K7SetOutput", outputs);
        return false;
    }
    snapshot_.outputs = startOutputs_;
    return true;
}

// The first poll at once, so that no one is told of inputs before they were read.
void K7Device::StartPolling()
{
    Poll();
    // The poll just made may have failed and stopped the timer; starting it regardless would undo
    // that.
    if (!snapshot_.failed)
        poll_.start();
}

void K7Device::Poll()
{
    if (snapshot_.failed)
        return;
    const Snapshot before = snapshot_;
    int32_t word = 0;
    const int32_t result = driver_.K7GetInput(snapshot_.address, word);
    if (result != 0)
        Fail("K7GetInput", result);
    else if (word < 0 || word > 255)
        Fail(QStringLiteral("K7GetInput gave the input word %1, not 0 to 255").arg(word), 0);
    else {
        snapshot_.inputs = static_cast<uint8_t>(word);
        snapshot_.inputsKnown = true;
    }
    Publish(before);
    // Sent after a failed or unchanged poll as well, unlike `changed`.
    emit polled();
}

Refusal K7Device::Writable() const
{
    // Comes first, so a read-only gateway gives the same answer whether or not the K7 has failed.
    if (readOnly_)
        return Refusal::ReadOnly;
    return snapshot_.failed ? Refusal::Failed : Refusal::None;
}

Refusal K7Device::WriteOutputs(uint8_t byte)
{
    return WriteByte("K7SetOutput", &RlbDriver::K7SetOutput, &Snapshot::outputs, byte);
}

Refusal K7Device::WriteMotors(uint8_t byte)
{
    return WriteByte("K7SetMotors", &RlbDriver::K7SetMotors, &Snapshot::motors, byte);
}

// Outputs and motors differ only in the driver call and the snapshot field, which come in as
// member pointers. The field changes only on success, so it keeps the last byte the K7 accepted.
Refusal K7Device::WriteByte(const char* function, int32_t (RlbDriver::*write)(int32_t, int32_t),
                            uint8_t Snapshot::*written, uint8_t byte)
{
    const Snapshot before = snapshot_;
    const int32_t result = (driver_.*write)(snapshot_.address, byte);
    if (result == 0)
        snapshot_.*written = byte;
    else
        Fail(function, result);
    Publish(before);
    return result == 0 ? Refusal::None : Refusal::Failed;
}

Refusal K7Device::SetOutput(int n, bool on)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (!ValidOutput(n))
        return Refusal::OutOfRange;
    // A write of its own ends a pulse of this output: nothing is undone later.
    pulses_[n - 1].stop();
    const uint8_t outputs = snapshot_.outputs;
    // A clear bit is ON. With outputs at 0xFF, switching output 3 on clears 0x04 and writes 0xFB;
    // switching it off sets the bit again. The other seven bits go out as last written.
    return WriteOutputs(on ? static_cast<uint8_t>(outputs & ~Bit(n))
                           : static_cast<uint8_t>(outputs | Bit(n)));
}

Refusal K7Device::SetOutputs(uint8_t byte)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    // The byte sets all eight outputs, so no running pulse may invert one of them afterwards.
    CancelPulses();
    return WriteOutputs(byte);
}

Refusal K7Device::SetMotor(int n, int state)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (n < 1 || n > 2 || state < k7::rules::MotorOff || state > k7::rules::MotorReverse)
        return Refusal::OutOfRange;
    // Both motors share one byte, so the current one goes in with the change. Motor 1 is index 0
    // here.
    return WriteMotors(
        k7::rules::EncodeMotorState(snapshot_.motors, n - 1, static_cast<int16_t>(state)));
}

Refusal K7Device::SetMotors(uint8_t byte)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    return WriteMotors(byte);
}

Refusal K7Device::Pulse(int n)
{
    if (const Refusal refused = Writable(); refused != Refusal::None)
        return refused;
    if (!ValidOutput(n))
        return Refusal::OutOfRange;
    // A second pulse while one runs changes nothing: its end restores the output.
    QTimer& pulse = pulses_[n - 1];
    if (pulse.isActive())
        return Refusal::None;
    // From 0xFF a pulse of output 1 writes 0xFE, whichever state the output was in being inverted.
    const Refusal written = WriteOutputs(static_cast<uint8_t>(snapshot_.outputs ^ Bit(n)));
    // Without a successful write there is nothing to put back, so the timer stays off.
    if (written == Refusal::None)
        pulse.start();
    return written;
}

// Inverts the bit in the byte as it is now, not in a copy from the pulse's start, so changes made
// to other outputs meanwhile survive.
void K7Device::EndPulse(int n)
{
    if (!snapshot_.failed)
        WriteOutputs(static_cast<uint8_t>(snapshot_.outputs ^ Bit(n)));
}

// A stop must not leave an output the other way round from how it was asked for.
void K7Device::PutPulsesBack()
{
    for (int n = 1; n <= 8; ++n) {
        QTimer& pulse = pulses_[n - 1];
        if (!pulse.isActive())
            continue;
        // Stopped before the write, so the timer cannot invert the output a second time.
        pulse.stop();
        if (snapshot_.failed)
            continue;
        EndPulse(n);
        // EndPulse returns nothing; a write that failed shows in the snapshot, and then no success
        // is announced.
        if (!snapshot_.failed)
            emit event(QStringLiteral("output %1 put back from its pulse").arg(n));
    }
}

void K7Device::CancelPulses()
{
    for (QTimer& pulse : pulses_)
        pulse.stop();
}

Refusal K7Device::Restart()
{
    if (readOnly_)
        return Refusal::ReadOnly;
    if (!snapshot_.failed)
        return Refusal::Working;
    const Snapshot before = snapshot_;
    poll_.stop();
    // Dropped without putting the outputs back: WriteStartState sets every output anyway.
    CancelPulses();
    emit event(QStringLiteral("restart"));
    QString error;
    // The start state is written only to a K7 that was found again, since its address comes from
    // discovery.
    const bool served = Discover(error) && WriteStartState();
    if (served)
        StartPolling();
    Publish(before);
    return served ? Refusal::None : Refusal::Failed;
}

void K7Device::Fail(const char* function, int32_t code)
{
    ErrorTextBuffer text{};
    // Fetched before any further driver call, which could replace the text of the last error.
    driver_.GetLastErrorText(text);
    Fail(QStringLiteral("%1 failed with code %2: %3")
             .arg(QLatin1String(function))
             .arg(code)
             .arg(QString::fromStdString(k7::rules::ErrorTextBefore0(text))),
         code);
}

// Only changes the snapshot and reports the line; the caller publishes. Code 0 stands for a
// failure that no driver call returned, such as a second K7 on the bus.
void K7Device::Fail(const QString& line, int32_t code)
{
    poll_.stop();
    // A pulse ending later would write to a K7 already given up.
    CancelPulses();
    snapshot_.failed = true;
    snapshot_.lastFailure = code;
    emit event(QStringLiteral("K7 failed: ") + line);
}

void K7Device::Publish(const Snapshot& before)
{
    // Compares every field, so a poll that reads the same inputs again sends nothing.
    if (!(before == snapshot_))
        emit changed(before, snapshot_);
}

} // namespace gateway
