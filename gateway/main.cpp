// k7gateway: the one K7 on the bus served over Modbus TCP, for as long as it runs.
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

#include "K7Version.h"
#include "ModbusServer.h"
#include "MqttService.h"
#include "Options.h"
#include "ServedK7.h"
#include "StopSignals.h"
#include "WebService.h"
#include "WebUsers.h"

namespace {

enum ExitStatus : int {
    ExitOk = 0,
    ExitFailed = 1, // the driver, the config file or the listening socket
    ExitUsage = 2,
    ExitNoK7 = 3, // none, or several, on the bus
    ExitHeld = 5, // another program controls the K7, as k7ctl says it
};

// One line per event; journald stamps it. What it quotes is already cut
// short; this bounds what a driver's text or a path could still add.
void Log(const QString& line)
{
    constexpr qsizetype MaxChars = 1000;
    const QString shown =
        line.size() > MaxChars ? line.left(MaxChars) + QStringLiteral("...") : line;
    std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool Loopback(const QHostAddress& address)
{
    return address.isLoopback();
}

gateway::ServerSettings ServerFrom(const gateway::Options& o)
{
    gateway::ServerSettings s;
    s.address = o.listenAddress;
    s.port = o.listenPort;
    s.allow = o.allow;
    s.maxClients = o.maxClients;
    s.maxPerPeer = o.maxPerPeer;
    s.idleMs = o.idleSeconds * 1000;
    s.map.units = o.units;
    s.map.readOnly = o.readOnly;
    return s;
}

constexpr int CleanupSeconds = 15;

// Descriptors the gateway needs besides its clients: the bus, the driver and
// its host, the broker, the event loop's own, and room for a restart.
constexpr int DescriptorsKept = 32;

// The soft limit on open files raised to the hard one, and --max-clients
// kept within it, so that every client is either served or refused, never
// left waiting unaccepted.
void FitDescriptors(gateway::Options& options)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t room =
        limit.rlim_cur > rlim_t(DescriptorsKept) ? limit.rlim_cur - DescriptorsKept : 1;
    if (rlim_t(options.maxClients) <= room)
        return;
    Log(QStringLiteral(
            "warning: --max-clients %1 is more than %2 open files allow; serving at most %3")
            .arg(options.maxClients)
            .arg(limit.rlim_cur)
            .arg(room));
    options.maxClients = static_cast<int>(room);
}

// The web panel's connections within what is left after Modbus's.
void FitWebDescriptors(gateway::Options& options)
{
    struct rlimit limit {};
    if (!options.web.enabled || getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t used = rlim_t(DescriptorsKept) + rlim_t(options.maxClients);
    const rlim_t room = limit.rlim_cur > used + 1 ? limit.rlim_cur - used : 1;
    if (rlim_t(options.web.maxClients) <= room)
        return;
    Log(QStringLiteral("warning: --http-max-clients %1 is more than %2 open files allow; "
                       "serving at most %3")
            .arg(options.web.maxClients)
            .arg(limit.rlim_cur)
            .arg(room));
    options.web.maxClients = static_cast<int>(room);
}

int Serve(const gateway::Options& options, ctl::StopSignals& stop)
{
    // libk7 chooses the driver as every program does: RLB_DRIVER, else the
    // simulator beside the program, in its host or under wine as it needs.
    gateway::ServedK7 device(options.startOutputs);
    device.SetReadOnly(options.readOnly);
    QObject::connect(&device, &gateway::ServedK7::event, &Log);
    QString error;
    // A cleanup needs the serial alone; the outputs of a working plant stay as they are.
    const bool cleanup = options.mqtt.bridge.cleanup;
    if (!(cleanup ? device.Identify(error) : device.Start(error))) {
        using Refused = gateway::ServedK7::Refused;
        if (device.refused() == Refused::Driver) {
            Log(error);
            return ExitFailed;
        }
        Log(QStringLiteral("cannot serve the K7: ") + error);
        if (device.refused() == Refused::Held)
            return ExitHeld;
        return device.refused() == Refused::NoK7 ? ExitNoK7 : ExitFailed;
    }
    gateway::ModbusServer server(device, ServerFrom(options));
    QObject::connect(&server, &gateway::ModbusServer::event, &Log);
    if (options.mqtt.modbus && !cleanup) {
        if (!server.Listen(error)) {
            Log(error);
            return ExitFailed;
        }
        QStringList units;
        for (const uint8_t unit : options.units)
            units << QString::number(unit);
        Log(QStringLiteral("Modbus TCP on %1, unit%2 %3%4")
                .arg(server.Where(), units.size() > 1 ? QStringLiteral("s") : QString(),
                     units.join(QLatin1Char(',')))
                .arg(options.readOnly ? QStringLiteral(", read-only") : QString()));
        if (!Loopback(options.listenAddress))
            Log(QStringLiteral("warning: %1 is reachable from other machines, and Modbus has no "
                               "authentication: limit the clients with --allow")
                    .arg(server.Where()));
    }
    gateway::MqttService mqtt(device, options.mqtt);
    QObject::connect(&mqtt, &gateway::MqttService::event, &Log);
    if (!mqtt.Start(error)) {
        Log(error);
        return ExitFailed;
    }
    gateway::WebOptions webOptions = options.web;
    webOptions.enabled = webOptions.enabled && !cleanup;
    gateway::WebService web(device, webOptions, options.readOnly);
    QObject::connect(&web, &gateway::WebService::event, &Log);
    if (bool usage = false; !web.Start(error, usage)) {
        Log(error);
        mqtt.Finish();
        return usage ? ExitUsage : ExitFailed;
    }

    int status = ExitOk;
    QTimer cleanupBound;
    if (cleanup) {
        QObject::connect(&mqtt, &gateway::MqttService::cleanedUp, &QCoreApplication::quit);
        // A broker that never answers must not keep a one-off task running.
        cleanupBound.setSingleShot(true);
        QObject::connect(&cleanupBound, &QTimer::timeout, [&status] {
            Log(QStringLiteral("MQTT: no broker answered within %1 s; nothing removed")
                    .arg(CleanupSeconds));
            status = ExitFailed;
            QCoreApplication::quit();
        });
        cleanupBound.start(CleanupSeconds * 1000);
    }
    QSocketNotifier stopped(stop.fd(), QSocketNotifier::Read);
    QObject::connect(&stopped, &QSocketNotifier::activated, [&stop] {
        if (stop.Stopped())
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    Log(QStringLiteral("stopping"));
    web.Finish();
    mqtt.Finish();
    server.Close();
    device.Close();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ctl::StopSignals stop; // from before the driver opens until the program ends

    gateway::ConfigText config{gateway::ConfigPath(), {}};
    const bool configured = QFileInfo::exists(config.path);
    if (QString refused; configured && !gateway::LoadConfig(config.path, config, refused)) {
        Log(QStringLiteral("k7gateway: ") + refused);
        return ExitUsage;
    }
    gateway::Options options;
    const QString error = gateway::ReadOptions(configured ? &config : nullptr,
                                               QCoreApplication::arguments().mid(1), options);
    if (!error.isEmpty()) {
        Log(QStringLiteral("k7gateway: ") + error);
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(gateway::HelpText().toLocal8Bit().constData(), stdout);
        return ExitOk;
    }
    if (options.version) {
        std::puts("k7gateway " K7_VERSION);
        return ExitOk;
    }
    if (options.web.hashPassword)
        return gateway::HashPasswordCommand();
    if (const QString mqttError = gateway::CheckMqttOptions(options.mqtt, options.web.enabled);
        !mqttError.isEmpty()) {
        Log(QStringLiteral("k7gateway: ") + mqttError);
        return ExitUsage;
    }
    if (const QString webError = gateway::CheckWebOptions(options.web); !webError.isEmpty()) {
        Log(QStringLiteral("k7gateway: ") + webError);
        return ExitUsage;
    }

    Log(QStringLiteral("k7gateway %1 starting").arg(QLatin1String(K7_VERSION)));
    FitDescriptors(options);
    FitWebDescriptors(options);
    return Serve(options, stop);
}
