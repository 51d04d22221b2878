// An install into a staging folder under an unusual prefix: nothing lands
// outside the prefix, and the installed panel, started from a folder without
// hand.ico, finds the installed simulated bus that the installed rlbsim drives,
// with its driver in process or in the installed host;
// so does the installed k7ctl, in process and through the installed driver host.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "Processes.h"
#include "Run.h"

namespace {

// A space and a dot, where a careless path join or shell word split breaks.
const QString Prefix = QStringLiteral("/opt/K7 panel/v1.0");

} // namespace

class PrefixTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingOutsideThePrefix();
    void panelFindsTheInstalledBus_data();
    void panelFindsTheInstalledBus();
    void k7ctlFindsTheInstalledBus_data();
    void k7ctlFindsTheInstalledBus();
    void cleanup();

private:
    QString installed(const QString& relative) const
    {
        return stage_.path() + Prefix + QLatin1Char('/') + relative;
    }
    Ran rlbsim(const QStringList& args) const
    {
        return Run(installed(QStringLiteral(K7_BINDIR "/rlbsim")), args, env_);
    }

    QTemporaryDir stage_;
    QTemporaryDir work_; // the panel's working directory: no hand.ico
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();
    QProcess panel_;
};

void PrefixTest::initTestCase()
{
    QVERIFY(stage_.isValid() && work_.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage_.path());
    const Ran ran = Run(QStringLiteral(CMAKE_COMMAND),
                        {"--install", QStringLiteral(K7_BUILD_DIR), "--prefix", Prefix}, env);
    QVERIFY2(ran.status == 0, qPrintable(ran.out + ran.err));

    // The installed programs alone: no other driver, a bus of this test's own.
    env_.remove(QStringLiteral("RLB_DRIVER"));
    env_.insert(QStringLiteral("RLBSIM_BUS"), work_.filePath(QStringLiteral("test.bus")));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), work_.path()); // and its owner locks
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void PrefixTest::nothingOutsideThePrefix()
{
    const QString inside = stage_.path() + Prefix + QLatin1Char('/');
    int files = 0;
    for (QDirIterator it(stage_.path(), QDir::Files | QDir::System | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext(); ++files) {
        const QString path = it.next();
        QVERIFY2(path.startsWith(inside), qPrintable(path));
    }
    QVERIFY(files > 0);
}

void PrefixTest::panelFindsTheInstalledBus_data()
{
    QTest::addColumn<bool>("hosted");
    QTest::newRow("driver in the panel") << false;
    QTest::newRow("driver in the installed host") << true;
}

void PrefixTest::panelFindsTheInstalledBus()
{
    QFETCH(bool, hosted);
    QVERIFY(!QFile::exists(work_.filePath(QStringLiteral("hand.ico"))));
    const Ran init = rlbsim({"init"});
    QVERIFY2(init.status == 0, qPrintable(init.err));

    QProcessEnvironment env = env_;
    const QString host = installed(QStringLiteral(K7_PRIVATE_LIBDIR "/rlbhost"));
    if (hosted) {
        QVERIFY2(QFileInfo(host).isExecutable(), qPrintable(host));
        env.insert(QStringLiteral("RLB_DRIVER_HOST"), host);
    }
    panel_.setProcessEnvironment(env);
    panel_.setWorkingDirectory(work_.path());
    panel_.start(installed(QStringLiteral(K7_BINDIR "/k7sample")), {});
    QVERIFY2(panel_.waitForStarted(), qPrintable(panel_.errorString()));

    // Start-up, then polling, seen on the bus through the installed rlbsim.
    const auto log = [this] { return rlbsim({"log"}).out; };
    QTRY_VERIFY_WITH_TIMEOUT(log().count(QStringLiteral("K7GetInput(2) = 0")) >= 3, 30000);
    const QString seen = log();
    QVERIFY2(seen.startsWith(QStringLiteral("InitializeRLB(0, 1) = 0\n")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("K7SetOutput(2, 0) = 0")), qPrintable(seen));
    QCOMPARE(rlbsim({"get", "output", "417"}).out, QStringLiteral("0\n"));
    // The driver runs in the installed host, a child of the panel, or in the panel itself.
    QCOMPARE(k7test::childrenRunning(panel_.processId(), host).size(), hosted ? 1 : 0);

    // A change made with the installed rlbsim reaches the running panel.
    QCOMPARE(rlbsim({"fail", "K7GetInput", "7", "1"}).status, 0);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("K7GetInput(2) = 7")), 10000);
    QCOMPARE(panel_.state(), QProcess::Running);
}

void PrefixTest::k7ctlFindsTheInstalledBus_data()
{
    QTest::addColumn<bool>("hosted");
    QTest::newRow("driver in process") << false;
    QTest::newRow("driver in the installed host") << true;
}

void PrefixTest::k7ctlFindsTheInstalledBus()
{
    QFETCH(bool, hosted);
    QVERIFY(rlbsim({"init", "static"}).status == 0);
    QProcessEnvironment env = env_;
    env.remove(QStringLiteral("RLB_DRIVER_HOST"));
    if (hosted)
        env.insert(QStringLiteral("RLB_DRIVER_HOST"),
                   installed(QStringLiteral(K7_PRIVATE_LIBDIR "/rlbhost")));
    const QString k7ctl = installed(QStringLiteral(K7_BINDIR "/k7ctl"));

    const Ran written = Run(k7ctl, {"outputs", "11011111"}, env);
    QVERIFY2(written.status == 0, qPrintable(written.err));
    QCOMPARE(written.out, QStringLiteral("11011111\n"));
    QCOMPARE(rlbsim({"get", "output", "417"}).out, QStringLiteral("4\n"));
    QVERIFY(rlbsim({"log"}).out.contains(QStringLiteral("K7SetOutput(2, 4) = 0")));
}

void PrefixTest::cleanup()
{
    k7test::stopProcess(panel_, 10000);
}

QTEST_GUILESS_MAIN(PrefixTest)
#include "tst_prefix.moc"
