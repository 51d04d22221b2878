// The live display: the input boxes follow the bus on the screen, a failing K7
// brings up "Failed", and Restart Device from the keyboard brings it back.
#include <QTest>

#include "Desktop.h"
#include "Screen.h"

using e2e::Desktop;

// Runs the panel on a desktop of its own and judges it by the box colours in screenshots and by
// the driver calls logged on the bus. Each data row gets a fresh Desktop from init, which cleanup
// ends, and begins with startStatic, which fills mainId_ and window_ for the box readers and the
// menu steps. One test changes the input word and watches the boxes; the other breaks the bus,
// dismisses the message, mends the bus and restarts from the menu.
class PollingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inputsFollowTheBus_data();
    void inputsFollowTheBus();
    void failureAndRestart_data();
    void failureAndRestart();

private:
    // Starts the panel on the `static` bus and waits for its first display.
    void startStatic();
    QString inputs() const { return e2e::inputStates(desktop_->screenshot(), window_); }
    QString outputs() const { return e2e::outputStates(desktop_->screenshot(), window_); }
    bool setInputs(int word) const;

    std::unique_ptr<Desktop> desktop_;
    QString mainId_;
    QRect window_;
};

void PollingTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void PollingTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void PollingTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

void PollingTest::startStatic()
{
    E2E_OK(desktop_->start(QStringLiteral("static")));
    mainId_ = desktop_->mainWindow();
    QVERIFY2(!mainId_.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    window_ = desktop_->geometry(mainId_);
    QVERIFY(!window_.isEmpty());
    // Inputs all off on this bus; the outputs were written 0, which is all on.
    E2E_TRY_COMPARE(inputs(), QStringLiteral("RRRRRRRR"), 5000);
    QCOMPARE(outputs(), QStringLiteral("GGGGGGGG"));
}

bool PollingTest::setInputs(int word) const
{
    return desktop_
        ->rlbsim({QStringLiteral("set-inputs"), QStringLiteral("417"), QString::number(word)})
        .ok();
}

void PollingTest::inputsFollowTheBus_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("boxes");

    // Bit n - 1 of the word is input n, and G means on: 5 is 1 + 4, bits 0 and 2, so boxes 1 and 3
    // turn G.
    QTest::newRow("inputs 1 and 3") << 5 << "GRGRRRRR";
    QTest::newRow("input 8 alone") << 128 << "RRRRRRRG";
}

void PollingTest::inputsFollowTheBus()
{
    QFETCH(int, word);
    QFETCH(QString, boxes);

    startStatic();
    // A failed check inside startStatic returns only from startStatic, so the caller has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(setInputs(word));
    E2E_TRY_COMPARE(inputs(), boxes, 2000);
    QCOMPARE(outputs(), QStringLiteral("GGGGGGGG"));
}

void PollingTest::failureAndRestart_data()
{
    QTest::addColumn<QStringList>("breakBus");
    QTest::addColumn<QStringList>("mendBus");

    QTest::newRow("input read fails with code 7")
        << QStringList{"fail", "K7GetInput", "7"} << QStringList{"fail", "K7GetInput", "0"};
    // 256 is one above 255, the most that eight input bits can hold.
    QTest::newRow("input word out of range")
        << QStringList{"set-inputs", "417", "256"} << QStringList{"set-inputs", "417", "0"};
}

void PollingTest::failureAndRestart()
{
    QFETCH(QStringList, breakBus);
    QFETCH(QStringList, mendBus);

    startStatic();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(desktop_->rlbsim(breakBus).ok());
    const QString failed = desktop_->waitForWindow(QStringLiteral("Failed"));
    QVERIFY2(!failed.isEmpty(), "no \"Failed\" message");
    QVERIFY(desktop_->focus(failed));
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));
    E2E_TRY_VERIFY(!desktop_->isVisible(failed, QStringLiteral("Failed")), 5000);

    QVERIFY(desktop_->rlbsim(mendBus).ok());
    // Emptied before the restart, so that the positions compared below belong to its calls and not
    // to those of the first start.
    QVERIFY(desktop_->clearLog());
    // Restart Device is shown only now, as the last entry of Commands.
    QVERIFY(desktop_->openMenu(mainId_, QStringLiteral("alt+c")));
    QVERIFY(desktop_->keys({QStringLiteral("Up"), QStringLiteral("Return")}));

    // A second read shows that polling goes on after the restart's first one.
    E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 5000);
    const QStringList calls = desktop_->log();
    const qsizetype motors = calls.indexOf(QStringLiteral("K7SetMotors(2, 0) = 0"));
    const qsizetype outputs = calls.indexOf(QStringLiteral("K7SetOutput(2, 0) = 0"));
    const qsizetype read = calls.indexOf(QStringLiteral("K7GetInput(2) = 0"));
    // indexOf gives -1 for a call that is absent, so motors >= 0 with the two strict comparisons
    // also proves that the other two were found.
    QVERIFY2(motors >= 0 && motors < outputs && outputs < read, qPrintable(calls.join(u'\n')));

    QVERIFY(setInputs(2));
    E2E_TRY_COMPARE(inputs(), QStringLiteral("RGRRRRRR"), 2000);
}

QTEST_GUILESS_MAIN(PollingTest)
#include "tst_polling.moc"
