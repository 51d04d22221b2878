// A private session bus with the accessibility bus on it, as a desktop with a
// screen reader has them: programs started with its environment publish their
// accessible tree there, and a reader (or a test) reads it back.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "Desktop.h"

namespace e2e {

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;
    ~AccessibilityBus() { stop(); }

    // `display` is the X display the launcher announces the bus on. Empty on
    // success, the reason otherwise.
    QString start(const QString& display)
    {
        dieWithParent(session_);
        session_.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!session_.waitForStarted(10000))
            return QStringLiteral("dbus-daemon: ") + session_.errorString();
        QElapsedTimer clock;
        clock.start();
        while (!session_.canReadLine() && session_.state() == QProcess::Running &&
               clock.elapsed() < 10000)
            session_.waitForReadyRead(200);
        address_ = QString::fromLatin1(session_.readLine()).trimmed();
        if (address_.isEmpty())
            return QStringLiteral("dbus-daemon printed no address");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        dieWithParent(launcher_);
        launcher_.setProcessEnvironment(env);
        launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launcher_.start(QStringLiteral(AT_SPI_BUS_LAUNCHER),
                        {QStringLiteral("--launch-immediately")});
        if (!launcher_.waitForStarted(10000))
            return QStringLiteral(AT_SPI_BUS_LAUNCHER ": ") + launcher_.errorString();
        return {};
    }

    // What a program needs in its environment to publish its tree here.
    QStringList panelEnvironment() const
    {
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address_,
                QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")};
    }

    QString address() const { return address_; }

    // The launcher takes its own bus and registry down with it.
    void stop()
    {
        for (QProcess* p : {&launcher_, &session_})
            k7test::stopProcess(*p);
    }

private:
    QProcess session_;
    QProcess launcher_;
    QString address_;
};

} // namespace e2e
