// The gateway's hold on the K7, on libk7: k7::Device finds the K7, writes its
// start state, polls it on a thread of its own, pulses, fails and restarts;
// ServedK7 turns its events into the snapshot that clients are served
// from, on the event loop's thread, with the gateway's own refusals (read-only,
// no restart of a working K7) and log lines. Modbus, MQTT and the web panel
// all serve it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include "DeviceState.h"

namespace k7 {
class Device;
}

namespace gateway {

class ServedK7 : public QObject, public Commands {
    Q_OBJECT
public:
    static constexpr int PollMs = 100;
    static constexpr int PulseMs = 300;
    // The rate the bus runs at after InitializeRLB, as the panel believes.
    static constexpr int32_t StartBaud = 9600;

    // Why Start or Identify gave up.
    enum class Refused {
        None,
        Driver, // the driver library could not be loaded
        Failed, // a driver call failed
        NoK7,   // none, or several, on the bus
        Held,   // another program controls the K7
    };

    // startOutputs is the output byte written at start and after a restart.
    explicit ServedK7(uint8_t startOutputs, QObject* parent = nullptr);
    ~ServedK7() override;

    // The driver library by path instead of libk7's choice (RLB_DRIVER, else
    // the simulator beside the program); for tests.
    void SetDriver(std::string path) { driver_ = std::move(path); }
    // Every command is refused with ReadOnly from now on.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }

    // The driver, discovery of the one K7, its owner lock as k7gateway, the
    // start state and the first poll. False with a line for the log when no
    // K7 can be served; a start state the K7 refused leaves it failed but served.
    bool Start(QString& error);
    // Only the discovery: the K7's serial and record, no lock, nothing written.
    bool Identify(QString& error);
    Refused refused() const { return refused_; }
    // CloseRLB once; an output in a pulse is put back first, and logged.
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
    // After every poll, changed or not; libk7 is asked for these only while
    // something is connected here, since they wake the event loop each poll.
    void polled();
    // One line for the log: found, failure, restart.
    void event(const QString& line);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    bool Open(bool control, QString& error);
    void Found();
    // Takes what libk7 queued and makes the snapshot from the device's state.
    void Refresh();
    void Publish(const Snapshot& before);
    Refusal Writable() const;
    // One call to the device, then the snapshot brought up to date.
    template <typename Call>
    Refusal Command(Call call);
    void ShowPolls();

    const uint8_t startOutputs_;
    std::string driver_;
    std::unique_ptr<k7::Device> device_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Refused refused_ = Refused::None;
    bool readOnly_ = false;
    bool found_ = false;
    bool inputsKnown_ = false; // a poll since the last discovery read them
    uint8_t pulsing_ = 0;      // outputs whose pulse has not ended, one bit each
    Snapshot snapshot_;
};

} // namespace gateway
