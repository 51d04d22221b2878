// The bus file itself: creating, opening, locking, checking and mapping it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include "PosixOnWindows.h"
#else
#include <sys/file.h>
#include <sys/mman.h>
inline int ReplaceName(const char* existing, const char* made)
{
    return std::rename(existing, made);
}
#endif

#include "Bus.h"
#include "BusGuard.h"
#include "BusState.h"

namespace rlbsim {

namespace {

constexpr auto ImageSize = static_cast<off_t>(sizeof(BusImage));
constexpr int OpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
// How long a file once found sound goes without a new look at its size and
// its name (removed or not); half a polling period.
constexpr int64_t FileCheckUs = 50000;
// How long K7GetInput reads the mapped bus without a look at the file
// itself: a removed or replaced file is noticed within this.
constexpr int64_t QuickLookUs = 1000000;
// How long it goes without taking the locked way, which checks the whole
// bus: damage to parts of the file that K7GetInput does not read is noticed
// within this (damage to the parts it reads fails the call at once).
constexpr int64_t WholeLookUs = 10000000;

std::string ErrorText(int error)
{
    return std::strerror(error);
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

#if !defined(_WIN32)
std::string Mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}
#endif

// Why a file or folder may not hold our bus: someone else's, or writable by
// others, who could then plant devices or failures in it. Empty when fit.
std::string OwnerProblem(const struct stat& info)
{
#if defined(_WIN32)
    // Windows keeps who may write a file in its access list, not in owner and
    // mode bits (the runtime shows every user's bits alike); a user's own
    // folders are private there from the start.
    (void)info;
    return {};
#else
    if (info.st_uid != geteuid())
        return "belongs to user " + std::to_string(info.st_uid) +
               ", not to you; another user's bus is not used";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "can be changed by other users (mode " + Mode(info.st_mode) +
               "); it is not used until only you can write it (chmod go-w)";
    return {};
#endif
}

// The default bus's folder must be ours alone, so no one else can put a file
// or a link in the bus's place.
Status PrivateFolder(const std::string& folder)
{
    const auto refused = [&](const std::string& why) {
        return Status{ErrBusUnavailable, "Bus folder " + Printable(folder) + " " + why};
    };
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refused("cannot be made: " + ErrorText(errno));
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0)
        return refused("cannot be reached: " + ErrorText(errno));
    if (!S_ISDIR(info.st_mode))
        return refused("is not a folder; it is not used");
#if !defined(_WIN32)
    if (info.st_uid != geteuid())
        return refused(OwnerProblem(info));
    if ((info.st_mode & 077) != 0)
        return refused("can be entered by other users (mode " + Mode(info.st_mode) +
                       "); it is not used until it is 0700");
#endif
    return {};
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Why a header is not one of ours; empty when it is.
std::string HeaderProblem(const BusHeader& header)
{
    if (header.magic != BusMagic)
        return "is not a simulated RLB bus (bad magic number)";
    if (header.version != BusVersion)
        return "was written by another rlbsim (layout version " + std::to_string(header.version) +
               ", this one reads " + std::to_string(BusVersion) + ")";
    if (header.size != sizeof(BusImage))
        return "is corrupt (header gives " + std::to_string(header.size) + " bytes, expected " +
               std::to_string(sizeof(BusImage)) + ")";
    return {};
}

std::string SizeProblem(off_t size)
{
    if (size < ImageSize)
        return "is truncated (" + std::to_string(size) + " of " + std::to_string(ImageSize) +
               " bytes)";
    return "has the wrong size (" + std::to_string(size) + " bytes, expected " +
           std::to_string(ImageSize) + ")";
}

// A field of the mapped bus, read or written whole even while other processes
// change it.
template <class T>
std::atomic_ref<T> Live(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field));
}

struct QuickRead {
    BusImage* image;
    int32_t address;
    int32_t inputs;
    bool answered;
    CallRecord call; // logged once answered
};

