// How the simulated driver library finds its bus: what it exports, which file
// it opens and when, and how it answers when that file is not a sound bus.
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "FreshBus.h"
#include "SimDriver.h"

using namespace rlbsim;

class TestDriverOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::string error;
        driver_ = LoadSimDriver(error);
        QVERIFY2(driver_, error.c_str());
    }

    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make());
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
    }

    void exportsTheTwelveFunctionsOnly()
    {
        QProcess nm;
        nm.start("nm", {"-D", "--defined-only", "--format=posix", RLBSIM_LIBRARY});
        QVERIFY2(nm.waitForFinished(10000), "nm could not be run");
        QStringList exported;
        for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n'))
            if (!line.isEmpty())
                exported << line.section(' ', 0, 0);
        exported.sort();
        QStringList twelve{"InitializeRLB", "GetNumberOfDevices", "GetDeviceInfo",
                           "GetAllDeviceInfo", "K7GetInput", "K7SetOutput", "K7SetMotors",
                           "SetDeviceAddress", "SetBaudRate", "ResetRLB", "GetLastErrorText",
                           "CloseRLB"};
        twelve.sort();
        QCOMPARE(exported, twelve);
    }

    void damagedBusFile_data() { AddDamagedBusRows(); }

    void damagedBusFile()
    {
        QFETCH(QByteArray, how);
        QFETCH(QString, reason);
        const QByteArray damaged = Damaged(fresh_->Bytes(), how);
        QVERIFY(fresh_->Write(damaged));

        QCOMPARE(driver_->K7SetOutput(2, 1), ErrBusUnavailable);
        QCOMPARE(driver_->InitializeRLB(0, 1), ErrBusUnavailable);
        const QString text = LastError();
        QVERIFY2(text.contains(reason) && text.contains(QString::fromStdString(fresh_->path)),
                 qPrintable(text));
        int32_t inputs = -5;
        QCOMPARE(driver_->K7GetInput(2, inputs), ErrBusUnavailable);
        QCOMPARE(inputs, -5);
        QCOMPARE(driver_->GetNumberOfDevices(), 0);
        QCOMPARE(driver_->ResetRLB(), ErrBusUnavailable);
        QCOMPARE(fresh_->Bytes(), damaged);

        // Once the bus is rewritten the driver carries on without a restart.
        SIM_VERIFY_OK(fresh_->bus.Init("two-k7"));
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
    }

    void missingFolder()
    {
        const QString folder = fresh_->dir.filePath("absent");
        qputenv("RLBSIM_BUS", (folder + "/bus").toLocal8Bit());
        QCOMPARE(driver_->InitializeRLB(0, 1), ErrBusUnavailable);
        QVERIFY2(LastError().contains(folder + " does not exist"), qPrintable(LastError()));
        QCOMPARE(driver_->GetNumberOfDevices(), 0);
        QCOMPARE(driver_->K7SetMotors(2, 1), ErrBusUnavailable);
        QVERIFY(!QFileInfo::exists(folder));
    }

    void removedBusFile()
    {
        QVERIFY(QFile::remove(QString::fromStdString(fresh_->path)));
        int32_t inputs = 0;
        QCOMPARE(driver_->K7GetInput(2, inputs), ErrBusUnavailable);
        QVERIFY2(LastError().contains("is missing"), qPrintable(LastError()));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(fresh_->path)));
        // Starting the driver again makes a new default bus.
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
    }

    void initializeOpensTheBusNamedNow()
    {
        FreshBus other;
        SIM_VERIFY_OK(other.Make("k7-at-3"));
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        QCOMPARE(driver_->GetNumberOfDevices(), 4);
        QCOMPARE(other.bus.Log().value.front().Text(), std::string("InitializeRLB(0, 1) = 0"));
    }

    void opensLazilyAfterClose()
    {
        QCOMPARE(driver_->CloseRLB(), Ok);
        FreshBus other;
        SIM_VERIFY_OK(other.Make("two-k7"));
        QCOMPARE(driver_->K7SetOutput(3, 0x0F), Ok);
        QCOMPARE(other.bus.Output(418).value, 0x0F);
        QCOMPARE(other.bus.Log().value.front().Text(), std::string("K7SetOutput(3, 15) = 0"));
        QCOMPARE(fresh_->bus.Log().value.back().Text(), std::string("CloseRLB() = 0"));
    }

private:
    QString LastError() { return LastErrorText(*driver_); }

    std::unique_ptr<RlbDriver> driver_;
    std::unique_ptr<FreshBus> fresh_;
};

QTEST_GUILESS_MAIN(TestDriverOpen)
#include "tst_driver_open.moc"
