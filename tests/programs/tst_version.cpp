// Every program answers --version with its name and the project's version,
// with nothing else to reach: no display, no bus file, no driver library.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Deadline.h"
#include "K7Version.h"
#include "Processes.h"

class TestVersion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printsNameAndVersion_data();
    void printsNameAndVersion();
    void panelCommandLine_data();
    void panelCommandLine();

private:
    QTemporaryDir dir_;
};

void TestVersion::initTestCase()
{
    QVERIFY(dir_.isValid());
    // The one version, as the project sets it: three numbers.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+$)"))
                 .match(QLatin1String(K7_VERSION))
                 .hasMatch(),
             K7_VERSION);
}

void TestVersion::printsNameAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("k7sample") << QStringLiteral(K7SAMPLE_PROGRAM) << "k7sample";
    QTest::newRow("k7ctl") << QStringLiteral(K7CTL_PROGRAM) << "k7ctl";
    QTest::newRow("rlbsim") << QStringLiteral(RLBSIM_COMMAND) << "rlbsim";
    QTest::newRow("rlbhost") << QStringLiteral(RLBHOST_PROGRAM) << "rlbhost";
}

void TestVersion::printsNameAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program + " is not built"));

    // Without a display the panel's toolkit would end the program, and a bus
    // or driver reached at all would leave a file in the bus folder or fail
    // to load: either shows in the status, the output or the folder.
    const QString busDir = dir_.filePath(name);
    QVERIFY(QDir().mkpath(busDir));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(display));
    env.insert(QStringLiteral("RLBSIM_BUS"), busDir + QStringLiteral("/bus"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), busDir);
    env.insert(QStringLiteral("RLB_DRIVER"), busDir + QStringLiteral("/no-driver.so"));

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(busDir);
    p.start(program, {QStringLiteral("--version")});
    const bool ended = p.waitForFinished(k7test::Deadline(20000));
    k7test::stopProcess(p);
    QVERIFY2(ended, qPrintable(name + " --version did not end"));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             name + QStringLiteral(" " K7_VERSION "\n"));
    QCOMPARE(err, QString());
    QCOMPARE(QDir(busDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestVersion::panelCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // a piece of standard error
    const QString version = QStringLiteral("k7sample " K7_VERSION "\n");
    QTest::newRow("-V") << QStringList{"-V"} << 0 << version << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: k7sample [options]\n"
                        << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: k7sample"
                            << "";
    QTest::newRow("a toolkit option beside --version")
        << QStringList{"-platform", "offscreen", "--version"} << 0 << version << "";
    QTest::newRow("--bogus") << QStringList{"--bogus"} << 2 << ""
                             << "k7sample: Unknown option 'bogus'.";
    QTest::newRow("an argument") << QStringList{"extra"} << 2 << ""
                                 << "k7sample: takes no arguments: extra";
}

// The panel's options are answered before its toolkit starts, so without a
// display; a wrong one is a usage error, as in every other program.
void TestVersion::panelCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(display));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(K7SAMPLE_PROGRAM), args);
    const bool ended = p.waitForFinished(k7test::Deadline(20000));
    k7test::stopProcess(p);
    QVERIFY(ended);
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    const QString complained = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(out.isEmpty() ? printed.isEmpty() : printed.startsWith(out), qPrintable(printed));
    QVERIFY2(complained.contains(err), qPrintable(complained));
    for (const QString& line : printed.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