// K7GetInput's answer, read from the mapping between two looks at the change
// word: when it was even and the same both times, no locked call changed the
// bus meanwhile and what was read belongs together.
void ReadInputs(QuickRead& read)
{
    constexpr auto Relaxed = std::memory_order_relaxed;
    const BusImage& image = *read.image;
    const uint64_t before = Live(image.live.change).load(std::memory_order_acquire);
    if ((before & 1) != 0 || Live(image.header.magic).load(Relaxed) != BusMagic ||
        Live(image.header.version).load(Relaxed) != BusVersion ||
        Live(image.header.retired).load(Relaxed) != 0 ||
        Live(image.failures[static_cast<int>(Function::K7GetInput)].code).load(Relaxed) != 0)
        return;
    const int32_t count = Live(image.deviceCount).load(Relaxed);
    if (count < 0 || count > MaxDevices)
        return;
    for (int i = 0; i < count; ++i) {
        const DeviceRecord& device = image.devices[i];
        if (Live(device.address).load(Relaxed) != read.address)
            continue;
        if (Live(device.type).load(Relaxed) != TypeK7)
            return;
        read.inputs = InputsOf(Live(device.wired).load(Relaxed), Live(device.output).load(Relaxed),
                               Live(device.inputs).load(Relaxed));
        std::atomic_thread_fence(std::memory_order_acquire);
        read.answered = Live(image.live.change).load(Relaxed) == before;
        return;
    }
}

// Takes the next place in the call log with one atomic step, so processes
// without the lock never write the same record, and seals the record once
// it is whole.
void AppendCall(BusImage& image, const CallRecord& call)
{
    constexpr auto Relaxed = std::memory_order_relaxed;
    const uint64_t at = Live(image.live.logEnd).fetch_add(1, Relaxed);
    CallRecord& record = image.log[at % LogCapacity];
    Live(record.sealed).store(0, Relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Live(record.timeMs).store(call.timeMs, Relaxed);
    Live(record.function).store(call.function, Relaxed);
    Live(record.args[0]).store(call.args[0], Relaxed);
    Live(record.args[1]).store(call.args[1], Relaxed);
    Live(record.result).store(call.result, Relaxed);
    Live(record.sealed).store(LogLap(at), std::memory_order_release);
}

struct Logging {
    BusImage* image;
    const CallRecord* call;
};

bool LogCall(BusImage* image, const CallRecord& call)
{
    Logging logging{image, &call};
    return Guarded(
        image, sizeof(BusImage),
        [](void* context) {
            const auto& l = *static_cast<Logging*>(context);
            AppendCall(*l.image, *l.call);
        },
        &logging);
}

// One guarded stretch for the read and its log record.
void ReadAndLog(void* context)
{
    auto& read = *static_cast<QuickRead*>(context);
    ReadInputs(read);
    if (read.answered)
        AppendCall(*read.image, read.call);
}

// What a program that rewrites the file without the lock leaves us.
const char* const CutShort = "was cut short while in use (another program rewrote it without "
                             "the lock); `rlbsim init` makes a new one";

int64_t NowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

#if defined(__linux__)
// Wine keeps a Windows program's file locks as POSIX record locks, which do
// not see flock's; the Linux side takes one of those as well (an
// open-file-description lock over the whole file), so the Linux and the
// Windows builds, sharing a bus file through Z:, exclude each other.
bool RecordLock(int fd, short type)
{
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

int TakeLock(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return -1;
    if (RecordLock(fd, F_WRLCK))
        return 0;
    const int error = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
    flock(fd, LOCK_UN);
    errno = error;
    return -1;
}

void DropLock(int fd)
{
    RecordLock(fd, F_UNLCK);
    flock(fd, LOCK_UN);
}
#else
int TakeLock(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB);
}
void DropLock(int fd)
{
    flock(fd, LOCK_UN);
}
#endif

// Takes the lock, waiting at most `waitMs`: a process that keeps it (a stuck
// program, `flock FILE sleep 60`) must never freeze the caller. Answers 0 or
// the reason, EWOULDBLOCK when the wait ran out.
int LockWithin(int fd, int waitMs)
{
    const int64_t deadline = NowUs() + int64_t{waitMs} * 1000;
    long pauseUs = 20;
    while (TakeLock(fd) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno;
        if (NowUs() >= deadline)
            return EWOULDBLOCK;
        const timespec pause{0, pauseUs * 1000};
        nanosleep(&pause, nullptr);
        pauseUs = std::min(pauseUs * 2, 1000L);
    }
    return 0;
}

// Marks the bus file behind `fd` as replaced, when it is a sound bus of ours;
// anything else is left exactly as it is.
void Retire(int fd)
{
    struct stat info {};
    BusHeader header{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !OwnerProblem(info).empty() ||
        info.st_size != ImageSize ||
        pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        !HeaderProblem(header).empty())
        return;
    // Should the mark not take, programs keep the old bus until they restart the driver.
    const uint32_t retired = 1;
    const ssize_t marked = pwrite(fd, &retired, sizeof retired, offsetof(BusHeader, retired));
    (void)marked;
}

Status Busy(const std::string& path)
{
    return {ErrBusBusy, "Bus busy: bus file " + Printable(path) +
                            " is locked by another process (waited " +
                            std::to_string(Bus::LockWaitMs) + " ms)"};
}

} // namespace

