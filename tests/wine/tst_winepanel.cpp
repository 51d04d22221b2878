// The panel on a Windows rlbsim.dll run under wine, as a person sees it: it
// starts and polls, a failure injected on the bus shows "Failed", Restart
// Device brings polling back, and no host outlives the panel. The 64-bit
// library runs in rlbhost.exe, the 32-bit one (the maker's kind) in
// rlbhost32.exe where this machine's kernel runs 32-bit programs.
#include <QDir>
#include <QFile>
#include <QTest>

#include "Desktop.h"
#include "PeHeader.h"
#include "Processes.h"
#include "WinePrefix.h"

using e2e::Desktop;

class WinePanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString missing = e2e::missingTools();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        // The first use's making of the prefix is k7ctl's test; the panel
        // here starts on a ready one, within the usual wait for its window.
        const wine::Loader loader = wine::FindLoader(pe::MachineAmd64);
        QVERIFY2(!loader.program.empty(), loader.problem.c_str());
        const std::string why = wine::PreparePrefix(loader.program, WINE_HOME "/k7sample/wine", {});
        QVERIFY2(why.empty(), why.c_str());
    }
    void init() { desktop_ = std::make_unique<Desktop>(); }
    void cleanup() { E2E_OK(e2e::endDesktop(desktop_)); }

    void panelRestartsAfterAFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("machine");
        QTest::newRow("x86_64 DLL in rlbhost.exe") << "x86_64" << int(pe::MachineAmd64);
        QTest::newRow("i386 DLL in rlbhost32.exe") << "i686" << int(pe::MachineI386);
    }

    void panelRestartsAfterAFailure()
    {
        QFETCH(QString, kind);
        QFETCH(int, machine);
        const wine::Loader loader = wine::FindLoader(static_cast<uint16_t>(machine));
        if (loader.program.empty())
            QSKIP(loader.problem.c_str());
        E2E_OK(desktop_->start(
            QStringLiteral("static"),
            {QStringLiteral("RLB_DRIVER=" WINDOWS_BUILD "/%1/bin/rlbsim.dll").arg(kind),
             QStringLiteral("XDG_DATA_HOME=" WINE_HOME)}));
        const QString mainId = desktop_->mainWindow();
        QVERIFY2(!mainId.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
        const QString bus = desktop_->filePath(QStringLiteral("bus"));
        QCOMPARE(k7test::driverHostsOn(bus).size(), 1);
        const QByteArray host = kind == QLatin1String("i686") ? "rlbhost32.exe" : "rlbhost.exe";
        QCOMPARE(k7test::processesOn(bus, host).size(), 1);
        E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 5000);

        QVERIFY(desktop_
                    ->rlbsim(
                        {QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("7")})
                    .ok());
        QVERIFY2(dismiss(QStringLiteral("Failed")), "no \"Failed\" message");

        QVERIFY(desktop_
                    ->rlbsim(
                        {QStringLiteral("fail"), QStringLiteral("K7GetInput"), QStringLiteral("0")})
                    .ok());
        QVERIFY(desktop_->clearLog());
        QVERIFY(desktop_->openMenu(mainId, QStringLiteral("alt+c")));
        QVERIFY(desktop_->keys({QStringLiteral("Up"), QStringLiteral("Return")}));
        E2E_TRY_VERIFY(desktop_->log(QStringLiteral("K7GetInput")).size() >= 2, 10000);

        QVERIFY(desktop_->focus(mainId));
        QVERIFY(desktop_->keys({QStringLiteral("alt+x")}));
        QVERIFY(desktop_->panel().waitForFinished(10000));
        QCOMPARE(desktop_->panel().exitCode(), 0);
        E2E_TRY_VERIFY(k7test::driverHostsOn(bus).isEmpty(), 5000);
    }

private:
    // Closes a message box with Enter, as a person would.
    bool dismiss(const QString& title) const
    {
        const QString box = desktop_->waitForWindow(title, 8000);
        if (box.isEmpty() || !desktop_->focus(box) || !desktop_->keys({QStringLiteral("Return")}))
            return false;
        return e2e::waitFor([&] { return desktop_->isVisible(box, title); }, false, 5000) == false;
    }

    std::unique_ptr<Desktop> desktop_;
};

QTEST_GUILESS_MAIN(WinePanelTest)
#include "tst_winepanel.moc"
