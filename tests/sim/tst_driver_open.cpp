// How the simulated driver library finds its bus: what it exports, which file
// it opens and when, and how it answers when that file is not a sound bus.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Deadline.h"
#include "FreshBus.h"
#include "HeldLock.h"
#include "SimDriver.h"

using namespace rlbsim;

// These tests drive one loaded driver library against throwaway bus files, checking return codes,
// error texts and the bytes left on disk. The library is loaded once and keeps its state from test
// to test, so init() gives each test a fresh bus and calls InitializeRLB to move the driver onto
// it. Most tests then disturb that file or name another one, call the driver, and read the error
// text before a later call can replace it. Several end by restoring the bus and checking that
// calls work again.
class TestDriverOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::string error;
        // A failure here makes Qt Test skip the test functions, so they use driver_ without a null
        // check.
        driver_ = LoadSimDriver(error);
        QVERIFY2(driver_, error.c_str());
    }

    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make());
        // This has to follow Make(): a running driver stays with the bus it has open until
        // InitializeRLB is called, as initializeOpensTheBusNamedNow shows.
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
    }

    void exportsTheTwelveFunctionsOnly()
    {
        QProcess nm;
        // -D with --defined-only lists the dynamic symbols the library itself provides, leaving
        // out those it imports. The posix format puts the name first on each line, which is the
        // field section() takes below.
        nm.start("nm", {"-D", "--defined-only", "--format=posix", RLBSIM_LIBRARY});
        QVERIFY2(nm.waitForFinished(10000), "nm could not be run");
        QStringList exported;
        for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n'))
            if (!line.isEmpty())
                exported << line.section(' ', 0, 0);
        // Both lists are sorted because QCOMPARE compares them element by element; an extra export
        // fails just as a missing one does.
        exported.sort();
        QStringList twelve{"InitializeRLB",    "GetNumberOfDevices", "GetDeviceInfo",
                           "GetAllDeviceInfo", "K7GetInput",         "K7SetOutput",
                           "K7SetMotors",      "SetDeviceAddress",   "SetBaudRate",
                           "ResetRLB",         "GetLastErrorText",   "CloseRLB"};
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

        // Starting the driver looks at the file at once; a running driver
        // would look again within a moment (removedBusFile).
        QCOMPARE(driver_->InitializeRLB(0, 1), ErrBusUnavailable);
        QCOMPARE(driver_->K7SetOutput(2, 1), ErrBusUnavailable);
        const QString text = LastError();
        QVERIFY2(text.contains(reason) && text.contains(QString::fromStdString(fresh_->path)),
                 qPrintable(text));
        // The -5 is a marker: a failed call must leave the caller's variable as it was, not zero
        // it.
        int32_t inputs = -5;
        QCOMPARE(driver_->K7GetInput(2, inputs), ErrBusUnavailable);
        QCOMPARE(inputs, -5);
        // This function reports a count, so an unusable bus shows as 0 devices and not as an error
        // code.
        QCOMPARE(driver_->GetNumberOfDevices(), 0);
        QCOMPARE(driver_->ResetRLB(), ErrBusUnavailable);
        // Compared after all the calls above, ResetRLB included, so none of them may repair or
        // overwrite the damaged file.
        QCOMPARE(fresh_->Bytes(), damaged);

        // Once the bus is rewritten the driver carries on without a restart.
        SIM_VERIFY_OK(fresh_->bus.Init("two-k7"));
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
    }

    void missingFolder()
    {
        const QString folder = fresh_->dir.filePath("absent");
        // The bus from init() is still sound; the errors below therefore show that InitializeRLB
        // went by the new name and did not fall back on the open file.
        qputenv("RLBSIM_BUS", (folder + "/bus").toLocal8Bit());
        QCOMPARE(driver_->InitializeRLB(0, 1), ErrBusUnavailable);
        QVERIFY2(LastError().contains(folder + " does not exist"), qPrintable(LastError()));
        QCOMPARE(driver_->GetNumberOfDevices(), 0);
        QCOMPARE(driver_->K7SetMotors(2, 1), ErrBusUnavailable);
        // The driver may not create the folder in order to make a bus in it.
        QVERIFY(!QFileInfo::exists(folder));
    }

    void removedBusFile()
    {
        QVERIFY(QFile::remove(QString::fromStdString(fresh_->path)));
        int32_t inputs = 0;
        // Removing the file takes away only its name, and the driver may go on with what it has
        // open until it next looks at the path. The call is therefore repeated until the error
        // appears.
        QTRY_COMPARE(driver_->K7GetInput(2, inputs), ErrBusUnavailable);
        QVERIFY2(LastError().contains("is missing"), qPrintable(LastError()));
        // The repeated K7GetInput calls must not have recreated the file; that is left to
        // InitializeRLB.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(fresh_->path)));
        // Starting the driver again makes a new default bus.
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
    }

    // A bus file that someone else could have planted or can change is not
    // used, whatever it holds, and nothing is written to it or through it.
    void refusedBusFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a link to a file of ours") << "link"
                                                  << "is a symbolic link";
        QTest::newRow("a dangling link") << "dangling link"
                                         << "is a symbolic link";
        QTest::newRow("writable by everyone") << "mode 0666"
                                              << "can be changed by other users (mode 0666)";
        QTest::newRow("writable by the group") << "mode 0620"
                                               << "can be changed by other users (mode 0620)";
        QTest::newRow("another user's") << "owner"
                                        << "belongs to user 65534";
    }

    void refusedBusFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QString path = QString::fromStdString(fresh_->path);
        const QString victim = fresh_->dir.filePath("victim");
        const QByteArray precious = "a file of ours\n";
        const QByteArray path8 = path.toLocal8Bit();
        // Both link rows end in "link", but only the exact "link" row writes the victim, so the
        // other link points at nothing.
        if (how.endsWith("link")) {
            QVERIFY(QFile::remove(path));
            if (how == "link")
                QVERIFY(WriteFile(victim, precious));
            QVERIFY(QFile::link(victim, path));
        } else if (how.startsWith("mode")) {
            // For "mode 0620", mid(5) gives "0620", which read in base 8 is 400 decimal, the value
            // chmod needs.
            QCOMPARE(chmod(path8.constData(), how.mid(5).toUInt(nullptr, 8)), 0);
        } else {
            if (geteuid() != 0)
                QSKIP("only root can give a file to another user");
            QCOMPARE(chown(path8.constData(), 65534, 65534), 0);
        }
        const QByteArray before = fresh_->Bytes();

        QCOMPARE(driver_->InitializeRLB(0, 1), ErrBusUnavailable);
        QCOMPARE(driver_->K7SetOutput(2, 1), ErrBusUnavailable);
        const QString text = LastError();
        QVERIFY2(text.contains(path + " " + reason), qPrintable(text));
        QVERIFY2(!text.contains("rlbsim init"), qPrintable(text));
        QCOMPARE(fresh_->Bytes(), before);
        if (how == "link")
            QCOMPARE(ReadFile(victim), precious);
        // In the dangling row the victim must still be absent: opening a link with O_CREAT alone
        // would create its target.
        QCOMPARE(QFileInfo::exists(victim), how == "link");
    }

    // While another process keeps the lock the call gives up after a short
    // wait, and the next call once it is free goes through.
    void heldLockAnswersBusy()
    {
        HeldLock held(QString::fromStdString(fresh_->path));
        QTRY_VERIFY(held.Taken());
        int32_t inputs = -5;
        QCOMPARE(driver_->K7GetInput(2, inputs), ErrBusBusy);
        QCOMPARE(inputs, -5);
        // The text is fetched while the lock is still held, so it must be available without the
        // bus.
        const QString text = LastError();
        QVERIFY2(text.startsWith("Bus busy: bus file " + QString::fromStdString(fresh_->path) +
                                 " is locked by another process"),
                 qPrintable(text));
        held.Release();
        QCOMPARE(driver_->K7GetInput(2, inputs), Ok);
        // A successful call clears the error text.
        QCOMPARE(LastError(), QString());
    }

    // A caller that finds the bus busy and asks why gives up after one wait
    // for the lock, not one for each call: opening the bus and asking for
    // the text wait no longer than the call itself does.
    void heldLockCostsOneWait_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("InitializeRLB, then the text") << true;
        QTest::newRow("K7GetInput, then the text") << false;
    }

    void heldLockCostsOneWait()
    {
        QFETCH(bool, reopen);
        HeldLock held(QString::fromStdString(fresh_->path));
        QTRY_VERIFY(held.Taken());
        QElapsedTimer clock;
        // Started only once the lock is taken, so the time the holder needs to get going is not
        // counted.
        clock.start();
        int32_t inputs = 0;
        QCOMPARE(reopen ? driver_->InitializeRLB(0, 1) : driver_->K7GetInput(2, inputs),
                 ErrBusBusy);
        const QString text = LastError();
        const qint64 took = clock.elapsed();
        QVERIFY2(text.startsWith("Bus busy: "), qPrintable(text));
        // The limit is built from a single LockWaitMs plus 150 ms of slack, and the span covers
        // both the call and the fetching of its text.
        QVERIFY2(took < k7test::Deadline(Bus::LockWaitMs + 150),
                 qPrintable(QString("gave up after %1 ms").arg(took)));
        held.Release();
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        QCOMPARE(LastError(), QString());
    }

    // Another program rewriting the bus file without the lock, as cp,
    // truncate or an editor do, costs calls, never the process.
    void rewrittenUnderneath()
    {
        const QByteArray sound = fresh_->Bytes();
        const std::string path = fresh_->path;
        std::atomic<bool> stop{false};
        std::thread rewriter([&] {
            for (qsizetype round = 0; !stop; ++round) {
                // O_TRUNC empties the file before the write, so the driver can meet it with no
                // bytes, with a third of them (rounds 0, 3, 6 and so on) or whole.
                const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                const qsizetype length = round % 3 == 0 ? sound.size() / 3 : sound.size();
                if (fd >= 0 && write(fd, sound.constData(), static_cast<size_t>(length)) < 0)
                    break;
                close(fd);
            }
        });
        // Wrong answers are collected instead of asserted in the loop: a failing QVERIFY returns
        // at once, and destroying a std::thread that has not been joined ends the process.
        QStringList untrue;
        int refused = 0;
        for (int i = 0; i < 10000; ++i) {
            int32_t inputs = 0;
            const int32_t code = driver_->K7GetInput(2, inputs);
            if (code == Ok)
                continue;
            ++refused;
            const QString text = LastError();
            // "Success" is the system's text for errno 0, so finding it means the message names no
            // real cause.
            if (code != ErrBusUnavailable || !text.startsWith("Bus file ") ||
                text.contains("Success"))
                untrue << QString("%1: %2").arg(code).arg(text);
        }
        stop = true;
        rewriter.join();
        // The count depends on timing, so it is reported and not checked.
        qInfo("%d of 10000 calls refused while the file was rewritten", refused);
        QVERIFY2(untrue.isEmpty(), qPrintable(untrue.join('\n')));

        // The rewriter may have stopped after a short round, so the whole content is put back
        // first.
        QVERIFY(fresh_->Write(sound));
        int32_t inputs = 0;
        QTRY_COMPARE(driver_->K7GetInput(2, inputs), Ok);
    }

    void initializeOpensTheBusNamedNow()
    {
        FreshBus other;
        SIM_VERIFY_OK(other.Make("k7-at-3"));
        // Still the two devices of the first bus, although the second has already been made.
        QCOMPARE(driver_->GetNumberOfDevices(), 2);
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        QCOMPARE(driver_->GetNumberOfDevices(), 4);
        // The opening call is itself the first entry in the log of the bus it opened.
        QCOMPARE(other.bus.Log().value.front().Text(), std::string("InitializeRLB(0, 1) = 0"));
    }

    void opensLazilyAfterClose()
    {
        QCOMPARE(driver_->CloseRLB(), Ok);
        FreshBus other;
        SIM_VERIFY_OK(other.Make("two-k7"));
        // No InitializeRLB comes first: after CloseRLB this call opens the bus named now by
        // itself.
        QCOMPARE(driver_->K7SetOutput(3, 0x0F), Ok);
        QCOMPARE(other.bus.Output(418).value, 0x0F);
        // The first entry is the call itself, so opening lazily logs no InitializeRLB. Arguments
        // are logged in decimal, 0x0F as 15.
        QCOMPARE(other.bus.Log().value.front().Text(), std::string("K7SetOutput(3, 15) = 0"));
        // CloseRLB is the old bus's last entry, so the later call did not reach it.
        QCOMPARE(fresh_->bus.Log().value.back().Text(), std::string("CloseRLB() = 0"));
    }

private:
    QString LastError() { return LastErrorText(*driver_); }

    static bool WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A file that cannot be opened and an empty one both give an empty array.
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<RlbDriver> driver_;
    std::unique_ptr<FreshBus> fresh_;
};

QTEST_GUILESS_MAIN(TestDriverOpen)
#include "tst_driver_open.moc"
