// The bus file itself: creating, opening, locking, checking and mapping it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include "PosixOnWindows.h"
#else
#include <sys/file.h>
#include <sys/mman.h>
#endif

#include "Bus.h"
#include "BusState.h"

namespace rlbsim {

namespace {

// Signed like st_size, so the size checks below compare two values of the same signedness.
constexpr auto ImageSize = static_cast<off_t>(sizeof(BusImage));

std::string SystemError() { return std::strerror(errno); }

// The text before the last slash: "bus" gives ".", "/bus" gives "/", and "/tmp/a.bus" gives
// "/tmp".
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

// write may take fewer bytes than it was given, so the loop moves on by what was taken until
// nothing is left.
bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        // A signal came before any byte was written; the same piece is tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could turn forever without getting on.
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
    // The magic number comes first: in a foreign file the version and size fields mean nothing.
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

// To be called only when the size is known to differ from ImageSize; an equal size would be
// reported as wrong.
std::string SizeProblem(off_t size)
{
    if (size < ImageSize)
        return "is truncated (" + std::to_string(size) + " of " + std::to_string(ImageSize) +
               " bytes)";
    return "has the wrong size (" + std::to_string(size) + " bytes, expected " +
           std::to_string(ImageSize) + ")";
}

} // namespace

std::string Bus::DefaultPath()
{
    // A variable that is set but empty counts as unset, here and for the runtime folder below.
    if (const char* chosen = std::getenv("RLBSIM_BUS"); chosen != nullptr && *chosen != '\0')
        return chosen;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/rlbsim-bus";
    // /tmp is shared by all users, so the user id keeps their default buses apart.
    return "/tmp/rlbsim-" + std::to_string(getuid()) + ".bus";
}

const std::vector<std::string>& Bus::Scenarios() { return ScenarioNames(); }

Bus::~Bus() { Close(); }

// Leaves the object as if never opened, so it can be called again without harm. It clears path_ as
// well, which callers that still need the name must save first.
void Bus::Close()
{
    if (image_ != nullptr)
        munmap(image_, sizeof(BusImage));
    if (fd_ >= 0)
        close(fd_);
    image_ = nullptr;
    fd_ = -1;
    path_.clear();
}

// path_ stays set when a later step fails, so Init can still make or rewrite the file at that
// name.
Status Bus::Open(const std::string& path)
{
    Close();
    path_ = path;
    Status status = OpenFile(true);
    if (!status.ok())
        return status;
    status = Lock();
    if (!status.ok())
        return status;
    status = CheckFile();
    Unlock();
    return status;
}

Status Bus::Unavailable(const std::string& why) const
{
    return {ErrBusUnavailable, "Bus file " + path_ + " " + why};
}

Status Bus::OpenFile(bool create)
{
    // The descriptor is closed on exec, so a program started from here does not inherit it
    // together with its lock.
    int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (Status made = CreateFile("default"); !made.ok())
            return made;
        // CreateFile also succeeds when another process made the file first; this second open then
        // gets that process's file.
        fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno != ENOENT)
            return Unavailable("cannot be opened: " + SystemError());
        if (!IsDirectory(DirectoryOf(path_)))
            return Unavailable("cannot be made: the folder " + DirectoryOf(path_) +
                               " does not exist");
        return Unavailable("is missing (`rlbsim init` makes a new one)");
    }
    struct stat info {};
    // Asked of the open descriptor, not of the name, so the device and inode kept below belong to
    // the very file that was opened.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Unavailable("is not a regular file");
    }
    // The old file is let go only now that the new one is open and known to be regular. Close
    // clears path_, hence the copy.
    const std::string path = path_;
    Close();
    path_ = path;
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return {};
}

// Written aside and linked into place, so no one ever opens a half-made bus
// and an existing file is never replaced.
Status Bus::CreateFile(std::string_view scenario)
{
    // Filled before anything touches the disk, so a scenario that cannot be filled leaves no
    // temporary file behind.
    auto image = std::make_unique<BusImage>();
    if (Status filled = FillScenario(*image, scenario); !filled.ok())
        return filled;
    // Made beside the target because a hard link cannot cross file systems.
    std::string temporary = path_ + ".new-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        if (errno == ENOENT)
            return Unavailable("cannot be made: the folder " + DirectoryOf(path_) +
                               " does not exist");
        return Unavailable("cannot be made: " + SystemError());
    }
    const bool written = WriteAll(fd, image.get(), sizeof(BusImage));
    close(fd);
    // EEXIST is a success: someone else put a bus there in the meantime, and that one is used.
    const bool linked = written && (link(temporary.c_str(), path_.c_str()) == 0 || errno == EEXIST);
    // Taken before unlink, which may change errno.
    const std::string why = SystemError();
    unlink(temporary.c_str());
    return linked ? Status{} : Unavailable("cannot be made: " + why);
}

