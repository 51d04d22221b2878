// bench_drive: the benchmark's hands on a running panel.
//   bench_drive now                       the monotonic clock in ms, as the bus log stamps it
//   bench_drive exec STAMP PROGRAM [ARG]  writes the clock to STAMP, then becomes PROGRAM
//   bench_drive change SECONDS            inputs change every poll (RLBSIM_BUS)
//   bench_drive latency COUNT             input change to pixels (RLBSIM_BUS, DISPLAY)
//   bench_drive locate                    screen points of output 1 and motor 1 (DISPLAY)
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "BusState.h"
#include "Drive.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: bench_drive now | exec STAMP PROGRAM [ARG...] | change SECONDS"
                         " | latency COUNT | locate\n");
    return 2;
}

int Exec(char** argv)
{
    std::ofstream stamp(argv[0]);
    stamp << rlbsim::NowMs() << '\n';
    stamp.close();
    if (!stamp)
        return 1;
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const char* verb = argv[1];
    if (std::strcmp(verb, "now") == 0) {
        std::printf("%lld\n", static_cast<long long>(rlbsim::NowMs()));
        return 0;
    }
    if (std::strcmp(verb, "exec") == 0)
        return argc >= 4 ? Exec(argv + 2) : Usage();
    if (std::strcmp(verb, "change") == 0 && argc == 3)
        return drive::ChangeEveryPoll(std::atof(argv[2]));
    // The other two read the screen.
    QGuiApplication app(argc, argv);
    if (std::strcmp(verb, "latency") == 0 && argc == 3)
        return drive::TimeInputToPixels(std::atoi(argv[2]));
    if (std::strcmp(verb, "locate") == 0 && argc == 2)
        return drive::LocateControls();
    return Usage();
}
