// The simulated RLB bus as seen from outside the driver: the back door through
// which the rlbsim command, the tests and a person change the bus while a
// program drives it through the twelve driver functions.
//
// The bus lives in one file that every user maps. Each operation takes an
// exclusive lock on the file, checks that it is still a sound bus, acts and
// lets go, so several processes and several Bus objects may work on one bus at
// once. One Bus object is not meant to be shared between threads; open one per
// thread instead. Nothing here throws: every operation answers with a Status
// whose error text says what went wrong and where.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "BusLayout.h"
#include "BusTypes.h"

namespace rlbsim {

class Bus {
public:
    Bus() = default;
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // RLBSIM_BUS when set, else "bus" in a private folder: $XDG_RUNTIME_DIR/rlbsim,
    // or /tmp/rlbsim-<uid> without a runtime folder.
    static std::string DefaultPath();
    // "default", "empty", "two-k7", "k7-at-3", "static".
    static const std::vector<std::string>& Scenarios();
    // The factory-record fields SetFactory takes, by name.
    static const std::vector<std::string>& FactoryKeys();

    // Opens the bus file, first creating it (mode 0600, default scenario) when
    // it does not exist; a missing directory is an error and is not created.
    // A file that exists but is not a sound bus fails here and is left as it
    // is, yet its name is kept so that Init can replace it. A symbolic link,
    // a file of another user and a file others may write are refused.
    Status Open(const std::string& path);
    // Opens DefaultPath(); without RLBSIM_BUS it first makes the private
    // folder (0700) or checks that the one there is ours alone. When the
    // folder is refused no name is kept, so Init cannot write there either.
    Status OpenDefault();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Puts a new bus with a scenario in place of whatever the name held (a
    // file, a damaged file, a link: never written through): devices, baud
    // 9600, no failures, no error texts, an empty log. A program holding the
    // old bus turns to the new one at its next call.
    Status Init(std::string_view scenario);

    // Stores any word as the K7's inputs and unwires them from its outputs.
    Status SetInputs(int32_t serial, int32_t value);
    // Adds a device at the end of the table; a new K7 has its inputs wired.
    Status Plug(int32_t type, int32_t serial, int32_t address);
    Status Unplug(int32_t serial);
    // The next `count` calls of `function` (all of them when absent) answer
    // `code` without acting; code 0 clears the failure.
    Status Fail(Function function, int32_t code, std::optional<int32_t> count = std::nullopt);
    // Text that GetLastErrorText reports from now on; empty to go back to the real one.
    Status SetErrorText(std::string_view text);
    // key: "version", "month", "day", "year" or "config".
    Status SetFactory(int32_t serial, std::string_view key, int32_t value);

    Result<int32_t> Output(int32_t serial);
    Result<int32_t> Motors(int32_t serial);
    Result<int32_t> Inputs(int32_t serial); // what K7GetInput would read now
    Result<int32_t> Address(int32_t serial);
    Result<int32_t> BaudRate();
    Result<std::vector<Device>> Devices(); // in table order, as GetDeviceInfo numbers them

    // Recent driver calls, oldest first, all of them or those of one function.
    Result<std::vector<LogEntry>> Log(std::optional<Function> function = std::nullopt);
    Status ClearLog();
    // The whole bus as a person reads it (`rlbsim show`).
    Result<std::string> Show();

    // For the driver library: one call of `function` under the lock. An
    // injected failure answers instead of `action`; either way the call is
    // logged with `args` and the result. `action` returns the call's result
    // and records an error text through Refuse (BusState.h) when it fails.
    Result<int32_t> Call(Function function, std::array<int32_t, 2> args,
                         const std::function<int32_t(BusImage&)>& action);

    // For the driver library: K7GetInput read straight from the mapped bus,
    // with neither the lock nor a system call, and logged. False when this
    // call must take the locked way instead (the lock held, a failure
    // injected, no K7 at the address, the file due for a look, any doubt);
    // nothing is then read or logged.
    bool QuickInput(int32_t address, int32_t& inputs);

    // Holds the lock while `meanwhile` runs, as a stuck program would: calls
    // meanwhile answer ErrBusBusy (`rlbsim hold`).
    Status Hold(const std::function<void()>& meanwhile);

    // How long a call waits for a lock another process holds before it
    // answers ErrBusBusy.
    static constexpr int LockWaitMs = 200;

private:
    Status OpenFile(bool create);
    Status OpenProblem(int error) const;
    void Adopt(int fd);
    Result<std::string> WriteAside(std::string_view scenario);
    Status CreateFile();
    // Windows cannot replace a file that others hold open or mapped, so
    // there a new bus is written over the old one, under its lock.
    Status InitInPlace(std::string_view scenario);
    Status Lock();
    void MarkHeld();
    void Unlock();
    Status Snapshot(size_t extent);
    Status Attach(size_t extent);
    Status MapFile();
    Status Unavailable(const std::string& why) const;
    std::string ShapeProblem(off_t size) const;
    // Runs `body` on a checked copy of the bus under the lock and writes the
    // copy back. `extent` bytes are read: the head, or the whole image for
    // the call log.
    Status Locked(const std::function<Status(BusImage&)>& body, size_t extent = BusHeadSize);
    Result<int32_t> ReadK7(int32_t serial, int32_t (*read)(const DeviceRecord&));

    std::string path_;
    int fd_ = -1;
    BusImage* image_ = nullptr;      // the mapped file
    std::unique_ptr<BusImage> work_; // the copy a call reads and changes
    std::optional<CallRecord> call_; // what a call logs once it is written back
    int64_t checkedUs_ = 0;          // when the file's size and name were last looked at
    bool sound_ = false;             // the last locked look found the bus sound
    int64_t soundUs_ = 0;            // when it did
    bool held_ = false;              // the lock is ours and marked in the mapping
    bool changed_ = false;           // and we changed the bus while holding it
    uint64_t heldFrom_ = 0;          // the change word before we marked it
};

} // namespace rlbsim
