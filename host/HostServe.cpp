#include "HostServe.h"

namespace hostwire {

namespace {

// Carries out one call on the driver, its arguments and out-cells being the
// words of `reply`.
using Handler = int32_t (*)(RlbDriver&, Message&);

template <typename Signature, auto Method>
int32_t Handle(RlbDriver& driver, Message& reply)
{
    return Words<Signature>::Apply(reply,
                                   [&](auto&... words) { return (driver.*Method)(words...); });
}

constexpr std::array<Handler, CallCount> Handlers{
#define RLB_HANDLER(name, params, args) &Handle<rlb::signature::name, &RlbDriver::name>,
    RLB_FUNCTIONS(RLB_HANDLER)
#undef RLB_HANDLER
};

} // namespace

Message Serve(RlbDriver& driver, const Message& request)
{
    Message reply = request;
    const auto index = static_cast<size_t>(request.call) - 1;
    if (index < Handlers.size())
        reply.result = Handlers[index](driver, reply);
    return reply;
}

} // namespace hostwire
