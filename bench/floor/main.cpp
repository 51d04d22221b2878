// k7floor [--changing]: the floor window on its own. On its first tick it
// prints the monotonic clock in milliseconds, the clock the simulated bus
// stamps its call log with, so a start can be timed against the panel's.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <ctime>

#include "FloorWindow.h"

int main(int argc, char* argv[])
{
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
    window.show();
    return QApplication::exec();
}
