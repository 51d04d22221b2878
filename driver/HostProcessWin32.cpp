/*
 * Runs a child process whose standard input and output are one end of a named pipe, and moves
 * bytes over the other end until a deadline. Start sets up the process, channel and event handles.
 * Send and ReceiveSome both go through Transfer with that one event, so only one transfer may be
 * under way at a time. Stop closes the channel before it kills the process, and Reap collects the
 * exit code that EndedHow puts into words.
 */
#include "HostProcess.h"

#include <atomic>
#include <windows.h>

namespace {

// A deadline already past gives 0, a wait that only polls; without the clamp, -5 ms would turn
// into an unsigned wait of about 49 days.
DWORD MillisecondsUntil(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
}

std::string SystemError(DWORD code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    // System messages usually end in a full stop and a line break, which would spoil a sentence
    // built around them. A code without a message leaves the string empty and is shown as its
    // number.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

std::string Quoted(const std::string& word)
{
    std::string q = "\"";
    for (char c : word)
        q += c == '"' ? std::string("\\\"") : std::string(1, c);
    return q + "\"";
}

// One overlapped read or write on the program's end of the pipe, given up
// at the deadline.
HostIo Transfer(HANDLE channel, HANDLE event, bool write, uint8_t* data, DWORD size,
                Deadline deadline, DWORD& moved)
{
    OVERLAPPED o{};
    o.hEvent = event;
    const BOOL started = write ? WriteFile(channel, data, size, nullptr, &o)
                               : ReadFile(channel, data, size, nullptr, &o);
    // A transfer that completes at once also signals the event, so it takes the same path below as
    // a pending one.
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return HostIo::Ended;
    if (WaitForSingleObject(event, MillisecondsUntil(deadline)) != WAIT_OBJECT_0) {
        CancelIo(channel);
        // The OVERLAPPED lives on this stack frame, so the cancelled operation must have finished
        // before the function returns. Some bytes may have moved by then, which leaves the stream
        // at an unknown position after a timeout.
        GetOverlappedResult(channel, &o, &moved, TRUE);
        return HostIo::TimedOut;
    }
    if (!GetOverlappedResult(channel, &o, &moved, FALSE) || moved == 0)
        return HostIo::Ended;
    return HostIo::Done;
}

} // namespace

std::string HostProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>&)
{
    Stop();
    static std::atomic<unsigned> serial{0};
    // The process id separates programs and the serial separates hosts within one program, so a
    // pipe name is not reused while this process runs.
    const std::string name = "\\\\.\\pipe\\rlbhost-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(serial++);
    const std::string failed = "driver host " + program + " could not be started: ";
    HANDLE ours = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE)
        return failed + SystemError(GetLastError());
    // The child inherits its standard handles, so its end must be inheritable. Our end is created
    // with no security attributes and stays out of the child.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE theirs = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        CloseHandle(ours);
        return failed + SystemError(e);
    }

    std::string line = Quoted(program);
    for (const std::string& a : args)
        line += " " + Quoted(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = theirs;
    startup.hStdOutput = theirs;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL made = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // Read before the CloseHandle calls, which may overwrite the last error.
    const DWORD e = GetLastError();
    // Only the host may hold its end, or its death would never show as a broken pipe.
    CloseHandle(theirs);
    if (!made) {
        CloseHandle(ours);
        return failed + SystemError(e);
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    channel_ = ours;
    // Manual reset: the event stays signalled after the wait in Transfer, and the next ReadFile or
    // WriteFile clears it.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    reaped_ = false;
    return {};
}

bool HostProcess::Running() const
{
    return process_ != nullptr && !reaped_;
}

HostIo HostProcess::Send(std::span<const uint8_t> bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        DWORD moved = 0;
        const HostIo io = Transfer(channel_, event_, true, const_cast<uint8_t*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()), deadline, moved);
        if (io != HostIo::Done)
            return io;
        // A write may take part of the bytes: if 100 of 300 moved, the next round sends the other
        // 200 under the same deadline.
        bytes = bytes.subspan(moved);
    }
    return HostIo::Done;
}

HostIo HostProcess::ReceiveSome(std::span<uint8_t> into, Deadline deadline, size_t& got)
{
    // A read on a byte pipe ends with what the pipe holds, so a reply that
    // is there in time is one read.
    DWORD moved = 0;
    const HostIo io = Transfer(channel_, event_, false, into.data(),
                               static_cast<DWORD>(into.size()), deadline, moved);
    got = io == HostIo::Done ? moved : 0;
    return io;
}

void HostProcess::CloseChannel()
{
    if (channel_ != nullptr)
        CloseHandle(channel_);
    if (event_ != nullptr)
        CloseHandle(event_);
    channel_ = nullptr;
    event_ = nullptr;
}

bool HostProcess::Reap(std::chrono::milliseconds grace)
{
    if (process_ == nullptr || reaped_)
        return true;
    // Stop passes INFINITE as milliseconds, and the cast turns it back into the same DWORD, a wait
    // without limit.
    if (WaitForSingleObject(process_, static_cast<DWORD>(grace.count())) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode_ = code;
    CloseHandle(process_);
    process_ = nullptr;
    reaped_ = true;
    return true;
}

void HostProcess::Stop()
{
    CloseChannel();
    if (process_ != nullptr && !reaped_) {
        TerminateProcess(process_, 1);
        // TerminateProcess returns before the process is gone, so the exit code is read only after
        // this wait.
        Reap(std::chrono::milliseconds(INFINITE));
    }
}

std::string HostProcess::EndedHow(std::chrono::milliseconds grace)
{
    // A host still running after the grace period is killed here, so there is an exit code to
    // report; that kill sets it to 1.
    if (!Reap(grace))
        Stop();
    // A crash ends a Windows process with the exception's code.
    if (exitCode_ >= 0xC0000000u) {
        char hex[16];
        wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(exitCode_));
        return std::string("exception ") + hex;
    }
    return "exit status " + std::to_string(exitCode_);
}
