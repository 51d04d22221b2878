#include "HostServe.h"

namespace hostwire {

Message Serve(RlbDriver& d, const Message& request)
{
    Message reply = request;
    const auto& in = request.ins;
    auto& out = reply.outs;
    switch (request.call) {
    case Call::InitializeRLB:
        reply.result = d.InitializeRLB(in[0], in[1]);
        break;
    case Call::GetNumberOfDevices:
        reply.result = d.GetNumberOfDevices();
        break;
    case Call::GetDeviceInfo:
        reply.result = d.GetDeviceInfo(in[0], out[0], out[1], out[2], out[3]);
        break;
    case Call::GetAllDeviceInfo:
        reply.result = d.GetAllDeviceInfo(in[0], out[0], out[1], out[2], out[3], out[4], out[5],
                                          out[6], out[7]);
        break;
    case Call::K7GetInput:
        reply.result = d.K7GetInput(in[0], out[0]);
        break;
    case Call::K7SetOutput:
        reply.result = d.K7SetOutput(in[0], in[1]);
        break;
    case Call::K7SetMotors:
        reply.result = d.K7SetMotors(in[0], in[1]);
        break;
    case Call::SetDeviceAddress:
        reply.result = d.SetDeviceAddress(in[0], in[1]);
        break;
    case Call::SetBaudRate:
        reply.result = d.SetBaudRate(in[0]);
        break;
    case Call::ResetRLB:
        reply.result = d.ResetRLB();
        break;
    case Call::GetLastErrorText:
        reply.result = d.GetLastErrorText(reply.text);
        break;
    case Call::CloseRLB:
        reply.result = d.CloseRLB();
        break;
    }
    return reply;
}

} // namespace hostwire
