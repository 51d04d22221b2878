// Records a short scripted scene and draws it: the sample recording and the
// picture the documentation shows. record_sample OUT.vcd OUT.png|OUT.svg
#include "Plot.h"
#include "Recorder.h"

#include <QGuiApplication>

#include <cstdio>

using namespace k7rec;

namespace {

// A part arrives on in1, which switches out1 on 20 ms later; in2 chatters
// as it settles; out4 pulses for 300 ms; motor 1 runs forward, then reverse;
// the K7 stops answering for a while and is served again.
std::vector<Sample> Scene()
{
    std::vector<Sample> out;
    Sample s;
    for (int ms = 0; ms <= 2000; ms += 5) {
        s.timeNs = int64_t(ms) * 1'000'000;
        s.restart = false;
        s.failure.clear();
        s.inputs = uint8_t((ms >= 100 && ms < 900 ? 0x01 : 0) |
                           (ms >= 400 && (ms >= 460 || ms / 10 % 2) ? 0x02 : 0) |
                           (ms >= 1500 ? 0x04 : 0) | 0x80);
        s.outputs =
            uint8_t((ms >= 120 && ms < 920 ? 0x01 : 0) | (ms >= 600 && ms < 900 ? 0x08 : 0));
        s.motors = {uint8_t(ms >= 300 && ms < 1000 ? 1 : ms >= 1050 && ms < 1400 ? 2 : 0), 0};
        bool failed = ms >= 1600 && ms < 1800;
        if (failed && !s.failed)
            s.failure = "K7GetInputs returned 3";
        s.restart = !failed && s.failed;
        s.failed = failed;
        out.push_back(s);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: record_sample OUT.vcd OUT.png|OUT.svg\n");
        return 2;
    }
    OutputOptions options;
    options.path = argv[1];
    CaptureInfo info;
    info.plainVcd = qEnvironmentVariableIsSet("K7_PLAIN_VCD");
    Recorder recorder(FormatKind::Vcd, info, options);
    for (const Sample& s : Scene())
        recorder.Write(s);
    if (!recorder.Close()) {
        std::fprintf(stderr, "record_sample: %s\n", recorder.Error().c_str());
        return 4;
    }
    std::string error;
    auto rec = ReadVcdFile(argv[1], &error);
    if (!rec || !SavePlot(*rec, {}, QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "record_sample: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
