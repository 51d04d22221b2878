// The host's side of a call: a request carried out on the loaded library.
#pragma once

#include "HostProtocol.h"
#include "RlbDriver.h"

namespace hostwire {

// The reply to `request`, with every out-cell as the driver left it.
Message Serve(RlbDriver& driver, const Message& request);

} // namespace hostwire
