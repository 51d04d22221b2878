// bench_floor [--changing] [--echo]: the floor window on its own. On its
// first tick it prints the monotonic clock in milliseconds, the clock the
// simulated bus stamps its call log with, so a start can be timed against the
// panel's. With --echo, every tick also makes a bare round trip to a child
// process that only echoes, with frames the size of K7GetInput's on the
// driver host's wire (17 bytes each way): the floor for a panel whose driver
// runs in a host process.
#include <QApplication>
#include <QStringList>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "EchoPeer.h"
#include "FloorWindow.h"

int main(int argc, char* argv[])
{
    // The peer is forked before the toolkit starts any thread.
    std::unique_ptr<bench::EchoPeer> peer;
    const std::array<uint8_t, 17> frame{};
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--echo") == 0)
            peer = std::make_unique<bench::EchoPeer>(false, frame, frame);

    QApplication app(argc, argv);
    const bool changing = QCoreApplication::arguments().contains(QStringLiteral("--changing"));
    FloorWindow window(changing);
    QObject::connect(&window, &FloorWindow::FirstTick, [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("first tick %lld\n",
                    static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        std::fflush(stdout);
    });
    if (peer) {
        QObject::connect(&window.Timer(), &QTimer::timeout, [&peer] {
            if (!peer->RoundTrip())
                QCoreApplication::exit(1);
        });
    }
    window.show();
    return QApplication::exec();
}
