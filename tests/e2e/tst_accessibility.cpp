// The running panel as a screen reader gets it over the accessibility bus: each
// input, output and motor one object that says what it shows, outputs and
// motors pressable, and every indicator disabled once the K7 has failed.
#include <QTest>

#include "AccessibilityBus.h"
#include "Desktop.h"

using e2e::Desktop;

namespace {

const QString App = QStringLiteral("K7 Sample Application");

// The objects of a tree printout called `name`, as "role | name | states | actions".
QStringList objectsNamed(const QString& tree, const QString& name)
{
    QStringList found;
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        const QString object = line.trimmed();
        if (object.section(QStringLiteral(" | "), 1, 1) == name)
            found << object;
    }
    return found;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void indicatorsSayWhatTheyShow();
    void failedIndicatorsReportDisabled();

private:
    void startPanel();
    QString tree() const;
    bool rlbsim(const QStringList& args) const { return desktop_->rlbsim(args).ok(); }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<e2e::AccessibilityBus> bus_;
};

void AccessibilityTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void AccessibilityTest::init()
{
    desktop_ = std::make_unique<Desktop>();
    bus_ = std::make_unique<e2e::AccessibilityBus>();
}

void AccessibilityTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
    bus_.reset();
}

// The `static` bus, so inputs change only when the test sets them.
void AccessibilityTest::startPanel()
{
    E2E_OK(desktop_->startServer());
    E2E_OK(bus_->start(desktop_->display()));
    E2E_OK(desktop_->initBus(QStringLiteral("static")));
    E2E_OK(desktop_->startPanel(bus_->panelEnvironment()));
    QVERIFY2(!desktop_->mainWindow().isEmpty(),
             qPrintable("no main window\n" + desktop_->panelOutput()));
}

// The whole tree as the reader prints it; empty while the panel is not on the bus.
QString AccessibilityTest::tree() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop_->display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
    const e2e::Run r = e2e::runTool(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral(ATSPI_TREE_SCRIPT), App}, env, 20000);
    return r.ok() ? QString::fromUtf8(r.out) : QString();
}

void AccessibilityTest::indicatorsSayWhatTheyShow()
{
    startPanel();
    QVERIFY(rlbsim({QStringLiteral("set-inputs"), QStringLiteral("417"), QStringLiteral("5")}));
    QString read;
    E2E_TRY_VERIFY(objectsNamed(read = tree(), QStringLiteral("Input 1: ON")).size() == 1, 10000);

    QCOMPARE(objectsNamed(read, QStringLiteral("Input 1: ON")),
             QStringList{"label | Input 1: ON | enabled,showing |"});
    QCOMPARE(objectsNamed(read, QStringLiteral("Input 2: OFF")),
             QStringList{"label | Input 2: OFF | enabled,showing |"});
    QCOMPARE(
        objectsNamed(read, QStringLiteral("Output 5: ON")),
        QStringList{"push button | Output 5: ON | enabled,focusable,showing | Press,SetFocus"});
    // All four pictures of a motor are the motor; the three hidden ones are not showing.
    const QStringList motor = objectsNamed(read, QStringLiteral("Motor 1: OFF"));
    QCOMPARE(motor.size(), 4);
    QCOMPARE(motor.count(QStringLiteral(
                 "push button | Motor 1: OFF | enabled,focusable,showing | Press,SetFocus")),
             1);
    QCOMPARE(motor.count(
                 QStringLiteral("push button | Motor 1: OFF | enabled,focusable | Press,SetFocus")),
             3);
    // The captions read as they are written: inputs 1 and 3 and the eight outputs ON.
    QCOMPARE(objectsNamed(read, QStringLiteral("ON")).size(), 10);
    QCOMPARE(objectsNamed(read, QStringLiteral("Motor 1")),
             QStringList{"label | Motor 1 | enabled,showing |"});
}

void AccessibilityTest::failedIndicatorsReportDisabled()
{
    startPanel();
    E2E_TRY_VERIFY(objectsNamed(tree(), QStringLiteral("Output 1: ON")).size() == 1, 10000);
    QVERIFY(rlbsim({QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("7")}));
    QVERIFY(!desktop_->waitForWindow(QStringLiteral("Failed")).isEmpty());

    const QString read = tree();
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(objectsNamed(read, QStringLiteral("Output %1: ON").arg(n)),
                 QStringList{
                     QStringLiteral("push button | Output %1: ON | focusable,showing |").arg(n)});
    QCOMPARE(objectsNamed(read, QStringLiteral("Input 1: OFF")),
             QStringList{"label | Input 1: OFF | showing |"});
    QCOMPARE(objectsNamed(read, QStringLiteral("Motor 2: OFF"))
                 .count(QStringLiteral("push button | Motor 2: OFF | focusable,showing |")),
             1);
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
