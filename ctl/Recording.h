// k7ctl record and plot: the K7's lines over time into a file that the
// standard viewers open, and the picture of such a file.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Format.h"
#include "Plot.h"
#include "Recorder.h"
#include "Request.h"
#include "StopSignals.h"
#include "Trigger.h"

namespace ctl {

struct RecordRequest {
    std::optional<int32_t> serial;
    k7rec::FormatKind kind = k7rec::FormatKind::Vcd;
    k7rec::CaptureInfo info;
    k7rec::OutputOptions output;
    k7rec::CaptureOptions capture;
    int32_t intervalMs = 10;
};

struct PlotRequest {
    std::string input;
    QString output;
    k7rec::PlotOptions options;
};

using RecorderParsed = std::variant<RecordRequest, PlotRequest, HelpText, Outcome>;

RecorderParsed ParseRecorder(const QStringList& words);

// A time with an optional unit (ns, us, ms, s, min, h); a bare number is in
// `bareNs`. Negative only when `signedTime`.
std::optional<int64_t> ReadTime(const QString& text, int64_t bareNs, bool signedTime = false);
// Bytes with an optional k, M or G (of 1024) and an optional B.
std::optional<uint64_t> ReadSize(const QString& text);

int RunRecord(const RecordRequest& request, StopSignals& stop);
int RunPlot(const PlotRequest& request);

} // namespace ctl