std::string Bus::DefaultPath()
{
#if !defined(_WIN32)
    const auto NativePath = [](std::string path) { return path; };
#endif
    if (const char* chosen = std::getenv("RLBSIM_BUS"); chosen != nullptr && *chosen != '\0')
        return NativePath(chosen);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime != '\0')
        return NativePath(std::string(runtime) + "/rlbsim/bus");
#if defined(_WIN32)
    // Windows itself has no runtime folder (wine passes this machine's on):
    // the user's own local application data.
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0')
        return std::string(local) + "/rlbsim/bus";
#endif
    return "/tmp/rlbsim-" + std::to_string(getuid()) + "/bus";
}

const std::vector<std::string>& Bus::Scenarios()
{
    return ScenarioNames();
}

Bus::~Bus()
{
    Close();
}

void Bus::Close()
{
    Adopt(-1);
    path_.clear();
}

void Bus::Adopt(int fd)
{
    if (image_ != nullptr)
        munmap(image_, sizeof(BusImage));
    if (fd_ >= 0)
        close(fd_);
    image_ = nullptr;
    fd_ = fd;
    checkedUs_ = std::numeric_limits<int64_t>::min() / 2;
    sound_ = false;
    held_ = false;
    if (fd >= 0 && !work_)
        work_ = std::make_unique<BusImage>();
}

Status Bus::Open(const std::string& path)
{
    Close();
    path_ = path;
    Status status = OpenFile(true);
    if (status.ok())
        status = Snapshot(BusHeadSize);
    if (status.ok())
        Unlock();
    return status;
}

Status Bus::OpenDefault()
{
    Close();
    const std::string path = DefaultPath();
    if (const char* chosen = std::getenv("RLBSIM_BUS"); chosen == nullptr || *chosen == '\0') {
        if (Status folder = PrivateFolder(DirectoryOf(path)); !folder.ok())
            return folder;
    }
    return Open(path);
}

Status Bus::Unavailable(const std::string& why) const
{
    return {ErrBusUnavailable, "Bus file " + Printable(path_) + " " + why};
}

// Never through a link: the name may have been pointed at a file of ours that
// a bus write would destroy.
Status Bus::OpenFile(bool create)
{
    int fd = open(path_.c_str(), OpenFlags);
    if (fd < 0 && errno == ENOENT && create) {
        if (Status made = CreateFile(); !made.ok())
            return made;
        fd = open(path_.c_str(), OpenFlags);
    }
    if (fd < 0)
        return OpenProblem(errno);
    struct stat info {};
    std::string problem;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        problem = "is not a regular file";
    else
        problem = OwnerProblem(info);
    if (!problem.empty()) {
        close(fd);
        return Unavailable(problem);
    }
    Adopt(fd);
    return {};
}

