// Scripted looks at a K7 and the files they make, shared by the recorder's tests.
#pragma once

#include "Recorder.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <string>
#include <vector>

namespace scripted {

// In1 flips every `stepNs`; out2 follows it one look later; motor 1 steps
// through its four states every four looks; the K7 fails at look 5 for two looks.
inline std::vector<k7rec::Sample> Flips(int looks, int64_t stepNs)
{
    std::vector<k7rec::Sample> out;
    for (int i = 0; i < looks; ++i) {
        k7rec::Sample s;
        s.timeNs = i * stepNs;
        s.inputs = static_cast<uint8_t>((i % 2) | 0x80);
        s.outputs = static_cast<uint8_t>(i > 0 ? ((i - 1) % 2) << 1 : 0);
        s.motors = {static_cast<uint8_t>((i / 4) % 4), 0};
        s.failed = i >= 5 && i < 7;
        if (i == 5)
            s.failure = "K7GetInputs returned 3";
        s.restart = i == 7;
        s.lostPoll = i == 3;
        out.push_back(s);
    }
    return out;
}

inline k7rec::CaptureInfo Info(bool plainVcd = false)
{
    k7rec::CaptureInfo info;
    info.date = "2026-12-19 12:00:00 +0000";
    info.plainVcd = plainVcd;
    return info;
}

inline bool Record(const std::vector<k7rec::Sample>& samples, k7rec::FormatKind kind,
                   const k7rec::CaptureInfo& info, const std::string& path)
{
    k7rec::OutputOptions options;
    options.path = path;
    k7rec::Recorder recorder(kind, info, options);
    for (const auto& s : samples)
        if (!recorder.Write(s))
            return false;
    return recorder.Close();
}

inline QString ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs one of the outside tools and waits for it, up to a minute.
inline Run Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = program + " did not finish";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace scripted
