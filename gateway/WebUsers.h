// Who may use the web panel: the users file, one `name:role:hash` a line, the
// hash made by crypt(3) (k7gateway --hash-password), and the check of a
// password against it.
#pragma once

#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace gateway {

enum class WebRole { Viewer, Operator };

const char* RoleWord(WebRole role);

struct WebUser {
    std::string name;
    WebRole role = WebRole::Viewer;
    std::string hash;
};

// The users file at path, private to its owner since it holds the hashes;
// false with an error naming the file, and the line where one is wrong.
bool LoadUsers(const QString& path, std::vector<WebUser>& users, QString& error);

// The user of this name, or nothing.
const WebUser* FindUser(const std::vector<WebUser>& users, const std::string& name);

// A new yescrypt hash of the password with a random salt; empty on failure.
std::string HashPassword(const std::string& password);

// Whether the password is the one the hash was made from. Costs as long
// without a user as with one, so that the time does not tell which names exist.
bool PasswordMatches(const std::string& password, const WebUser* user);

// --hash-password: the password twice from standard input (not echoed on a
// terminal), its hash on standard output; the exit status.
int HashPasswordCommand();

} // namespace gateway