Status Bus::OpenProblem(int error) const
{
    if (error == ELOOP && IsLink(path_))
        return Unavailable("is a symbolic link; a bus is never used through a link (remove it, "
                           "or name the file itself in RLBSIM_BUS)");
    if (error != ENOENT)
        return Unavailable("cannot be opened: " + ErrorText(error));
    if (!IsDirectory(DirectoryOf(path_)))
        return Unavailable("cannot be made: the folder " + Printable(DirectoryOf(path_)) +
                           " does not exist");
    return Unavailable("is missing (`rlbsim init` makes a new one)");
}

// A whole new bus written beside the name, never through a link there, so no
// one ever opens a half-made bus. Gives back the new file's name.
Result<std::string> Bus::WriteAside(std::string_view scenario)
{
    auto image = std::make_unique<BusImage>();
    if (Status filled = FillScenario(*image, scenario); !filled.ok())
        return {filled, {}};
    std::string temporary = path_ + ".new-XXXXXX";
    // O_CREAT | O_EXCL and mode 0600 come with the call.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return {Unavailable("cannot be made: the folder " + Printable(DirectoryOf(path_)) +
                                " does not exist"),
                    {}};
        return {Unavailable("cannot be made: " + ErrorText(errno)), {}};
    }
    const bool written = WriteAll(fd, image.get(), sizeof(BusImage));
    const int error = errno;
    close(fd);
    if (written)
        return {{}, temporary};
    unlink(temporary.c_str());
    return {Unavailable("cannot be made: " + ErrorText(error)), {}};
}

// First use: linked into place, so a file someone made meanwhile is kept.
Status Bus::CreateFile()
{
    const Result<std::string> aside = WriteAside("default");
    if (!aside.ok())
        return aside.status;
    const bool linked = link(aside.value.c_str(), path_.c_str()) == 0 || errno == EEXIST;
    const int error = errno;
    unlink(aside.value.c_str());
    return linked ? Status{} : Unavailable("cannot be made: " + ErrorText(error));
}

Status Bus::Init(std::string_view scenario)
{
    if (path_.empty())
        return {ErrBusUnavailable, "No bus file is open"};
#if defined(_WIN32)
    return InitInPlace(scenario);
#endif
    const Result<std::string> aside = WriteAside(scenario);
    if (!aside.ok())
        return aside.status;
    // The old bus is marked under its lock, so a program between two calls
    // sees either the old bus whole or the mark.
    const int old = open(path_.c_str(), OpenFlags);
    Status status;
    if (old >= 0) {
        if (const int error = LockWithin(old, LockWaitMs); error == EWOULDBLOCK)
            status = Busy(path_);
        else if (error == 0)
            Retire(old);
    }
    // rename replaces a link itself, never the file it points to.
    if (status.ok() && ReplaceName(aside.value.c_str(), path_.c_str()) != 0)
        status = Unavailable("cannot be replaced: " + ErrorText(errno));
    if (!status.ok())
        unlink(aside.value.c_str());
    if (old >= 0)
        close(old);
    return status.ok() ? OpenFile(false) : status;
}

