/*
 * Turns a users file into a list of names, roles and hashes, and makes and checks password hashes
 * with libcrypt. Loading is all or nothing: the first wrong line empties the list and its number
 * goes into the error. Making and checking share one step, Crypt, because a crypt hash carries its
 * own method and salt and so serves as the setting for hashing again. The command reads a password
 * twice from standard input, compares the two, and prints a hash that fits the third field of a
 * users line.
 */
#include "WebUsers.h"

#include <QRegularExpression>

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "SettingsFile.h"
#include "Shown.h"

namespace gateway {

namespace {

// More than any site's list of people; a bigger file is not ours.
constexpr qint64 MaxUsersBytes = 1 << 20;
// A password longer than this is not typed by a person.
constexpr std::size_t MaxPasswordBytes = 1024;

// A user line's fields, or an error text without the file and line.
QString ReadUserLine(const QString& line, WebUser& user)
{
    // Empty parts are kept, so "anna::x" still gives three fields and fails later at its empty
    // role. A crypt hash holds no colon, so a right line never splits into more than three.
    const QStringList fields = line.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return QStringLiteral("%1 is not NAME:ROLE:HASH").arg(Shown(line));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._@-]{1,64}$"));
    if (!name.match(fields[0]).hasMatch())
        return QStringLiteral("%1 is not a name of 1 to 64 letters, digits and . _ @ -")
            .arg(Shown(fields[0]));
    if (fields[1] == QLatin1String("viewer"))
        user.role = WebRole::Viewer;
    else if (fields[1] == QLatin1String("operator"))
        user.role = WebRole::Operator;
    else
        return QStringLiteral("%1 is not viewer or operator").arg(Shown(fields[1]));
    // The whole field is checked as a setting here, so a hash that libcrypt rejects stops the load
    // instead of failing at each sign-in.
    const QByteArray hash = fields[2].toUtf8();
    // Only a hash of a method this system can check, and not the old DES one.
    if (!hash.startsWith('$') || crypt_checksalt(hash.constData()) != CRYPT_SALT_OK)
        return QStringLiteral("the hash of %1 is not one crypt(3) makes here "
                              "(make one with k7gateway --hash-password)")
            .arg(fields[0]);
    user.name = fields[0].toStdString();
    user.hash = hash.toStdString();
    return {};
}

// lineNumber is the loop's own counter, counted from 1, so on an error it is left at the wrong
// line: a bad third line returns with 3.
QString ReadUsers(const QByteArray& text, std::vector<WebUser>& users, int& lineNumber)
{
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (lineNumber = 1; lineNumber <= lines.size(); ++lineNumber) {
        QString line = lines[lineNumber - 1];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        WebUser user;
        if (QString error = ReadUserLine(trimmed, user); !error.isEmpty())
            return error;
        // A repeated name is an error because FindUser returns the first match, and the second
        // line's role and hash would be ignored without a word.
        if (FindUser(users, user.name) != nullptr)
            return QStringLiteral("%1 is named twice").arg(QString::fromStdString(user.name));
        users.push_back(user);
    }
    return {};
}

struct Crypted {
    crypt_data data{};
};

// The hash of the password with the salt and method of `setting`; empty on failure.
std::string Crypt(const std::string& password, const std::string& setting)
{
    // crypt_data takes tens of kilobytes, so it goes on the heap and not on the stack.
    auto work = std::make_unique<Crypted>();
    const char* hash = crypt_rn(password.c_str(), setting.c_str(), &work->data, sizeof work->data);
    // The result points into the work area, so it is copied before the cleansing below. libcrypt's
    // failure strings begin with '*', which the test for '$' turns into an empty result.
    std::string result = hash != nullptr && hash[0] == '$' ? std::string(hash) : std::string();
    OPENSSL_cleanse(&work->data, sizeof work->data);
    return result;
}

// One line from standard input without its end; false at its end or when too long.
bool ReadLine(std::string& line)
{
    line.clear();
    for (;;) {
        char c = 0;
        // One byte at a time, unbuffered, so nothing past the newline is taken and the next call
        // finds the second line whole.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A last line that ends without a newline still counts; an end or error with nothing read
        // does not.
        if (got <= 0)
            return !line.empty();
        if (c == '\n')
            break;
        // 1024 bytes before the newline pass; the 1025th makes the read fail.
        if (line.size() >= MaxPasswordBytes)
            return false;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Prompts on standard error, with the echo off while a terminal reads it.
bool AskPassword(const char* prompt, std::string& password)
{
    const bool terminal = isatty(STDIN_FILENO) != 0;
    struct termios saved {};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            // The change is made on a copy, so that the saved settings can be put back. TCSAFLUSH
            // also throws away what was typed before the prompt.
            struct termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    const bool read = ReadLine(password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor is still on the prompt's line.
        std::fputs("\n", stderr);
    }
    return read;
}

} // namespace

const char* RoleWord(WebRole role)
{
    return role == WebRole::Operator ? "operator" : "viewer";
}

bool LoadUsers(const QString& path, std::vector<WebUser>& users, QString& error)
{
    users.clear();
    QByteArray text;
    if (!ReadSettingsFile(path, S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH,
                          QStringLiteral("other users can read or change it; it is not used until "
                                         "only you can (chmod go-rw)"),
                          MaxUsersBytes, text, error))
        return false;
    int line = 0;
    if (const QString wrong = ReadUsers(text, users, line); !wrong.isEmpty()) {
        error = QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(wrong);
        users.clear();
        return false;
    }
    // An empty list means no sign-in at all to WebSite, so a file naming no one is an error and
    // does not turn sign-in off quietly.
    if (users.empty()) {
        error = QStringLiteral("%1: names no user").arg(path);
        return false;
    }
    return true;
}

// The pointer goes into the vector, so it holds just until the vector is changed or destroyed.
const WebUser* FindUser(const std::vector<WebUser>& users, const std::string& name)
{
    for (const WebUser& user : users)
        if (user.name == name)
            return &user;
    return nullptr;
}

std::string HashPassword(const std::string& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // A null random source: libcrypt takes the system's.
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr)
        return {};
    return Crypt(password, setting);
}

bool PasswordMatches(const std::string& password, const WebUser* user)
{
    // Made once, so that a name that is not there costs a hash as well.
    static const std::string standIn = HashPassword("k7 stand-in for a name that is not there");
    const std::string& stored = user != nullptr ? user->hash : standIn;
    const std::string hash = Crypt(password, stored);
    return user != nullptr && !hash.empty() && hash.size() == stored.size() &&
           CRYPTO_memcmp(hash.data(), stored.data(), hash.size()) == 0;
}

int HashPasswordCommand()
{
    std::string first;
    std::string second;
    if (!AskPassword("Password: ", first) || !AskPassword("Again: ", second)) {
        std::fputs("k7gateway: the password is read twice, one line each\n", stderr);
        return 2;
    }
    // Compared before the second copy is wiped; the first is still needed for the hash.
    const bool same = first == second;
    OPENSSL_cleanse(second.data(), second.size());
    if (!same || first.empty()) {
        std::fputs(first.empty() ? "k7gateway: an empty password is refused\n"
                                 : "k7gateway: the two passwords differ; nothing made\n",
                   stderr);
        OPENSSL_cleanse(first.data(), first.size());
        return 2;
    }
    const std::string hash = HashPassword(first);
    OPENSSL_cleanse(first.data(), first.size());
    if (hash.empty()) {
        std::fprintf(stderr, "k7gateway: cannot make a hash: %s\n", strerror(errno));
        return 1;
    }
    std::printf("%s\n", hash.c_str());
    return 0;
}

} // namespace gateway
