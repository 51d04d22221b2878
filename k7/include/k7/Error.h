// Why libk7 refused or failed, as values a caller can act on rather than
// text to parse. Every one is a k7::Error, so one catch takes them all.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Export.h"

namespace k7 {

class K7_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// A driver call returned a code other than 0; `text` is the driver's own
// words for it, as GetLastErrorText gave them (or ours, for an input word
// outside 0 to 255, where the driver reported success).
class K7_API DriverError : public Error {
public:
    DriverError(std::string call, int32_t code, std::string text);
    const std::string call;
    const int32_t code;
    const std::string text;
};

// The driver library could not be loaded or lacks one of its functions.
class K7_API LoadError : public Error {
public:
    using Error::Error;
};

// No K7 (with the serial asked for) on the bus, or several and no serial.
class K7_API NoDeviceError : public Error {
public:
    using Error::Error;
};

// Several K7s on the bus and no serial to choose one by.
class K7_API SeveralDevicesError : public NoDeviceError {
public:
    SeveralDevicesError(std::vector<int32_t> serials, const std::string& what);
    const std::vector<int32_t> serials;
};

// Another program controls this K7; it is named by program and PID.
class K7_API HeldError : public Error {
public:
    HeldError(std::string program, int64_t pid, const std::string& what);
    const std::string program;
    const int64_t pid; // 0 when the holder has not yet written its name
};

// A write while the K7 is in the failed state: Restart first.
class K7_API FailedStateError : public Error {
public:
    using Error::Error;
};

// The bytes last written to the K7 are not known (after a reset or a restart
// without a start state), so a change to one line cannot be made from them.
class K7_API UnknownStateError : public Error {
public:
    using Error::Error;
};

// A wait that ran to its bound with nothing to show.
class K7_API TimeoutError : public Error {
public:
    using Error::Error;
};

// The device was closed, before the call or while it waited.
class K7_API ClosedError : public Error {
public:
    using Error::Error;
};

// A word or number that the vocabulary does not know, or one out of range.
class K7_API ParseError : public Error {
public:
    using Error::Error;
};

} // namespace k7