Status Bus::InitInPlace(std::string_view scenario)
{
    auto image = std::make_unique<BusImage>();
    if (Status filled = FillScenario(*image, scenario); !filled.ok())
        return filled;
    int fd = open(path_.c_str(), OpenFlags);
    if (fd < 0 && errno == ENOENT) {
        if (Status made = CreateFile(); !made.ok())
            return made;
        fd = open(path_.c_str(), OpenFlags);
    }
    if (fd < 0)
        return OpenProblem(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Unavailable("is not a regular file");
    }
    // Readers copy the bus under the same lock, so they see it old or new, whole.
    Status status;
    if (const int error = LockWithin(fd, LockWaitMs); error == EWOULDBLOCK)
        status = Busy(path_);
    else if (error != 0)
        status = Unavailable("cannot be locked: " + ErrorText(error));
    else {
        const bool written = pwrite(fd, image.get(), sizeof(BusImage), 0) ==
                                 static_cast<ssize_t>(sizeof(BusImage)) &&
                             (info.st_size == ImageSize || ftruncate(fd, ImageSize) == 0);
        if (!written)
            status = Unavailable("cannot be rewritten: " + ErrorText(errno));
        DropLock(fd);
    }
    close(fd);
    return status.ok() ? OpenFile(false) : status;
}

Status Bus::Lock()
{
    const int error = LockWithin(fd_, LockWaitMs);
    if (error == 0)
        return {};
    if (error == EWOULDBLOCK)
        return Busy(path_);
    return Unavailable("cannot be locked: " + ErrorText(error));
}

// Makes the change word odd for as long as we hold the lock, so readers
// without the lock take the locked way and wait for us. A holder that died
// left it odd already, and it stays so until we let go.
void Bus::MarkHeld()
{
    held_ = true;
    changed_ = false;
    Guarded(
        image_, sizeof(BusImage),
        [](void* context) {
            auto& bus = *static_cast<Bus*>(context);
            auto change = Live(bus.image_->live.change);
            bus.heldFrom_ = change.load(std::memory_order_relaxed);
            change.store(bus.heldFrom_ | 1, std::memory_order_relaxed);
            // Whatever we write from now on is seen after the odd word.
            std::atomic_thread_fence(std::memory_order_release);
        },
        this);
}

// A bus we changed gets a new even change word; one we only read gets its
// old one back, so that reading leaves the file as it was.
void Bus::Unlock()
{
    if (held_ && image_ != nullptr) {
        Guarded(
            image_, sizeof(BusImage),
            [](void* context) {
                const auto& bus = *static_cast<const Bus*>(context);
                auto change = Live(bus.image_->live.change);
                const bool kept = !bus.changed_ && (bus.heldFrom_ & 1) == 0;
                change.store(kept ? bus.heldFrom_
                                  : (change.load(std::memory_order_relaxed) | 1) + 1,
                             std::memory_order_release);
            },
            this);
    }
    held_ = false;
    DropLock(fd_);
}

std::string Bus::ShapeProblem(off_t size) const
{
    BusHeader header{};
    if (size < static_cast<off_t>(sizeof header))
        return "is not a simulated RLB bus (only " + std::to_string(size) + " bytes)";
    const ssize_t got = pread(fd_, &header, sizeof header, 0);
    if (got < 0)
        return "cannot be read: " + ErrorText(errno);
    if (got != static_cast<ssize_t>(sizeof header))
        return CutShort;
    const std::string problem = HeaderProblem(header);
    return problem.empty() ? SizeProblem(size) : problem;
}

// Takes the lock and copies the bus into work_, checked; holds the lock on
// success. Everything a call decides is read from the copy, so a program
// that writes the file without the lock cannot change what was checked.
Status Bus::Snapshot(size_t extent)
{
    // A system call costs more than the rest of a call together, so the file
    // itself is looked at only once in a while: every call of a program that
    // polls (ten a second), now and then in a busy loop. The lock and the
    // guarded copy keep every call sound in between.
    if (const int64_t now = NowUs(); now - checkedUs_ >= FileCheckUs) {
        struct stat info {};
        if (fstat(fd_, &info) != 0)
            return Unavailable("cannot be read: " + ErrorText(errno));
        // Removed: the program should not go on with a bus no one else can reach.
        if (info.st_nlink == 0)
            return Unavailable("is missing (`rlbsim init` makes a new one)");
        if (info.st_size != ImageSize)
            return Unavailable(ShapeProblem(info.st_size));
        checkedUs_ = now;
    }
    if (Status locked = Lock(); !locked.ok())
        return locked;
    Status status = MapFile();
    if (status.ok() && !GuardedCopy(work_.get(), image_, extent))
        status = Unavailable(CutShort);
    if (status.ok()) {
        if (const std::string problem = HeaderProblem(work_->header); !problem.empty())
            status = Unavailable(problem);
        else if (work_->header.retired != 0)
            status = Unavailable("was replaced by a new bus");
        else if (const std::string damage = FindDamage(*work_); !damage.empty())
            status = Unavailable("is corrupt (" + damage + ")");
    }
    sound_ = status.ok();
    if (status.ok()) {
        soundUs_ = NowUs();
        MarkHeld();
    } else {
        Unlock();
    }
    return status;
}

