// A real broker for one test: mosquitto on a free loopback port with a
// configuration made in a temporary folder, stopped by its PID; subscribers
// and publishers are mosquitto's own clients; certificates are made with
// openssl at test time.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include "Deadline.h"
#include "Processes.h"

namespace mqtttest {

using k7test::Deadline;

// Runs a program to its end; its exit code, or -1 when it did not end.
inline int Run(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(Deadline(30000))) {
        k7test::stopProcess(p);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A certificate authority and a broker certificate it signed, for the names given.
struct Certificates {
    QString ca, caKey, cert, key;

    static bool Make(const QString& dir, const QString& name, const QString& altNames,
                     Certificates& out)
    {
        const QString base = dir + QLatin1Char('/') + name;
        out = {base + ".ca.crt", base + ".ca.key", {}, {}};
        return Run("openssl", QStringList{"req", "-x509"} + NewKey() +
                                  QStringList{"-keyout", out.caKey, "-out", out.ca, "-days", "2",
                                              "-subj", "/CN=" + name + " test authority"}) == 0 &&
               Sign(dir, name, altNames, out, out);
    }

    // A certificate for name signed by the authority of `by`.
    static bool Sign(const QString& dir, const QString& name, const QString& altNames,
                     const Certificates& by, Certificates& out)
    {
        const QString base = dir + QLatin1Char('/') + name;
        out = {by.ca, by.caKey, base + ".crt", base + ".key"};
        QFile ext(base + ".ext");
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=" + altNames.toUtf8() + "\n");
        ext.close();
        return Run("openssl", QStringList{"req"} + NewKey() +
                                  QStringList{"-keyout", out.key, "-out", base + ".csr", "-subj",
                                              "/CN=" + name}) == 0 &&
               Run("openssl", {"x509", "-req", "-in", base + ".csr", "-CA", out.ca, "-CAkey",
                               out.caKey, "-CAcreateserial", "-out", out.cert, "-days", "2",
                               "-extfile", ext.fileName()}) == 0;
    }

private:
    static QStringList NewKey()
    {
        return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    }
};

class Broker {
public:
    Broker() : port_(FreePort()) {}
    ~Broker() { Stop(); }

    int port() const { return port_; }
    QString dir() const { return dir_.path(); }

    // Lines added to the listener's section: TLS files, a password file.
    void setExtra(const QString& lines) { extra_ = lines; }

    // A password file for user with password, made by mosquitto_passwd.
    bool AddUser(const QString& user, const QString& password)
    {
        const QString file = dir_.filePath("passwords");
        QStringList args{"-b", file, user, password};
        if (!QFile::exists(file))
            args.prepend("-c");
        if (Run("mosquitto_passwd", args) != 0)
            return false;
        extra_ += "allow_anonymous false\npassword_file " + file + "\n";
        return true;
    }

    // Starts the broker and waits until it accepts connections.
    bool Start()
    {
        QFile conf(dir_.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        QByteArray text = "per_listener_settings false\npersistence false\nlog_dest file " +
                          dir_.filePath("broker.log").toUtf8() + "\n";
        // Run as root (a container), the broker would drop to a user that cannot read this folder.
        if (geteuid() == 0)
            text += "user root\n";
        text += QStringLiteral("listener %1 127.0.0.1\n").arg(port_).toUtf8();
        text +=
            extra_.contains("password_file") ? QByteArray() : QByteArray("allow_anonymous true\n");
        text += extra_.toUtf8();
        conf.write(text);
        conf.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("mosquitto", {"-c", conf.fileName()});
        if (!process_.waitForStarted(Deadline(10000)))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < Deadline(10000)) {
            if (process_.state() != QProcess::Running)
                return false;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void Stop() { k7test::stopProcess(process_); }

private:
    QTemporaryDir dir_;
    int port_;
    QString extra_;
    QProcess process_;
};

// mosquitto_sub on a filter, every message as "RETAIN TOPIC PAYLOAD".
class Subscriber {
public:
    Subscriber(int port, const QString& filter, const QStringList& extra = {})
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
        });
        process_.start("mosquitto_sub", QStringList{"-h", "127.0.0.1", "-p", QString::number(port),
                                                    "-q", "1", "-F", "%r %t %p", "-t", filter} +
                                            extra);
    }
    ~Subscriber() { k7test::stopProcess(process_); }

    const QStringList& lines() const { return lines_; }
    QStringList matching(const QString& pattern) const
    {
        return lines_.filter(QRegularExpression(pattern));
    }
    // Waits until a line matches; false when none did in time.
    bool WaitFor(const QString& pattern, int ms = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        while (matching(pattern).isEmpty()) {
            if (waited.elapsed() > Deadline(ms) || process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private:
    QProcess process_;
    QStringList lines_;
};

// mosquitto_pub of one message at QoS 1.
inline bool Publish(int port, const QString& topic, const QString& payload, bool retain = false)
{
    QStringList args{"-h",  "127.0.0.1", "-p",   QString::number(port), "-q", "1", "-t",
                     topic, "-m",        payload};
    if (retain)
        args << "-r";
    return Run("mosquitto_pub", args) == 0;
}

} // namespace mqtttest
