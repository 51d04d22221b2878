// The bus guard catches only the bus errors of its own copies: any other
// goes to the handler that was there before it, and then the process dies
// of the signal instead of meeting the same fault for ever.
#include <QProcess>
#include <QTest>

#include <csignal>

#include "Deadline.h"
#include "Processes.h"

class TestBusGuard : public QObject {
    Q_OBJECT

private slots:
    void foreignBusErrorEndsTheProcess_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("no handler before the guard") << "none";
        QTest::newRow("a returning SA_SIGINFO handler before the guard") << "siginfo";
        QTest::newRow("a returning plain handler before the guard") << "plain";
    }

    void foreignBusErrorEndsTheProcess()
    {
        QFETCH(QString, before);
        QProcess fault;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The sanitizer's own handler would report the fault instead.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_sigbus=0");
        fault.setProcessEnvironment(env);
        fault.start(BUS_FAULT_PROGRAM, {before});
        QVERIFY(fault.waitForStarted());
        const bool ended = fault.waitForFinished(k7test::Deadline(5000));
        k7test::stopProcess(fault, 0);
        QVERIFY2(ended, "the process did not end: it meets its fault again and again");
        QCOMPARE(fault.exitStatus(), QProcess::CrashExit);
        QCOMPARE(fault.exitCode(), SIGBUS);
    }
};

QTEST_GUILESS_MAIN(TestBusGuard)
#include "tst_busguard.moc"
