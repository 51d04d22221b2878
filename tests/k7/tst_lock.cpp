// One controller per K7: a second is refused naming the first, the lock goes
// with a holder that is killed, readers need none, and the bytes last written
// are kept beside it until a reset or restart makes them unknown.
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include "K7Bus.h"

class LockTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondControllerRefused();
    void holderKilled();
    void bytesKeptBeside_data();
    void bytesKeptBeside();
    void otherSerialsAndBuses();

private:
    std::unique_ptr<K7Bus> k7_;
};

void LockTest::init()
{
    k7_ = std::make_unique<K7Bus>();
    QVERIFY(k7_->Make());
}

void LockTest::secondControllerRefused()
{
    k7::Options first;
    first.program = "k7gateway";
    k7::Device holder(first);
    const long writes = k7_->Calls(rlbsim::Function::K7SetOutput);
    try {
        k7::Device second;
        QFAIL("a second controller was let in");
    } catch (const k7::HeldError& error) {
        QCOMPARE(error.program, std::string("k7gateway"));
        QCOMPARE(error.pid, int64_t(getpid()));
        QCOMPARE(QString(error.what()),
                 QStringLiteral("the K7 is controlled by k7gateway (PID %1)").arg(getpid()));
    }
    // Refused before it wrote anything.
    QCOMPARE(k7_->Calls(rlbsim::Function::K7SetOutput), writes);
    // The same bus and driver by other spellings are the same K7.
    qputenv("RLBSIM_BUS", k7_->dir.filePath(QStringLiteral("run/../bus")).toUtf8());
    qputenv("RLB_DRIVER", QByteArray(RLBSIM_LIBRARY).replace("/lib/", "/lib/./"));
    QVERIFY_THROWS_EXCEPTION(k7::HeldError, k7::Device());
    k7::Options reading;
    reading.control = false;
    k7::Device reader(reading);
    QCOMPARE(reader.inputs(), holder.inputs());
    holder.Close();
    k7::Device next; // the lock went with the close
}

void LockTest::holderKilled()
{
    QProcess other;
    other.start(QStringLiteral(K7_HOLDER), {});
    QVERIFY(other.waitForStarted(k7test::Deadline(10000)));
    QVERIFY2(other.waitForReadyRead(k7test::Deadline(10000)), other.readAllStandardError());
    QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
    try {
        k7::Device second;
        QFAIL("a second controller was let in");
    } catch (const k7::HeldError& error) {
        QCOMPARE(error.program, std::string("k7_holder"));
        QCOMPARE(error.pid, int64_t(other.processId()));
    }
    other.kill();
    QVERIFY(other.waitForFinished(k7test::Deadline(10000)));
    k7::Device next; // the kernel let the lock go with the holder
    QVERIFY(!next.failed());
}

void LockTest::bytesKeptBeside_data()
{
    QTest::addColumn<QString>("between"); // what happens before the next controller
    QTest::addColumn<bool>("known");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("a bus reset") << "reset" << false;
    QTest::newRow("a restart without a start state") << "restart" << false;
}

void LockTest::bytesKeptBeside()
{
    QFETCH(QString, between);
    QFETCH(bool, known);
    k7::Options none;
    none.start = k7::StartState::None();
    {
        k7::Device first;
        first.SetOutputs(0x5A);
        first.SetMotor(1, k7::Motor::Forward);
    }
    {
        k7::Device second(none);
        QCOMPARE(second.state().outputs, std::optional<uint8_t>(0x5A));
        if (between == QLatin1String("reset"))
            second.ResetBus();
        else if (between == QLatin1String("restart"))
            second.Restart();
        QCOMPARE(second.state().outputs.has_value(), known);
    }
    k7::Device third(none);
    QCOMPARE(third.state().outputs.has_value(), known);
    if (known) {
        QCOMPARE(k7::MotorOf(*third.state().motors, 1), k7::Motor::Forward);
        third.SetOutput(1, false);
        QCOMPARE(k7_->Output(), 0x5B);
    } else {
        QVERIFY_THROWS_EXCEPTION(k7::UnknownStateError, third.SetOutput(1, false));
        QVERIFY_THROWS_EXCEPTION(k7::UnknownStateError, third.SetMotor(1, k7::Motor::Off));
        QVERIFY_THROWS_EXCEPTION(k7::UnknownStateError, third.Pulse(1));
    }
}

void LockTest::otherSerialsAndBuses()
{
    QVERIFY(k7_->bus.Init("two-k7").ok());
    const std::vector<rlbsim::Device> devices = k7_->bus.Devices().value;
    int32_t other = 0;
    for (const rlbsim::Device& each : devices)
        if (each.type == rlbsim::TypeK7 && each.serial != Serial)
            other = each.serial;
    QVERIFY(other != 0);
    k7::Options a;
    a.serial = Serial;
    k7::Options b;
    b.serial = other;
    k7::Device first(a);
    k7::Device second(b); // another K7 on the same bus has a lock of its own
    // Another bus file is another bus.
    K7Bus elsewhere;
    QVERIFY(elsewhere.Make("static"));
    qputenv("XDG_RUNTIME_DIR", k7_->dir.filePath(QStringLiteral("run")).toUtf8());
    k7::Device third(a);
    QCOMPARE(third.serial(), Serial);
}

QTEST_GUILESS_MAIN(LockTest)
#include "tst_lock.moc"
