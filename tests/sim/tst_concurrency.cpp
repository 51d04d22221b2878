// Two programs driving the bus and the back door changing it, all at once,
// must neither lose a call nor leave the bus file damaged.
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <thread>

#include "Counting.h"
#include "FreshBus.h"

using namespace rlbsim;

namespace {

constexpr int32_t CounterSerial = 900;
constexpr int HammerCalls = 150;
constexpr int ThreadCalls = 1000;

// The writes one program made at one address, in the order the log holds them.
QList<int> WritesAt(const std::vector<LogEntry>& log, int32_t address)
{
    QList<int> values;
    for (const LogEntry& entry : log) {
        if (entry.function == Function::K7SetOutput && entry.args[0] == address)
            values << entry.args[1];
    }
    return values;
}

} // namespace

class TestConcurrency : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(SIM_HAMMER).isExecutable(), "sim_hammer is not built: " SIM_HAMMER);
    }

    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make("two-k7"));
        SIM_VERIFY_OK(fresh_->bus.Plug(TypeP5, CounterSerial, 9));
        SIM_VERIFY_OK(fresh_->bus.SetFactory(CounterSerial, "version", 0));
        SIM_VERIFY_OK(fresh_->bus.ClearLog());
    }

    // Threads of one process exclude each other only if the lock is per open file.
    void threadsWithOpensOfTheirOwn()
    {
        Status failures[2];
        const auto count = [&](Status& failure) {
            Bus bus;
            failure = OpenWhenFree(bus, fresh_->path);
            for (int i = 0; i < ThreadCalls && failure.ok(); ++i)
                failure = CountOnce(bus, CounterSerial);
        };
        std::thread first(count, std::ref(failures[0]));
        std::thread second(count, std::ref(failures[1]));
        first.join();
        second.join();
        for (const Status& failure : failures)
            QVERIFY2(failure.ok(), failure.error.c_str());
        QCOMPARE(Counted(), 2 * ThreadCalls);
    }

    void programsAndBackDoorAtOnce()
    {
        std::unique_ptr<QProcess> hammers[] = {StartHammer(2), StartHammer(3)};
        // Meanwhile this process plugs and unplugs through an open of its own.
        std::atomic<bool> plugging{true};
        std::thread backDoor([&] {
            Bus bus;
            plugging = OpenWhenFree(bus, fresh_->path).ok();
            for (int i = 0; i < HammerCalls && plugging; ++i)
                plugging = bus.Plug(TypeP3, 901, 10).ok() && bus.Unplug(901).ok();
        });
        for (auto& hammer : hammers) {
            QVERIFY(hammer->waitForFinished(60000));
            QVERIFY2(hammer->exitStatus() == QProcess::NormalExit && hammer->exitCode() == 0,
                     hammer->readAllStandardError().constData());
        }
        backDoor.join();
        QVERIFY(plugging);

        Bus after;
        SIM_VERIFY_OK(after.Open(fresh_->path));
        QCOMPARE(Counted(), 2 * HammerCalls);
        QCOMPARE(after.Devices().value.size(), size_t(3));
        const std::vector<LogEntry> log = after.Log().value;
        QCOMPARE(log.size(), size_t(2 * (1 + 3 * HammerCalls + 1)));
        QList<int> expected;
        for (int i = 0; i < HammerCalls; ++i)
            expected << (i & 0xFF);
        QCOMPARE(WritesAt(log, 2), expected);
        QCOMPARE(WritesAt(log, 3), expected);
    }

private:
    int Counted()
    {
        for (const Device& device : fresh_->bus.Devices().value) {
            if (device.serial == CounterSerial)
                return device.factory.version;
        }
        return -1;
    }

    std::unique_ptr<QProcess> StartHammer(int32_t address)
    {
        auto hammer = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RLBSIM_BUS", QString::fromStdString(fresh_->path));
        hammer->setProcessEnvironment(environment);
        hammer->start(SIM_HAMMER, {QString::number(HammerCalls), QString::number(address),
                                   QString::number(CounterSerial), "2"});
        return hammer;
    }

    std::unique_ptr<FreshBus> fresh_;
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
