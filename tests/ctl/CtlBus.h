// A private simulated bus for k7ctl tests: the built k7ctl and rlbsim run on
// it as separate programs, and the bus log is the witness of what k7ctl did.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

struct CtlRun {
    int exitCode = -1;
    bool finished = false;
    QStringList out;
    QString err;
};

class CtlBus {
public:
    // Generous bounds for a loaded machine; they only end a hung program.
    static constexpr int FinishMs = 30000;

    CtlBus()
    {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("RLBSIM_BUS"), dir_.filePath(QStringLiteral("bus")));
        env_.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // The owner locks of this bus live beside it.
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env_.remove(QStringLiteral("RLB_DRIVER")); // the library beside k7ctl
    }

    QProcessEnvironment& env() { return env_; }

    // A fresh bus of this scenario with an empty log; false when rlbsim failed.
    bool Init(const QString& scenario)
    {
        return Sim({QStringLiteral("init"), scenario}).exitCode == 0 &&
               Sim({QStringLiteral("log"), QStringLiteral("--clear")}).exitCode == 0;
    }

    CtlRun Sim(const QStringList& args) { return Run(QStringLiteral(RLBSIM_COMMAND), args, {}); }
    CtlRun Ctl(const QStringList& args, const QByteArray& input = {})
    {
        return Run(QStringLiteral(K7CTL_PROGRAM), args, input);
    }

    // The driver calls logged since the last Init, one a line.
    QStringList Log(const QStringList& filter = {})
    {
        return Sim(QStringList{QStringLiteral("log")} + filter).out;
    }

    // k7ctl started and left running, for watch and shell.
    void Start(QProcess& p, const QStringList& args)
    {
        p.setProcessEnvironment(env_);
        p.start(QStringLiteral(K7CTL_PROGRAM), args);
    }

private:
    CtlRun Run(const QString& program, const QStringList& args, const QByteArray& input)
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        CtlRun r;
        if (!p.waitForStarted(FinishMs))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(FinishMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.finished = p.exitStatus() == QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (r.out.last().isEmpty())
            r.out.removeLast();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
};
