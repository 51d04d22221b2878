// The gateway's hold on the K7: the driver opened, the one K7 found, its start
// state written, its inputs polled every 100 ms into a snapshot that clients
// are served from, writes passed to the driver at once, and the failed state
// with its restart. Modbus and MQTT both serve this one object.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

#include "FactoryRecord.h"
#include "MotorBits.h"
#include "RlbDriver.h"

namespace gateway {

struct Snapshot {
    bool found = false;  // a K7 was found by the last discovery
    bool failed = false; // a driver call failed; cleared by a restart
    int32_t lastFailure = 0; // the code of the last failed call, 0 if none
    uint8_t inputs = 0;
    uint8_t outputs = 0; // as last written: the K7 cannot report them
    uint8_t motors = 0;  // likewise
    int32_t serial = 0;
    int32_t address = 0;
    int32_t baud = 0; // as last set, or believed after a reset
    Declarations::FactoryRecord record{};

    bool operator==(const Snapshot&) const = default;
};

// Why a command was not carried out.
enum class Refusal {
    None,
    Failed,     // the K7 is in the failed state, or the driver call failed
    OutOfRange, // an output, motor or state that does not exist
    ReadOnly,
};

class K7Device : public QObject {
    Q_OBJECT
public:
    // startOutputs is the output byte written at start and after a restart.
    K7Device(RlbDriver& driver, uint8_t startOutputs, QObject* parent = nullptr);
    ~K7Device() override;

    // InitializeRLB, discovery of the one K7, the start state, then the poll.
    // False with a line for the log when no K7 can be served.
    bool Start(QString& error);
    // CloseRLB once; the poll stops.
    void Close();

    const Snapshot& snapshot() const { return snapshot_; }

    // n counts from 1 as the panel does.
    Refusal SetOutput(int n, bool on);
    Refusal SetOutputs(uint8_t byte);
    Refusal SetMotor(int n, int state); // Declarations::MotorOff / MotorForward / MotorReverse
    Refusal SetMotors(uint8_t byte);
    Refusal Pulse(int n); // inverts output n, and back about 300 ms later
    // Discovery again and the start state; allowed in any state.
    Refusal Restart();

signals:
    // Whenever the snapshot changed: after a poll that saw new inputs, a write,
    // a failure or a restart.
    void changed(const gateway::Snapshot& before, const gateway::Snapshot& now);
    // After every poll, changed or not.
    void polled();
    // One line for the log: found, failure, restart.
    void event(const QString& line);

private:
    Snapshot snapshot_;
};

} // namespace gateway
