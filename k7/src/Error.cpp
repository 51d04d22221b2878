/*
 * Builds each error's full message in its base class and keeps the parts as fields for handlers.
 */
#include "k7/Error.h"

namespace k7 {

// The base is built first, so the message copies the strings before the members move them away.
DriverError::DriverError(std::string call_, int32_t code_, std::string text_)
    : Error(call_ + " failed with code " + std::to_string(code_) +
            (text_.empty() ? std::string() : ": " + text_)),
      call(std::move(call_)), code(code_), text(std::move(text_))
{
}

HeldError::HeldError(std::string program_, int64_t pid_, const std::string& what)
    : Error(what), program(std::move(program_)), pid(pid_)
{
}

SeveralDevicesError::SeveralDevicesError(std::vector<int32_t> serials_, const std::string& what)
    : NoDeviceError(what), serials(std::move(serials_))
{
}

} // namespace k7
