// A seeded random soak of the built panel under Xvfb: clicks anywhere in the
// window, menu keys, Escape and Enter, resizes down to 1 x 1, and the bus
// changed underneath (failures, devices plugged and unplugged, odd input
// words, error texts). No crash and no sanitizer report may come of it, and
// at the end the window must still open a menu from the keyboard.
//
// K7_SOAK_SECONDS sets the length (120 by default), K7_SOAK_SEED replays a
// run: the seed is printed first, and again with any failure.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include "Desktop.h"

using e2e::Desktop;

namespace {

const QStringList Keys{"alt+c", "alt+h", "alt+x", "Escape", "Return",
                       "Up",    "Down",  "Tab",   "space",  "alt+F4"};
const QStringList Functions{"InitializeRLB",    "GetNumberOfDevices", "GetDeviceInfo",
                            "GetAllDeviceInfo", "K7GetInput",         "K7SetOutput",
                            "K7SetMotors",      "SetDeviceAddress",   "SetBaudRate",
                            "ResetRLB",         "GetLastErrorText"};
const QStringList Types{"K7", "P3", "RX4", "P5", "VT8", "9"};

unsigned SeedFromEnvironment()
{
    bool given = false;
    const unsigned seed = qEnvironmentVariable("K7_SOAK_SEED").toUInt(&given);
    return given ? seed : QRandomGenerator::system()->generate();
}

} // namespace

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void soak();

private:
    void act();
    void changeBus();
    QString restartIfEnded();
    int pick(qsizetype bound) { return static_cast<int>(random_.bounded(qint64{bound})); }

    QRandomGenerator random_;
    unsigned seed_ = 0;
    std::unique_ptr<Desktop> desktop_;
    QString mainId_;
    QRect place_;
    int actions_ = 0;
    int restarts_ = 0;
};

void SoakTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    seed_ = SeedFromEnvironment();
    random_.seed(seed_);
    qInfo("soak seed %u (replay with K7_SOAK_SEED=%u)", seed_, seed_);
}

void SoakTest::soak()
{
    const int seconds = qEnvironmentVariableIntValue("K7_SOAK_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("K7_SOAK_SECONDS")
                            : 120;
    const QByteArray replay = "seed " + QByteArray::number(seed_) + ": ";
    desktop_ = std::make_unique<Desktop>();
    E2E_OK(desktop_->start(QStringLiteral("default")));
    mainId_ = desktop_->mainWindow();
    QVERIFY2(!mainId_.isEmpty(), qPrintable(replay + desktop_->panelOutput()));
    place_ = desktop_->geometry(mainId_);

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        const QString why = restartIfEnded();
        QVERIFY2(why.isEmpty(), qPrintable(replay + why));
        act();
        ++actions_;
    }
    qInfo("soak seed %u: %d actions, %d restarts of the panel", seed_, actions_, restarts_);

    // Whatever the soak left open, the running panel is brought back to its
    // window alone: boxes are answered, dialogs closed.
    QVERIFY2(restartIfEnded().isEmpty(), replay.constData());
    desktop_->rlbsim({"fail", "K7GetInput", "0"});
    for (int round = 0; round < 20 && desktop_->allWindows().size() > 1; ++round) {
        for (const QString& id : desktop_->allWindows()) {
            if (id != mainId_ && desktop_->focus(id))
                desktop_->keys({round % 2 == 0 ? "Return" : "Escape"});
        }
    }
    QVERIFY2(restartIfEnded().isEmpty(), replay.constData());
    QVERIFY2(desktop_->openMenu(mainId_, QStringLiteral("alt+h")),
             qPrintable(replay + "the window no longer opens its Help menu"));
    const QString ended = e2e::endDesktop(desktop_);
    QVERIFY2(ended.isEmpty(), qPrintable(replay + ended));
}

// A panel that ended by itself (Exit, a lost K7) is judged and started again.
QString SoakTest::restartIfEnded()
{
    // No event loop runs between the actions, so the panel's end is seen only when asked for.
    desktop_->panel().waitForFinished(0);
    if (desktop_->panel().state() == QProcess::Running)
        return {};
    if (!desktop_->panelHealthy())
        return "the panel crashed or a sanitizer reported:\n" + desktop_->panelOutput();
    ++restarts_;
    QString why = desktop_->initBus(QStringLiteral("default"));
    if (why.isEmpty())
        why = desktop_->startPanel();
    if (!why.isEmpty())
        return why;
    mainId_ = desktop_->mainWindow();
    place_ = desktop_->geometry(mainId_);
    return mainId_.isEmpty() ? "the restarted panel showed no window:\n" + desktop_->panelOutput()
                             : QString();
}

void SoakTest::act()
{
    switch (pick(8)) {
    case 0:
    case 1:
    case 2:
        if (place_.isValid())
            desktop_->click(place_.topLeft() + QPoint(pick(place_.width()), pick(place_.height())));
        break;
    case 3:
    case 4:
        if (pick(3) == 0)
            desktop_->focus(mainId_);
        desktop_->keys({Keys[pick(Keys.size())]});
        break;
    case 5: {
        const bool tiny = pick(4) == 0;
        const int width = tiny ? 1 + pick(3) : 1 + pick(1000);
        const int height = tiny ? 1 + pick(3) : 1 + pick(800);
        desktop_->xdotool({"windowsize", mainId_, QString::number(width), QString::number(height)});
        place_ = desktop_->geometry(mainId_);
        break;
    }
    default:
        changeBus();
    }
}

void SoakTest::changeBus()
{
    const auto number = [this](int low, int high) {
        return QString::number(low + pick(high - low + 1));
    };
    switch (pick(6)) {
    case 0:
        desktop_->rlbsim({"fail", Functions[pick(Functions.size())], number(-3, 9), number(1, 3)});
        break;
    case 1:
        desktop_->rlbsim({"fail", "K7GetInput", "0"});
        break;
    case 2:
        desktop_->rlbsim({"plug", Types[pick(Types.size())], number(400, 420), number(0, 15)});
        break;
    case 3:
        desktop_->rlbsim({"unplug", number(415, 420)});
        break;
    case 4: {
        const QStringList words{"0", "255", "256", "-1", "0x7FFFFFFF", number(0, 255)};
        desktop_->rlbsim({"set-inputs", "417", words[pick(words.size())]});
        break;
    }
    default: {
        QString text;
        for (int i = pick(600); i > 0; --i)
            text += QChar(32 + pick(95));
        desktop_->rlbsim({"error-text", "--", text.left(511)});
    }
    }
}

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
