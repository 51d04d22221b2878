/*
 * Turns looks into text through a Format and carries that text to standard output, one file or a
 * run of numbered ones. The first Write opens the output, so a recording without looks makes no
 * file. Text gathers in pending_ and leaves only through Flush, which Write calls when the
 * interval is over and EndFile calls before closing. error_ is the lasting failure state: once
 * Fail has set it, Write and Flush refuse.
 */
#include "Recorder.h"

#include <cstdio>

namespace k7rec {

Recorder::Recorder(FormatKind kind, CaptureInfo info, OutputOptions options, Clock clock)
    : kind_(kind), info_(std::move(info)), options_(std::move(options)), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] { return std::chrono::steady_clock::now(); };
    lastFlush_ = clock_();
}

Recorder::~Recorder()
{
    Close();
}

std::string Recorder::NumberedPath(const std::string& path, int n)
{
    char number[16];
    std::snprintf(number, sizeof number, ".%04d", n);
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // Only a dot inside the last part of the path, and not at its start, begins an ending: a.b/cap
    // gives a.b/cap.0002 and .cap gives .cap.0002. Without a slash, npos + 1 wraps to 0, which is
    // what catches .cap.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

bool Recorder::OpenNext()
{
    bool toStdout = options_.path == "-";
    std::string path =
        Rotating() ? NumberedPath(options_.path, int(files_.size()) + 1) : options_.path;
    // Unbuffered: the recorder keeps its own text until a flush, so that a
    // failed write leaves nothing half-written behind that cannot be cut back.
    bool opened = false;
    if (toStdout) {
        opened = file_.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered,
                            QFileDevice::DontCloseHandle);
    } else {
        file_.setFileName(QString::fromStdString(path));
        opened = file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    if (!opened)
        return Fail("cannot open " + path + ": " + file_.errorString().toStdString());
    files_.push_back(path);
    fileBytes_ = 0;
    goodSize_ = 0;
    return true;
}

bool Recorder::Write(const Sample& sample)
{
    if (Failed() || closed_)
        return false;
    std::string text;
    if (!started_) {
        if (!OpenNext())
            return false;
        format_ = MakeFormat(kind_, info_);
        text = format_->Begin(sample);
        started_ = true;
        fileStartNs_ = sample.timeNs;
    } else if (Rotating() &&
               ((options_.rotateBytes > 0 && fileBytes_ >= options_.rotateBytes) ||
                (options_.rotateNs > 0 && sample.timeNs - fileStartNs_ >= options_.rotateNs))) {
        // lastNs_ still holds the look before, so the old file ends at its own last look, while
        // this look opens the new file as a whole state through Begin.
        if (!EndFile() || !OpenNext())
            return false;
        text = format_->Begin(sample);
        fileStartNs_ = sample.timeNs;
    } else {
        text = format_->Add(sample);
    }
    lastNs_ = sample.timeNs;
    pending_ += text;
    fileBytes_ += text.size();
    if (clock_() - lastFlush_ >= options_.flushEvery)
        return Flush();
    return true;
}

bool Recorder::Flush()
{
    if (Failed())
        return false;
    lastFlush_ = clock_();
    if (pending_.empty() || !file_.isOpen())
        return true;
    qint64 written = file_.write(pending_.data(), qint64(pending_.size()));
    if (written != qint64(pending_.size()) || !file_.flush())
        return Fail("cannot write " + files_.back() + ": " + file_.errorString().toStdString());
    // Fail cuts the file back to this size, so it grows only after both the write and the flush
    // have worked.
    goodSize_ += written;
    pending_.clear();
    return true;
}

bool Recorder::EndFile()
{
    pending_ += format_->End(lastNs_);
    bool ok = Flush();
    file_.close();
    return ok;
}

bool Recorder::Close()
{
    if (closed_)
        return !Failed();
    closed_ = true;
    // started_ is set only once a file is open and format_ exists, and EndFile needs both.
    if (!started_ || Failed())
        return !Failed();
    return EndFile();
}

// A half-written flush is cut back, so that the file ends where the last good
// flush ended and every viewer still reads it.
bool Recorder::Fail(const std::string& what)
{
    error_ = what;
    pending_.clear();
    if (file_.isOpen() && options_.path != "-") {
        file_.resize(goodSize_);
        file_.close();
    }
    return false;
}

} // namespace k7rec
