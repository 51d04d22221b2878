// The panel's screen as the benchmark sees it: where its controls are, and
// how long an input change takes to show.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "Bus.h"
#include "Drive.h"
#include "Screen.h"

namespace {

using Clock = std::chrono::steady_clock;

QImage Grab(int x = 0, int y = 0, int width = -1, int height = -1)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, x, y, width, height).toImage();
}

void Report(const char* why)
{
    std::fprintf(stderr, "bench_drive: %s\n", why);
}

// The panel's indicators on the whole screen; the panel is the only window there.
bool ReadScreen(e2e::Indicators& found, QImage& shot)
{
    shot = Grab();
    found = e2e::readIndicators(shot, shot.rect());
    if (!found.problem.isEmpty())
        Report(qPrintable(found.problem));
    return found.problem.isEmpty();
}

// A point of the box's own colour, near its top left corner and clear of its frame.
QPoint Inside(const QImage& shot, const QRect& box, QRgb colour)
{
    for (int y = box.top() + 2; y < box.bottom(); ++y)
        for (int x = box.left() + 2; x < box.right(); ++x)
            if (shot.pixel(x, y) == colour)
                return {x, y};
    return box.center();
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

} // namespace

namespace drive {

int LocateControls()
{
    e2e::Indicators found;
    QImage shot;
    if (!ReadScreen(found, shot))
        return 1;
    const QRect output = found.outputs[0].rect;
    const e2e::Motors motors = e2e::readMotors(shot, shot.rect(), output.bottom() + 1);
    if (!motors.problem.isEmpty()) {
        Report(qPrintable(motors.problem));
        return 1;
    }
    // The top strip of the box, clear of its number.
    std::printf("output %d %d\n", output.center().x(), output.top() + 1);
    const QPoint arrow = motors.motor[0].arrow.center();
    std::printf("motor %d %d\n", arrow.x(), arrow.y());
    return 0;
}

int TimeInputToPixels(int count)
{
    rlbsim::Bus bus;
    if (const rlbsim::Status opened = bus.Open(rlbsim::Bus::DefaultPath()); !opened.ok()) {
        Report(opened.error.c_str());
        return 1;
    }
    e2e::Indicators found;
    QImage shot;
    if (count < 1 || !ReadScreen(found, shot))
        return 1;
    bool on = found.inputs[0].state == QLatin1Char('G');
    const QPoint probe = Inside(shot, found.inputs[0].rect, on ? e2e::Green : e2e::Red);

    // Changes at random moments, so that they fall evenly over the poll period.
    std::mt19937 random(15);
    std::uniform_int_distribution<int> pause(0, 99);
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        on = !on;
        const QRgb wanted = on ? e2e::Green : e2e::Red;
        const Clock::time_point written = Clock::now();
        if (const rlbsim::Status set = bus.SetInputs(Serial, on ? 1 : 0); !set.ok()) {
            Report(set.error.c_str());
            return 1;
        }
        while (Grab(probe.x(), probe.y(), 1, 1).pixel(0, 0) != wanted) {
            if (Clock::now() - written > std::chrono::seconds(5)) {
                Report("input 1 did not change colour within 5 s");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    }
    std::printf("median_ms %.1f p95_ms %.1f\n", Percentile(latencies, 0.5),
                Percentile(latencies, 0.95));
    return 0;
}

} // namespace drive
