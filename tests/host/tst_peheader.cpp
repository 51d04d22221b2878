// The PE header as the program reads it to pick a host under wine: real
// libraries and a program made by the Windows cross builds, and headers made
// from them at test time for the cases no compiler here makes (ARM64, a file
// cut short), beside files that are not Windows ones at all.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "DriverChoice.h"
#include "PeHeader.h"
#include "WindowsLibrary.h"

namespace {

QByteArray Bytes(const char* path)
{
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 PeOffset(const QByteArray& image)
{
    return qFromLittleEndian<quint32>(image.constData() + 0x3C);
}

// The same file with another machine in its file header.
QByteArray WithMachine(QByteArray image, quint16 machine)
{
    qToLittleEndian(machine, image.data() + PeOffset(image) + 4);
    return image;
}

const char I386Dll[] = WINDOWS_BUILD "/i686/bin/rlbsim.dll";
const char Amd64Dll[] = WINDOWS_BUILD "/x86_64/bin/rlbsim.dll";
const char I386Exe[] = WINDOWS_BUILD "/i686/bin/rlbsim.exe";

} // namespace

class PeHeaderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void readsTheHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<int>("machine");
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("host");    // the host that runs it, if any
        QTest::addColumn<QString>("problem"); // words the refusal must contain

        const QByteArray dll32 = Bytes(I386Dll), dll64 = Bytes(Amd64Dll);
        QVERIFY(dll32.size() > 1024 && dll64.size() > 1024);
        QTest::newRow("i386 DLL") << dll32 << true << 0x14C << true << "rlbhost32.exe"
                                  << "";
        QTest::newRow("x86-64 DLL") << dll64 << true << 0x8664 << true << "rlbhost.exe"
                                    << "";
        QTest::newRow("ARM64 DLL") << WithMachine(dll64, 0xAA64) << true << 0xAA64 << true << ""
                                   << "for ARM64 machines";
        QTest::newRow("unknown machine")
            << WithMachine(dll32, 0x0200) << true << 0x0200 << true << ""
            << "for 0x0200 machines";
        QTest::newRow("EXE") << Bytes(I386Exe) << true << 0x14C << false << ""
                             << "is a Windows program, not a library";
        QTest::newRow("cut in the DOS header") << dll32.left(0x30) << true << 0 << false << ""
                                               << "DOS header is cut short";
        QTest::newRow("cut in the PE header")
            << dll32.left(int(PeOffset(dll32)) + 10) << true << 0 << false << ""
            << "PE header is missing or cut short";
        QByteArray noSignature = dll32;
        noSignature[int(PeOffset(dll32))] = 'N';
        QTest::newRow("no PE signature") << noSignature << true << 0 << false << ""
                                         << "no PE signature";
        QTest::newRow("text file")
            << QByteArray("RLB driver notes\nMZ is not here\n") << false << 0 << false << ""
            << "";
        QTest::newRow("ELF library") << Bytes(RLBSIM_SO) << false << 0 << false << ""
                                     << "";
        QTest::newRow("empty file") << QByteArray() << false << 0 << false << ""
                                    << "";
    }

    void readsTheHeader()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, portable);
        QFETCH(int, machine);
        QFETCH(bool, library);
        QFETCH(QString, host);
        QFETCH(QString, problem);
        const QString path = dir_.filePath(QStringLiteral("driver.dll"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
        out.close();

        const pe::Header h = pe::Read(path.toStdString());
        QCOMPARE(h.portable, portable);
        QCOMPARE(int(h.machine), machine);
        QCOMPARE(h.library, library);
        if (!portable)
            return;
        const std::string why = WindowsLibraryProblem(path.toStdString(), h);
        QVERIFY2(QString::fromStdString(why).contains(problem), why.c_str());
        QCOMPARE(why.empty(), problem.isEmpty());
        if (why.empty())
            QCOMPARE(QString::fromStdString(WindowsHostName(h.machine)), host);
        else
            QVERIFY2(why.find(path.toStdString()) != std::string::npos, "names the library");
    }

    // Named in RLB_DRIVER, a Windows file no host can run is refused before
    // anything starts, with the reason.
    void openDriverRefusesAnArm64Library()
    {
        const QString path = dir_.filePath(QStringLiteral("arm64.dll"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(WithMachine(Bytes(Amd64Dll), 0xAA64));
        out.close();
        qputenv("RLB_DRIVER", path.toUtf8());
        qunsetenv("RLB_DRIVER_HOST");
        const DriverLoadResult loaded = OpenDriver("/nonexistent/bin");
        qunsetenv("RLB_DRIVER");
        QVERIFY(!loaded.driver);
        QVERIFY2(loaded.error.find("ARM64") != std::string::npos, loaded.error.c_str());
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(PeHeaderTest)
#include "tst_peheader.moc"
