// A recording on its way to disk: samples in, one format's text out, written
// as they come, flushed at least once a second, and cut into numbered files
// when asked. A write error ends the recording and says what failed; the
// file then holds what the last good flush put there.
#pragma once

#include "Format.h"

#include <QFile>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k7rec {

struct OutputOptions {
    std::string path = "-";   // "-" is standard output, which is never cut into files
    uint64_t rotateBytes = 0; // a new file once this many bytes are in one; 0 never
    int64_t rotateNs = 0;     // a new file once one covers this long; 0 never
    std::chrono::milliseconds flushEvery{1000};
};

class Recorder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    Recorder(FormatKind kind, CaptureInfo info, OutputOptions options, Clock clock = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool Write(const Sample& sample); // false once the recording has failed
    // Write checks the time on each look; call this at least once a second
    // when looks come further apart than that, or none come at all.
    bool Flush();
    bool Close(); // ends the file cleanly; also what a signal calls for
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::vector<std::string>& Files() const { return files_; }

    // The name of the n-th file (1, 2, ...) of a rotated recording: cap.vcd -> cap.0002.vcd.
    static std::string NumberedPath(const std::string& path, int n);

private:
    bool OpenNext();
    bool EndFile();
    bool Fail(const std::string& what);
    bool Rotating() const
    {
        return options_.path != "-" && (options_.rotateBytes > 0 || options_.rotateNs > 0);
    }

    FormatKind kind_;
    CaptureInfo info_;
    OutputOptions options_;
    Clock clock_;
    std::unique_ptr<Format> format_;
    QFile file_;
    std::string pending_;
    uint64_t fileBytes_ = 0; // in this file, flushed or not
    qint64 goodSize_ = 0;    // what the last good flush left in the file
    int64_t fileStartNs_ = 0;
    int64_t lastNs_ = 0;
    bool started_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point lastFlush_;
    std::vector<std::string> files_;
    std::string error_;
};

} // namespace k7rec