// Follows the name: someone may have removed the file or put a new one there.
Status Bus::FollowPath()
{
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0)
        return errno == ENOENT ? Unavailable("is missing (`rlbsim init` makes a new one)")
                               : Unavailable("cannot be reached: " + SystemError());
    // Device and inode together identify a file, so an unchanged pair means the descriptor and
    // mapping still belong to the name.
    if (info.st_dev == device_ && info.st_ino == inode_)
        return {};
    // Does not create: if the name vanishes after the stat above, that is reported instead of a
    // fresh bus appearing in the middle of a call.
    return OpenFile(false);
}

// Waits as long as another process holds the lock; a wait broken by a signal starts again.
Status Bus::Lock()
{
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR)
            return Unavailable("cannot be locked: " + SystemError());
    }
    return {};
}

void Bus::Unlock() { flock(fd_, LOCK_UN); }

// Reading past the end of a mapped file kills the process, so the size is
// checked on every call before the mapping is touched.
Status Bus::CheckFile()
{
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        return Unavailable("cannot be read: " + SystemError());
    if (info.st_size != ImageSize) {
        // The header is read with pread, not through the mapping, to find the most telling reason:
        // a foreign file or another version is named before a mere wrong size.
        BusHeader header{};
        if (info.st_size < static_cast<off_t>(sizeof header))
            return Unavailable("is not a simulated RLB bus (only " + std::to_string(info.st_size) +
                               " bytes)");
        if (pread(fd_, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
            return Unavailable("cannot be read: " + SystemError());
        const std::string problem = HeaderProblem(header);
        return Unavailable(problem.empty() ? SizeProblem(info.st_size) : problem);
    }
    if (Status mapped = MapFile(); !mapped.ok())
        return mapped;
    if (const std::string problem = HeaderProblem(image_->header); !problem.empty())
        return Unavailable(problem);
    // Runs under the lock, so it does not see another locked call's half-done change.
    if (const std::string damage = FindDamage(*image_); !damage.empty())
        return Unavailable("is corrupt (" + damage + ")");
    return {};
}

Status Bus::MapFile()
{
    // One mapping serves many calls; OpenFile drops it through Close when the name leads to
    // another file.
    if (image_ != nullptr)
        return {};
    // Shared, so that what one process writes is seen by the others that map the file.
    void* mapped = mmap(nullptr, sizeof(BusImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED)
        return Unavailable("cannot be mapped: " + SystemError());
    image_ = static_cast<BusImage*>(mapped);
    return {};
}

// Runs `body` with the lock held on a checked image. The reference is good only inside the call,
// and changes made before `body` returns an error stay in the file.
Status Bus::Locked(const std::function<Status(BusImage&)>& body)
{
    if (!IsOpen())
        return {ErrBusUnavailable, "No bus file is open"};
    Status status = FollowPath();
    if (status.ok())
        status = Lock();
    if (!status.ok())
        return status;
    status = CheckFile();
    if (status.ok())
        status = body(*image_);
    Unlock();
    return status;
}

// Needs an earlier Open to have set the name, though that Open may have failed.
Status Bus::Init(std::string_view scenario)
{
    auto fresh = std::make_unique<BusImage>();
    if (Status filled = FillScenario(*fresh, scenario); !filled.ok())
        return filled;
    if (path_.empty())
        return {ErrBusUnavailable, "No bus file is open"};
    // Nothing to lock yet: CreateFile puts a complete file in place, and it only needs opening.
    if (struct stat info {}; stat(path_.c_str(), &info) != 0 && errno == ENOENT) {
        Status made = CreateFile(scenario);
        return made.ok() ? OpenFile(false) : made;
    }
    Status status = FollowPath();
    if (status.ok())
        status = Lock();
    if (!status.ok())
        return status;
    // CheckFile is left out on purpose, since a damaged file must be rewritable. Setting the size
    // first makes a short file long enough for the mapping and cuts a long one.
    if (ftruncate(fd_, ImageSize) != 0)
        status = Unavailable("cannot be rewritten: " + SystemError());
    else
        status = MapFile();
    // Overwritten in place, so the inode stays and processes that have the bus open see the new
    // content.
    if (status.ok())
        *image_ = *fresh;
    Unlock();
    return status;
}

} // namespace rlbsim