// The file we hold may have been removed, replaced or damaged since the last
// call; then the name is looked up again, once.
Status Bus::Attach(size_t extent)
{
    Status status = Snapshot(extent);
    if (status.ok() || status.code == ErrBusBusy)
        return status;
    if (Status reopened = OpenFile(false); !reopened.ok())
        return reopened;
    return Snapshot(extent);
}

Status Bus::MapFile()
{
    if (image_ != nullptr)
        return {};
    void* mapped = mmap(nullptr, sizeof(BusImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED)
        return Unavailable("cannot be mapped: " + ErrorText(errno));
    image_ = static_cast<BusImage*>(mapped);
    return {};
}

Status Bus::Locked(const std::function<Status(BusImage&)>& body, size_t extent)
{
    if (!IsOpen())
        return {ErrBusUnavailable, "No bus file is open"};
    if (Status attached = Attach(extent); !attached.ok())
        return attached;
    call_.reset();
    Status status = body(*work_);
    // Only what changed is written back, and only then is the change word moved on.
    struct Publish {
        char* to;
        const char* from;
        bool changed;
    } publish{reinterpret_cast<char*>(image_) + BusStateStart,
              reinterpret_cast<const char*>(work_.get()) + BusStateStart, false};
    bool published = Guarded(
        image_, sizeof(BusImage),
        [](void* context) {
            auto& p = *static_cast<Publish*>(context);
            constexpr size_t size = BusHeadSize - BusStateStart;
            if (std::memcmp(p.to, p.from, size) != 0) {
                std::memcpy(p.to, p.from, size);
                p.changed = true;
            }
        },
        &publish);
    changed_ = changed_ || publish.changed;
    if (published && call_)
        published = LogCall(image_, *call_);
    Unlock();
    if (!published)
        return Unavailable(CutShort);
    return status;
}

bool Bus::QuickInput(int32_t address, int32_t& inputs)
{
    const int64_t now = NowUs();
    if (image_ == nullptr || !sound_ || now - soundUs_ >= WholeLookUs)
        return false;
    if (now - checkedUs_ >= QuickLookUs) {
        // One fstat, without the lock: a file removed or renamed over has no
        // links left, one cut short or grown has another size.
        struct stat info {};
        if (fstat(fd_, &info) != 0 || info.st_nlink == 0 || info.st_size != ImageSize)
            return false;
        checkedUs_ = now;
    }
    QuickRead read{
        image_,
        address,
        0,
        false,
        {now / 1000, static_cast<int32_t>(Function::K7GetInput), {address, 0}, Ok, 0, 0}};
    if (!Guarded(image_, sizeof(BusImage), ReadAndLog, &read) || !read.answered)
        return false;
    inputs = read.inputs;
    return true;
}

Status Bus::Hold(const std::function<void()>& meanwhile)
{
    if (!IsOpen())
        return {ErrBusUnavailable, "No bus file is open"};
    if (Status attached = Attach(BusHeadSize); !attached.ok())
        return attached;
    meanwhile();
    Unlock();
    return {};
}

} // namespace rlbsim
