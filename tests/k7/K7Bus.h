// A fresh simulated bus for each libk7 test: its own bus file, its own runtime
// folder for the owner locks, and the simulator library as the driver. The
// back door (rlbsim::Bus) changes the bus and reads its call log.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>

#include "Bus.h"
#include "Deadline.h"
#include "k7/k7.h"

inline constexpr int32_t Serial = 417;

struct K7Bus {
    QTemporaryDir dir;
    rlbsim::Bus bus;

    bool Make(std::string_view scenario = "static")
    {
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("run")))
            return false;
        qputenv("RLBSIM_BUS", dir.filePath(QStringLiteral("bus")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toUtf8());
        qputenv("RLB_DRIVER", RLBSIM_LIBRARY);
        return bus.Open(dir.filePath(QStringLiteral("bus")).toStdString()).ok() &&
               bus.Init(scenario).ok() && bus.ClearLog().ok();
    }

    int32_t Output() { return bus.Output(Serial).value; }
    int32_t Motors() { return bus.Motors(Serial).value; }

    long Calls(rlbsim::Function function)
    {
        const auto log = bus.Log(function);
        return log.ok() ? static_cast<long>(log.value.size()) : -1;
    }
};

inline std::chrono::milliseconds Bound(int ms)
{
    return std::chrono::milliseconds(k7test::Deadline(ms));
}

// Events until one of `kind` (on `line`, when given) comes; the bound ends a
// wait for one that never comes with TimeoutError.
inline std::vector<k7::Event> EventsUntil(k7::Device& device, k7::EventKind kind, int line = 0)
{
    std::vector<k7::Event> seen;
    const auto end = std::chrono::steady_clock::now() + Bound(5000);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            end - std::chrono::steady_clock::now());
        for (k7::Event& event : device.WaitEvents(std::max(left, std::chrono::nanoseconds(0)))) {
            seen.push_back(event);
            if (event.kind == kind && (line == 0 || event.line == line))
                return seen;
        }
    }
}

inline int CountOf(const std::vector<k7::Event>& events, k7::EventKind kind, int line = 0)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const k7::Event& e) {
        return e.kind == kind && (line == 0 || e.line == line);
    }));
}
