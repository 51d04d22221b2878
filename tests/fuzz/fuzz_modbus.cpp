// A Modbus client's bytes as the gateway reads them: cut into frames, each
// served by the map against a device that records what it is told. Whatever
// the bytes, no crash; a frame is never longer than Modbus allows nor cut
// past the bytes given; every answer is a sound Modbus answer to its own
// function; nothing is written while the K7 is failed (but a restart) or
// when the gateway is read-only; and a malformed request is never answered.
//
// The first byte sets the scene: bit 0 the K7 failed, bit 1 read-only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ModbusFrame.h"
#include "ModbusMap.h"

namespace {

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

class Recorder : public gateway::Commands {
public:
    gateway::Snapshot state{.inputsKnown = true};
    int writes = 0;
    int restarts = 0;

    const gateway::Snapshot& snapshot() const override { return state; }
    gateway::Refusal SetOutput(int n, bool) override { return Count(n >= 1 && n <= 8); }
    gateway::Refusal SetOutputs(uint8_t) override { return Count(true); }
    gateway::Refusal SetMotor(int n, int s) override
    {
        return Count(n >= 1 && n <= 2 && s >= 0 && s <= 2);
    }
    gateway::Refusal SetMotors(uint8_t) override { return Count(true); }
    gateway::Refusal Pulse(int n) override { return Count(n >= 1 && n <= 8); }
    gateway::Refusal Restart() override
    {
        ++restarts;
        return gateway::Refusal::None;
    }

private:
    gateway::Refusal Count(bool valid)
    {
        if (!valid)
            Finding("a command out of range reached the device");
        ++writes;
        return gateway::Refusal::None;
    }
};

void CheckAnswer(const modbus::Frame& request, const modbus::Answer& answer)
{
    if (answer.close) {
        if (!answer.pdu.empty() || answer.reason.empty())
            Finding("a closing answer carries a PDU or no reason");
        return;
    }
    if (answer.pdu.empty() || answer.pdu.size() > modbus::MaxPdu)
        Finding("an answer of no PDU or longer than Modbus allows");
    const uint8_t function = request.pdu[0];
    if (answer.pdu[0] == (function | 0x80)) {
        if (answer.pdu.size() != 2)
            Finding("an exception answer that is not two bytes");
        return;
    }
    if (answer.pdu[0] != function)
        Finding("an answer to another function");
    if (function <= modbus::ReadInputRegisters && answer.pdu.size() != 2u + answer.pdu[1])
        Finding("a read answer whose byte count does not match");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Recorder device;
    device.state.failed = (data[0] & 1) != 0;
    modbus::MapSettings settings;
    settings.readOnly = (data[0] & 2) != 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        const modbus::Cut cut = modbus::CutFrame(rest);
        if (cut.kind != modbus::Cut::Whole) {
            if (cut.kind == modbus::Cut::Bad && cut.reason.empty())
                Finding("a bad frame without a reason");
            break;
        }
        if (cut.used > rest.size() || cut.used > modbus::MaxFrame || cut.frame.pdu.empty() ||
            cut.used != modbus::HeaderSize + cut.frame.pdu.size())
            Finding("a frame cut wrongly");
        const int writes = device.writes;
        const modbus::Answer answer = modbus::Serve(cut.frame, device, settings);
        CheckAnswer(cut.frame, answer);
        if ((device.state.failed || settings.readOnly) && device.writes != writes)
            Finding("a write reached a failed or read-only device");
        if (settings.readOnly && device.restarts != 0)
            Finding("a read-only gateway restarted");
        if (answer.close)
            break;
        const std::vector<uint8_t> framed =
            modbus::EncodeFrame(cut.frame.transaction, cut.frame.unit, answer.pdu);
        if (modbus::CutFrame(framed).kind != modbus::Cut::Whole)
            Finding("an answer that does not cut back into a frame");
        rest = rest.subspan(cut.used);
    }
    return 0;
}
