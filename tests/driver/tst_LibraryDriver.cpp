/*
 * Checks how a driver library is chosen, loaded and refused. The simulator library is loaded for
 * real and driven through the RlbDriver interface, from initialising the bus to closing it.
 * Libraries that lack a function, do not exist or are named without a folder must yield no driver
 * and an error that names the cause. The choice of library is tested apart from loading, as a
 * plain mapping from RLB_DRIVER and the program's folder to a path.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "LibraryDriver.h"

class LibraryDriverTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // Points the simulator's bus at a path inside the temporary folder. It has to be set
        // before a test loads the library and initialises it.
        qputenv("RLBSIM_BUS", dir_.filePath(QStringLiteral("bus")).toUtf8());
    }

    void bindsTheSimulatedBus()
    {
        DriverLoadResult loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
        QVERIFY2(loaded.driver, loaded.error.c_str());
        // The reference depends on loaded, which therefore has to live to the end of the test.
        RlbDriver& d = *loaded.driver;
        QCOMPARE(d.InitializeRLB(0, 1), 0);
        QVERIFY(d.GetNumberOfDevices() >= 2);
        int32_t type = 0, serial = 0, spare = 0, address = -1;
        QCOMPARE(d.GetDeviceInfo(0, type, serial, spare, address), 0);
        QCOMPARE(type, 1);
        QCOMPARE(serial, 417);
        // Address comes from the GetDeviceInfo call above. The outputs 0xF0 read back as 0x0F, the
        // eight bits inverted.
        QCOMPARE(d.K7SetOutput(address, 0xF0), 0);
        int32_t inputs = -1;
        QCOMPARE(d.K7GetInput(address, inputs), 0);
        QCOMPARE(inputs, 0x0F); // wired back: an output that is on shows its input on

        // A call to an address where no K7 is fails and leaves a text behind.
        QVERIFY(d.K7SetOutput(14, 0) != 0);
        ErrorTextBuffer text{};
        d.GetLastErrorText(text);
        QVERIFY(text[0] != '\0');
        QCOMPARE(d.CloseRLB(), 0);
    }

    void refusesALibraryLackingAFunction()
    {
        DriverLoadResult loaded = LoadDriverLibrary(INCOMPLETE_LIBRARY);
        QVERIFY(!loaded.driver);
        // The error must name both the missing function and the library, so that the user can tell
        // which file is at fault.
        QVERIFY2(loaded.error.find("CloseRLB") != std::string::npos, loaded.error.c_str());
        QVERIFY(loaded.error.find(INCOMPLETE_LIBRARY) != std::string::npos);
    }

    void refusesAMissingLibrary()
    {
        const std::string path = dir_.filePath(QStringLiteral("nothing.so")).toStdString();
        DriverLoadResult loaded = LoadDriverLibrary(path);
        QVERIFY(!loaded.driver);
        QVERIFY2(loaded.error.find(path) != std::string::npos, loaded.error.c_str());
    }

    void choosesTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default: the simulator in the private library folder")
            << QByteArray()
            << QStringLiteral("/opt/k7/bin/" K7_DRIVER_FROM_PROGRAM "/librlbsim.so");
        QTest::newRow("RLB_DRIVER names another library")
            << QByteArray("/usr/lib/other.so") << QStringLiteral("/usr/lib/other.so");
        // The expected path is built from the current folder, so the tests must leave that folder
        // as they found it.
        QTest::newRow("a relative path is taken from the working directory")
            << QByteArray("drivers/other.so") << QDir::currentPath() + "/drivers/other.so";
        QTest::newRow("a bare name is left for the loader to refuse")
            << QByteArray("other.so") << QStringLiteral("other.so");
    }

    // A name without a folder would be looked up along the library search
    // path, where an empty element means whatever folder the panel runs in.
    void refusesANameWithoutAFolder()
    {
        const QString name = QStringLiteral("trap.so");
        // A loadable library lies in the current folder under the bare name, so the refusal cannot
        // be put down to a missing file.
        QVERIFY(QFile::copy(RLBSIM_LIBRARY, dir_.filePath(name)));
        const QString kept = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        DriverLoadResult loaded = LoadDriverLibrary(name.toStdString());
        // Going back comes before the checks on the result, because a failing QVERIFY leaves the
        // function at once and the later tests would run in the temporary folder.
        QVERIFY(QDir::setCurrent(kept));
        QVERIFY(!loaded.driver);
        QVERIFY2(loaded.error.find("\"trap.so\" is not a path to a file") != std::string::npos,
                 loaded.error.c_str());
    }

    void choosesTheLibrary()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, expected);
        // An empty value in a row stands for the variable not being set at all.
        if (env.isEmpty())
            qunsetenv("RLB_DRIVER");
        else
            qputenv("RLB_DRIVER", env);
        QCOMPARE(QString::fromStdString(ChooseDriverLibrary("/opt/k7/bin")), expected);
        qunsetenv("RLB_DRIVER");
    }

private:
    // One folder serves the whole test object and is removed with it.
    QTemporaryDir dir_;
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(LibraryDriverTest)
#include "tst_LibraryDriver.moc"
