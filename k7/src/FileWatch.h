// Whether one file may have changed since the last look, for a poll that must
// not read the file on every turn: its folder is watched for the file being
// renamed into place, written, made or removed.
#pragma once

#include <string>

namespace k7 {

class FileWatch {
public:
    explicit FileWatch(const std::string& path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True when the file may have changed since the last call: always where
    // the folder cannot be watched, or when the watch lost track.
    bool Changed();

private:
    int fd_ = -1;
    std::string name_;
};

} // namespace k7
