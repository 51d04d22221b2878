// The gateway's hold on the K7: the driver opened, the one K7 found, its start
// state written, its inputs polled every 100 ms into a snapshot that clients
// are served from, writes passed to the driver at once, and the failed state
// with its restart. Modbus and MQTT both serve this one object; it keeps its
// own state, apart from the panel's shared module.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "DeviceState.h"
#include "MotorBits.h"
#include "RlbDriver.h"

namespace k7 {
class OwnerLock;
}

namespace gateway {

class K7Device : public QObject, public Commands {
    Q_OBJECT
public:
    static constexpr int PollMs = 100;
    static constexpr int PulseMs = 300;
    // The rate the bus runs at after InitializeRLB, as the panel believes.
    static constexpr int32_t StartBaud = 9600;

    // startOutputs is the output byte written at start and after a restart.
    K7Device(RlbDriver& driver, uint8_t startOutputs, QObject* parent = nullptr);
    ~K7Device() override;

    // Start takes the owner lock of the K7 it finds on the bus `identity`
    // names (k7::BusIdentity), as `program`, so that no other controller on
    // this machine writes over the served state; without this call, no lock.
    void SetOwner(std::string identity, std::string program);
    // Start was refused because another program controls the K7.
    bool heldElsewhere() const { return heldElsewhere_; }

    // Every command is refused with ReadOnly from now on.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }

    // InitializeRLB, discovery of the one K7, the start state, then the poll.
    // False with a line for the log when no K7 can be served; a start state
    // the K7 refused leaves it failed but served.
    bool Start(QString& error);
    // Only the discovery: the K7's serial and record, nothing written to it.
    bool Identify(QString& error) { return Discover(error); }
    // CloseRLB once; the poll stops and an output in a pulse is put back first.
    void Close();

    const Snapshot& snapshot() const override { return snapshot_; }

    // n counts from 1 as the panel does.
    Refusal SetOutput(int n, bool on) override;
    Refusal SetOutputs(uint8_t byte) override;
    Refusal SetMotor(int n, int state) override;
    Refusal SetMotors(uint8_t byte) override;
    Refusal Pulse(int n) override;
    // Discovery again and the start state; refused with Working unless failed.
    Refusal Restart() override;

signals:
    // Whenever the snapshot changed: after a poll that saw new inputs, a write,
    // a failure or a restart.
    void changed(const gateway::Snapshot& before, const gateway::Snapshot& now);
    // After every poll, changed or not.
    void polled();
    // One line for the log: found, failure, restart.
    void event(const QString& line);

private:
    // InitializeRLB, discovery and the factory record; false with the reason.
    bool Discover(QString& error);
    bool TakeOwnerLock(QString& error);
    bool WriteStartState();
    void StartPolling();
    void Poll();
    void EndPulse(int n);
    void PutPulsesBack();
    void CancelPulses();
    Refusal Writable() const;
    Refusal WriteOutputs(uint8_t byte);
    Refusal WriteMotors(uint8_t byte);
    // One byte to the K7 through `write`, kept in `written` once the driver took it.
    Refusal WriteByte(const char* function, int32_t (RlbDriver::*write)(int32_t, int32_t),
                      uint8_t Snapshot::*written, uint8_t byte);
    // The failed state, with a line naming the call, its code and the driver's text.
    void Fail(const char* function, int32_t code);
    void Fail(const QString& line, int32_t code);
    void Publish(const Snapshot& before);

    RlbDriver& driver_;
    const uint8_t startOutputs_;
    std::string ownerIdentity_;
    std::string ownerProgram_;
    std::unique_ptr<k7::OwnerLock> ownerLock_; // from the first discovery to the end
    bool heldElsewhere_ = false;
    bool readOnly_ = false;
    bool open_ = false; // InitializeRLB succeeded and CloseRLB is still owed
    int index_ = -1;    // the K7's device table entry
    Snapshot snapshot_;
    QTimer poll_;
    std::array<QTimer, 8> pulses_;
};

} // namespace gateway
