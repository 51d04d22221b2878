// Two programs driving the bus and the back door changing it, all at once,
// must neither lose a call nor leave the bus file damaged.
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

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

void Spin(int steps)
{
    std::atomic<int> step{0};
    while (step.fetch_add(1, std::memory_order_relaxed) < steps) {
    }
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

    // A program reading the inputs while another process rewrites them gets
    // the old word or the new one whole, never a mix. The writer holds the
    // lock and changes the word a byte at a time, slowly, as no locked call
    // does but any could for all a reader without the lock can tell; between
    // two such rewrites the word is also set the ordinary way.
    void readerNeverSeesATornInputWord()
    {
        constexpr int32_t Words[] = {0x11223344, 0x55667788};
        const int32_t k7 = 417;
        SIM_VERIFY_OK(fresh_->bus.Init("default"));
        SIM_VERIFY_OK(fresh_->bus.SetInputs(k7, Words[0]));
        QCOMPARE(fresh_->bus.Devices().value.front().serial, k7);

        const int fd = open(fresh_->path.c_str(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        void* mapped = mmap(nullptr, sizeof(BusImage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        QVERIFY(mapped != MAP_FAILED);
        auto* word = reinterpret_cast<volatile unsigned char*>(
            &static_cast<BusImage*>(mapped)->devices[0].inputs);

        // The writer has its own open of the bus, as another process would.
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0};
        Status written;
        std::thread writer([&] {
            Bus bus;
            written = bus.Open(fresh_->path);
            while (written.ok() && !stop) {
                written = bus.Hold([&] {
                    for (size_t byte = 0; byte < sizeof Words[1]; ++byte) {
                        word[byte] = static_cast<unsigned char>(Words[1] >> (8 * byte));
                        Spin(500);
                    }
                });
                if (written.ok())
                    written = bus.SetInputs(k7, Words[0]);
                ++rounds;
                // The bus is left free most of the time, so that most reads
                // are made without the lock, and some meet a rewrite.
                Spin(2000);
            }
        });
        while (rounds < 10 && written.ok())
            std::this_thread::yield();

        QProcess reader;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("RLBSIM_BUS", QString::fromStdString(fresh_->path));
        reader.setProcessEnvironment(environment);
        const int before = rounds;
        reader.start(SIM_HAMMER,
                     {"read", "100000", "2", QString::number(Words[0]), QString::number(Words[1])});
        const bool finished = reader.waitForFinished(60000);
        const int during = rounds - before;
        stop = true;
        writer.join();
        munmap(mapped, sizeof(BusImage));
        QVERIFY(finished);
        SIM_VERIFY_OK(written);
        qInfo("%d rewrites; reader: %s", during,
              reader.readAllStandardOutput().trimmed().constData());
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                 reader.readAllStandardError().constData());
        QVERIFY2(during >= 20, "the reader was done before it met many rewrites");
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
