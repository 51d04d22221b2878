/*
 * Parses VCD text in one forward pass over its whitespace-separated words. ReadVcdFile loads the
 * bytes for ReadVcd, which makes a fresh Reader for each parse. A word's first character tells a
 * section, a time stamp or a value change, and changes are filed under the latest stamp. Stamps
 * are scaled as they are read and changes are matched to the wires known by then, so the timescale
 * and the declarations must come first. Failed spans are settled after the last word.
 */
#include "VcdReader.h"

#include "Timescale.h"

#include <QFile>

#include <charconv>
#include <climits>
#include <map>
#include <sstream>

namespace k7rec {

// Scope is not compared, so among traces of one name the first declared wins. The pointer goes
// into traces and is good only until that vector changes.
const Trace* Recording::Find(const std::string& name) const
{
    for (const Trace& t : traces)
        if (t.name == name)
            return &t;
    return nullptr;
}

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : in_(text) {}

    std::optional<Recording> Read(std::string* error)
    {
        std::string word;
        bool started = false;
        int64_t now = 0;
        while (in_ >> word) {
            if (word[0] == '$') {
                if (!Section(word, now, error))
                    return std::nullopt;
            } else if (word[0] == '#') {
                int64_t ticks = 0;
                auto [end, ec] = std::from_chars(word.data() + 1, word.data() + word.size(), ticks);
                // The number must fill the whole word. Dividing the limit instead of multiplying
                // the ticks keeps the check itself from overflowing: with a timescale of 1000,
                // "#250" becomes 250000 ns, while "#12x" is refused because the parse stops at the
                // x.
                if (ec != std::errc() || end != word.data() + word.size() || ticks < 0 ||
                    ticks > INT64_MAX / rec_.timescaleNs) {
                    if (error)
                        *error = "\"" + word + "\" is not a time stamp";
                    return std::nullopt;
                }
                now = ticks * rec_.timescaleNs;
                if (!started)
                    rec_.startNs = now;
                started = true;
                rec_.endNs = now;
            } else if (word[0] == 'b' || word[0] == 'B') {
                std::string id;
                in_ >> id;
                uint32_t value = 0;
                // Bits come highest first: "b101" gives 1, then 2, then 5. Any character but 1, x
                // and z included, counts as 0.
                for (char c : word.substr(1))
                    value = (value << 1) | (c == '1' ? 1u : 0u);
                Change(id, now, value);
            } else {
                Change(word.substr(1), now, word[0] == '1' ? 1u : 0u);
            }
        }
        // A recording that stops while failed gets its last span closed at the last stamp. This
        // goes before SpansFromWire, which adds nothing once a span exists.
        if (failedFrom_ >= 0)
            rec_.failedSpans.push_back({failedFrom_, rec_.endNs});
        SpansFromWire();
        if (rec_.traces.empty()) {
            if (error)
                *error = "no wires declared: not a VCD recording";
            return std::nullopt;
        }
        return rec_;
    }

private:
    // Everything up to $end, as one text.
    std::string Body()
    {
        std::string body, word;
        // Words are rejoined with single spaces, so a comment broken over two lines still equals
        // "lost poll" in Comment.
        while (in_ >> word && word != "$end")
            body += (body.empty() ? "" : " ") + word;
        return body;
    }

    bool Section(const std::string& word, int64_t now, std::string* error)
    {
        // Taking a body here would swallow the changes inside a dump block, so the block's own
        // $end arrives later as a section word.
        if (word == "$dumpvars" || word == "$end" || word == "$dumpall" || word == "$dumpon" ||
            word == "$dumpoff")
            return true; // their values are read as changes
        std::string body = Body();
        std::istringstream parts(body);
        if (word == "$timescale") {
            auto scale = Timescale::Parse(body);
            if (!scale) {
                if (error)
                    *error = "a timescale of \"" + body + "\" is not 1, 10 or 100 of s, ms, us, ns";
                return false;
            }
            rec_.timescaleNs = scale->ns;
        } else if (word == "$scope") {
            std::string kind;
            parts >> kind >> scope_;
        } else if (word == "$var") {
            std::string type, id, name;
            int width = 1;
            parts >> type >> width >> id >> name;
            ids_[id] = rec_.traces.size();
            rec_.traces.push_back({scope_, name, width, {}});
        } else if (word == "$comment") {
            Comment(body, now);
        }
        return true;
    }

    // failedFrom_ is -1 outside a failed span, so a second "failed:" keeps the first start and an
    // end without a start is ignored.
    void Comment(const std::string& body, int64_t now)
    {
        if (body.starts_with("failed state ended") && failedFrom_ >= 0) {
            rec_.failedSpans.push_back({failedFrom_, now});
            failedFrom_ = -1;
        } else if (body.starts_with("failed:") && failedFrom_ < 0) {
            failedFrom_ = now;
        } else if (body == "restart") {
            rec_.restarts.push_back(now);
        } else if (body == "lost poll") {
            rec_.lostPolls.push_back(now);
        }
    }

    // A plain VCD carries the failed state as a wire of its own.
    void SpansFromWire()
    {
        const Trace* failed = rec_.Find("failed");
        if (!failed || !rec_.failedSpans.empty())
            return;
        int64_t from = -1;
        // Changes of (0, 0), (5000, 1), (9000, 0) give one span from 5000 to 9000.
        for (const auto& [when, value] : failed->changes) {
            if (value && from < 0)
                from = when;
            if (!value && from >= 0) {
                rec_.failedSpans.push_back({from, when});
                from = -1;
            }
        }
        if (from >= 0)
            rec_.failedSpans.push_back({from, rec_.endNs});
    }

    void Change(const std::string& id, int64_t now, uint32_t value)
    {
        auto it = ids_.find(id);
        if (it == ids_.end())
            return;
        auto& changes = rec_.traces[it->second].changes;
        // Within one stamp the last value wins; at a later stamp a repeated value adds no entry.
        if (!changes.empty() && changes.back().first == now)
            changes.back().second = value;
        else if (changes.empty() || changes.back().second != value)
            changes.push_back({now, value});
    }

    std::istringstream in_;
    Recording rec_;
    std::map<std::string, size_t> ids_;
    std::string scope_;
    int64_t failedFrom_ = -1;
};

} // namespace

// error may be null; it is written only when the result is empty.
std::optional<Recording> ReadVcd(const std::string& text, std::string* error)
{
    return Reader(text).Read(error);
}

std::optional<Recording> ReadVcdFile(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read " + path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    return ReadVcd(bytes.toStdString(), error);
}

} // namespace k7rec
