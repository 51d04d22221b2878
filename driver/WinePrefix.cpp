#include "WinePrefix.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildEnvironment.h"
#include "PeHeader.h"

namespace wine {

namespace {

constexpr char DebianLoaders[] = "/usr/lib/wine/";
constexpr char ReadyMark[] = "/.k7sample-ready";

bool Executable(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string OnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        const std::string dir = rest.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/' && Executable(dir + "/" + name))
            return dir + "/" + name;
        start = end + 1;
    }
    return {};
}

// Folders up to and including `path`, private to the user where they are made.
bool MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// Whether the loader runs at all: a kernel without 32-bit support refuses
// the 32-bit loader with "Exec format error".
bool Runs(const std::string& loader)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(loader.c_str(), loader.c_str(), "--version", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `loader args...` in `prefix`, quietly, within `limit`; empty when it
// ended well, else what happened.
std::string RunWine(const std::string& loader, const std::string& prefix,
                    const std::vector<std::string>& args, const StepNotice& notice,
                    std::chrono::seconds limit)
{
    std::vector<std::string> words{loader};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = ChangedEnvironment(Environment(prefix));
    std::vector<char*> argv = ExecPointers(words);
    std::vector<char*> envp = ExecPointers(env);
    const std::string what = args.front();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(loader.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return what + " could not be started: " + std::strerror(errno);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        if (notice.waiting)
            notice.waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return what + " did not finish within " + std::to_string(limit.count()) + " s";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return what + " failed (" +
           (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status))) +
           ")";
}

} // namespace

std::string PrefixPath()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/k7sample/wine";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/k7sample/wine";
}

Loader FindLoader(uint16_t machine)
{
    const bool debian = Executable(std::string(DebianLoaders) + "wine64") ||
                        Executable(std::string(DebianLoaders) + "wine");
    if (machine == pe::MachineI386) {
        // Debian keeps the 32-bit loader apart, in wine32; without it a
        // `wine` on PATH would start and then fail on the library.
        if (debian && !Executable(std::string(DebianLoaders) + "wine"))
            return {{},
                    "needs the 32-bit part of wine, which is not installed; install it as "
                    "root with: dpkg --add-architecture i386 && apt-get update && "
                    "apt-get install wine32"};
        std::string found = OnPath("wine");
        if (found.empty() && debian)
            found = std::string(DebianLoaders) + "wine";
        if (found.empty())
            return {{},
                    "needs wine (with its 32-bit part), which is not installed; on Debian "
                    "install it as root with: dpkg --add-architecture i386 && apt-get "
                    "update && apt-get install wine32"};
        if (debian && !Runs(std::string(DebianLoaders) + "wine"))
            return {{},
                    "needs wine's 32-bit loader " + std::string(DebianLoaders) +
                        "wine, which cannot run here: this machine's kernel runs no 32-bit "
                        "programs (IA-32 emulation is off)"};
        return {found, {}};
    }
    std::string found = OnPath("wine64");
    if (found.empty() && Executable(std::string(DebianLoaders) + "wine64"))
        found = std::string(DebianLoaders) + "wine64";
    if (found.empty())
        found = OnPath("wine");
    if (found.empty())
        return {{},
                "needs wine, which is not installed; on Debian install it as root with: "
                "apt-get install wine64"};
    return {found, {}};
}

std::vector<std::string> Environment(const std::string& prefix)
{
    // mscoree and mshtml off: a new prefix would otherwise offer to download
    // the .NET and HTML runtimes in dialogs no one asked for. No display:
    // the host shows nothing, and wine's configuration window stays away.
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY",
            "WAYLAND_DISPLAY"};
}

bool PrefixReady(const std::string& prefix)
{
    return access((prefix + ReadyMark).c_str(), F_OK) == 0;
}

std::string PreparePrefix(const std::string& loader, const std::string& prefix,
                          const StepNotice& notice, std::chrono::seconds limit)
{
    if (PrefixReady(prefix))
        return {};
    const std::string parent = prefix.substr(0, prefix.rfind('/'));
    if (!MakeFolders(parent))
        return "the wine prefix " + prefix + " cannot be made: " + std::strerror(errno);
    // Two programs starting at once make the prefix once.
    const std::string lockName = prefix + ".lock";
    const int lock = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    std::string why;
    if (!PrefixReady(prefix)) {
        if (notice.begin)
            notice.begin("Preparing wine for the Windows driver library (first use only, about "
                         "half a minute; the wine prefix is " +
                         prefix + ")");
        why = RunWine(loader, prefix, {"wineboot", "--init"}, notice, limit);
        // Wine's own stand-in for Arial is a serif face, taller and wider
        // than Arial: the panel's captions, laid out for Arial, would not fit.
        // Liberation Sans has Arial's metrics.
        if (why.empty())
            why = RunWine(loader, prefix,
                          {"reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "Arial",
                           "/t", "REG_SZ", "/d", "Liberation Sans", "/f"},
                          notice, limit);
        if (!why.empty())
            why = "the wine prefix " + prefix + " could not be made: " + why;
        if (why.empty()) {
            const int mark =
                open((prefix + ReadyMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (mark >= 0)
                close(mark);
        }
        if (notice.end)
            notice.end();
    }
    if (lock >= 0)
        close(lock);
    return why;
}

std::string WindowsPath(const std::string& unixPath)
{
    // Wine's Z: drive is the machine's root in every prefix it makes.
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

namespace {

std::string Lower(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool IsPortName(const std::string& port)
{
    const std::string name = Lower(port);
    return name.size() >= 4 && name.size() <= 6 && name.compare(0, 3, "com") == 0 &&
           name[3] != '0' && name.find_first_not_of("0123456789", 3) == std::string::npos &&
           std::atoi(name.c_str() + 3) <= 256;
}

std::string MapPort(const std::string& loader, const std::string& prefix, const std::string& port,
                    const std::string& device)
{
    const std::string name = Lower(port);
    if (!IsPortName(port))
        return "\"" + port + "\" is not a serial port name (COM1 to COM256)";
    if (device.empty() || device.front() != '/')
        return "the device must be named by an absolute path, e.g. /dev/ttyUSB0";
    if (access(device.c_str(), F_OK) != 0)
        return "the device " + device + " cannot be reached: " + std::strerror(errno);
    // Wine remakes the links of the serial ports it finds whenever it starts;
    // a port named in its registry keeps the device given here. The link is
    // written after, since this very run may have started wine and remade it.
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::string why = RunWine(loader, prefix,
                                  {"reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", upper, "/t",
                                   "REG_SZ", "/d", device, "/f"},
                                  {}, std::chrono::seconds(60));
        !why.empty())
        return "wine's registry could not take the port: " + why;
    const std::string folder = prefix + "/dosdevices";
    const std::string link = folder + "/" + name;
    const std::string fresh = link + ".new";
    unlink(fresh.c_str());
    if (symlink(device.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
        const int error = errno;
        unlink(fresh.c_str());
        return "the port link " + link + " cannot be written: " + std::strerror(error);
    }
    return {};
}

} // namespace wine
