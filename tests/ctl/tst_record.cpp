// k7ctl record and plot as separate programs on a private bus: input flips
// made through the simulator come back through viewers no one here wrote,
// a stop signal leaves a whole file, a full disk and bad options are refused
// with their exit statuses, and the plot has the size asked for.
#include <QtTest>

#include <QImage>

#include <csignal>
#include <map>

#include "CtlBus.h"
#include "VcdReader.h"
#include "k7/k7.h"

namespace {

struct Tool {
    int code = -1;
    QString out, err;
};

Tool RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Tool t;
    if (!p.waitForFinished(CtlBus::FinishMs)) {
        p.kill();
        p.waitForFinished();
        return t;
    }
    t.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err = QString::fromUtf8(p.readAllStandardError());
    return t;
}

// The input bytes a recording went through, in order, the first included.
std::vector<int> InputBytes(const k7rec::Recording& rec)
{
    std::map<int64_t, std::map<int, uint32_t>> at; // time -> line -> value
    for (int n = 1; n <= 8; ++n)
        if (const k7rec::Trace* t = rec.Find("in" + std::to_string(n)))
            for (const auto& [ns, value] : t->changes)
                at[ns][n] = value;
    std::vector<int> bytes;
    int byte = 0;
    for (const auto& [ns, lines] : at) {
        for (const auto& [n, value] : lines)
            byte = value ? byte | (1 << (n - 1)) : byte & ~(1 << (n - 1));
        if (bytes.empty() || bytes.back() != byte)
            bytes.push_back(byte);
    }
    return bytes;
}

std::optional<k7rec::Recording> Read(const QString& path)
{
    std::string error;
    return k7rec::ReadVcdFile(path.toStdString(), &error);
}

} // namespace

class TestK7ctlRecord : public QObject {
    Q_OBJECT
private slots:
    void flipsThroughViewers_data();
    void flipsThroughViewers();
    void triggerPlaced_data();
    void triggerPlaced();
    void controllerWrites();
    void idleCapture_data();
    void idleCapture();
    void fullDisk();
    void plotSize_data();
    void plotSize();
    void refused_data();
    void refused();
};

// Scripted flips while a real k7ctl record runs at 1 ms, then SIGTERM: the
// file is whole (vcd2fst takes it without a warning) and its inputs go
// through the scripted bytes in order, none lost.
void TestK7ctlRecord::flipsThroughViewers_data()
{
    QTest::addColumn<bool>("plain");
    QTest::newRow("full VCD, our reader") << false;
    QTest::newRow("plain VCD, sigrok-cli") << true;
}

void TestK7ctlRecord::flipsThroughViewers()
{
    QFETCH(bool, plain);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flips.vcd"));
    QProcess record;
    QStringList args{"record", "-o", path, "--interval", "1ms"};
    if (plain)
        args << "--vcd"
             << "plain";
    bus.Start(record, args);
    QVERIFY(record.waitForStarted(CtlBus::FinishMs));
    // The head is on disk after the first flush: polling has begun.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, CtlBus::FinishMs);

    std::vector<int> script{0};
    for (int i = 1; i <= 40; ++i)
        script.push_back((i * 37) % 256); // 37 is odd: no byte twice in a row
    for (size_t i = 1; i < script.size(); ++i) {
        QCOMPARE(bus.Sim({"set-inputs", "417", QString::number(script[i])}).exitCode, 0);
        // Two reads logged after the change: the second began after it, so
        // a poll has seen this byte before the next one comes.
        QCOMPARE(bus.Sim({"log", "--clear"}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(bus.Log({"K7GetInput"}).size() >= 2, CtlBus::FinishMs);
    }
    // The last byte flushed to the file, so the poll has seen every flip.
    QTRY_VERIFY_WITH_TIMEOUT(Read(path) && !InputBytes(*Read(path)).empty() &&
                                 InputBytes(*Read(path)).back() == script.back(),
                             CtlBus::FinishMs);

    ::kill(static_cast<pid_t>(record.processId()), SIGTERM);
    QVERIFY(record.waitForFinished(CtlBus::FinishMs));
    QCOMPARE(record.exitStatus(), QProcess::NormalExit);
    QVERIFY2(record.exitCode() == 0, record.readAllStandardError().constData());

    const Tool fst = RunTool(QStringLiteral(K7_VCD2FST), {path, path + ".fst"});
    QVERIFY2(fst.code == 0, qPrintable(fst.err));
    QVERIFY2(!(fst.out + fst.err).contains(QLatin1String("warn"), Qt::CaseInsensitive),
             qPrintable(fst.out + fst.err));

    std::optional<k7rec::Recording> rec;
    if (plain) {
        const Tool sigrok =
            RunTool(QStringLiteral(K7_SIGROK_CLI), {"-I", "vcd", "-i", path, "-O", "vcd"});
        QVERIFY2(sigrok.code == 0, qPrintable(sigrok.err));
        std::string error;
        rec = k7rec::ReadVcd(sigrok.out.toStdString(), &error);
        QVERIFY2(rec, error.c_str());
    } else {
        rec = Read(path);
        QVERIFY(rec);
    }
    QCOMPARE(InputBytes(*rec), script);
    // The end the signal wrote: a last stamp for the looks after the last change.
    int64_t lastChange = 0;
    for (int n = 1; n <= 8; ++n)
        if (const k7rec::Trace* t = rec->Find("in" + std::to_string(n)))
            lastChange = std::max(lastChange, t->changes.back().first);
    QVERIFY2(rec->endNs > lastChange, qPrintable(QString::number(rec->endNs)));
}

void TestK7ctlRecord::triggerPlaced_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rise"); // where in1's rise lands: start, inside or end
    QTest::newRow("0 %") << QStringList{"--pre-trigger", "0%"} << "start";
    QTest::newRow("50 %") << QStringList{"--pre-trigger", "50%"} << "inside";
    QTest::newRow("100 %") << QStringList{"--pre-trigger", "100%"} << "end";
    QTest::newRow("--wait-trigger") << QStringList{"--wait-trigger"} << "start";
}

// A capture of 20 looks on in1's rise: the pre-trigger share comes before
// the rise, and the capture ends by itself after its count.
void TestK7ctlRecord::triggerPlaced()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rise);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.vcd"));
    QProcess record;
    bus.Start(record, QStringList{"record", "-o", path, "--interval", "1ms", "--trigger", "in1=r",
                                  "--count", "20"} +
                          options);
    QVERIFY(record.waitForStarted(CtlBus::FinishMs));
    // Enough polls for a full ring of looks from before the trigger.
    QTRY_VERIFY_WITH_TIMEOUT(bus.Log({"K7GetInput"}).size() >= 40, CtlBus::FinishMs);
    QCOMPARE(bus.Sim({"set-inputs", "417", "1"}).exitCode, 0);
    QVERIFY(record.waitForFinished(CtlBus::FinishMs));
    QVERIFY2(record.exitCode() == 0, record.readAllStandardError().constData());

    const std::optional<k7rec::Recording> rec = Read(path);
    QVERIFY(rec);
    const k7rec::Trace* in1 = rec->Find("in1");
    QVERIFY(in1);
    const auto& changes = in1->changes;
    QVERIFY(!changes.empty());
    if (rise == QLatin1String("start")) {
        QCOMPARE(changes.size(), size_t(1));
        QCOMPARE(changes[0].second, 1u);
        return;
    }
    QCOMPARE(changes.size(), size_t(2));
    QCOMPARE(changes[0].second, 0u);
    QCOMPARE(changes[1].second, 1u);
    QVERIFY(changes[1].first > changes[0].first);
    // The file ends one tick of its timescale after its last look.
    const bool last = rec->endNs - changes[1].first <= rec->timescaleNs;
    QVERIFY2(
        last == (rise == QLatin1String("end")),
        qPrintable(
            QStringLiteral("rise at %1 ns, end at %2 ns").arg(changes[1].first).arg(rec->endNs)));
}

// The outputs and motors that another program controls, as it writes them:
// the recorder only reads, and learns of them through libk7's events.
void TestK7ctlRecord::controllerWrites()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.vcd"));
    QProcess record;
    bus.Start(record, {"record", "-o", path, "--interval", "1ms"});
    QVERIFY(record.waitForStarted(CtlBus::FinishMs));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, CtlBus::FinishMs);

    // The controller in this process, on the same bus and runtime folder.
    for (const char* name : {"RLBSIM_BUS", "XDG_RUNTIME_DIR"})
        qputenv(name, bus.env().value(QString::fromLatin1(name)).toUtf8());
    qunsetenv("RLB_DRIVER");
    {
        const auto last = [&](const char* line) -> int {
            const std::optional<k7rec::Recording> rec = Read(path);
            const k7rec::Trace* t = rec ? rec->Find(line) : nullptr;
            return t && !t->changes.empty() ? int(t->changes.back().second) : -1;
        };
        // Each write seen before the next: the recorder reads the bytes at its polls.
        k7::Device controller; // outputs all ON, motors off
        QTRY_COMPARE_WITH_TIMEOUT(last("out5"), 1, CtlBus::FinishMs);
        controller.SetOutputs(0xF0);
        controller.SetMotor(1, k7::Motor::Forward);
        QTRY_COMPARE_WITH_TIMEOUT(last("motor1"), 1, CtlBus::FinishMs);
        QCOMPARE(last("out1"), 1); // ON, its bit clear on the K7
        QCOMPARE(last("out5"), 0);
    }
    ::kill(static_cast<pid_t>(record.processId()), SIGTERM);
    QVERIFY(record.waitForFinished(CtlBus::FinishMs));
    QVERIFY2(record.exitCode() == 0, record.readAllStandardError().constData());
    const std::optional<k7rec::Recording> rec = Read(path);
    QVERIFY(rec);
    // From OFF (nothing known) to ON at the start state, and OFF again.
    const k7rec::Trace* out5 = rec->Find("out5");
    QVERIFY(out5);
    QCOMPARE(out5->changes.size(), size_t(3));
}

void TestK7ctlRecord::idleCapture_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("vcd") << "vcd";
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
}

// A capture of a bus where nothing changes grows with changes, not with time:
// a long one has the lines of a short one. A VCD ends at the duration asked for.
void TestK7ctlRecord::idleCapture()
{
    QFETCH(QString, format);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir dir;
    std::map<QString, QByteArray> text;
    for (const char* duration : {"300ms", "1500ms"}) {
        const QString path = dir.filePath(QString::fromLatin1(duration));
        const CtlRun run = bus.Ctl({"record", "-o", path, "--format", format, "--interval", "1ms",
                                    "--duration", QString::fromLatin1(duration)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text[QString::fromLatin1(duration)] = file.readAll();
    }
    QCOMPARE(text["1500ms"].count('\n'), text["300ms"].count('\n'));
    if (format != QLatin1String("vcd"))
        return;
    std::string error;
    const std::optional<k7rec::Recording> rec =
        k7rec::ReadVcd(text["1500ms"].toStdString(), &error);
    QVERIFY2(rec, error.c_str());
    QCOMPARE(rec->endNs, int64_t(1500000000));
}

// A write that fails ends the recording with exit status 4 and says so.
void TestK7ctlRecord::fullDisk()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = bus.Ctl({"record", "-o", "/dev/full", "--interval", "1ms", "--count", "20"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(QLatin1String("/dev/full")) ||
                 run.err.contains(QLatin1String("space"), Qt::CaseInsensitive),
             qPrintable(run.err));
}

void TestK7ctlRecord::plotSize_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::newRow("PNG, 1280 by default") << QStringList{} << "p.png" << 1280;
    QTest::newRow("PNG, --width 800") << QStringList{"--width", "800"} << "p.png" << 800;
    QTest::newRow("PNG, a window")
        << QStringList{"--from", "5ms", "--to", "15ms"} << "p.png" << 1280;
    QTest::newRow("SVG") << QStringList{} << "p.svg" << 0;
}

// A recording of the bus drawn by k7ctl plot: a PNG of the width asked for
// and a row for every line, or an SVG.
void TestK7ctlRecord::plotSize()
{
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    QFETCH(int, width);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QTemporaryDir dir;
    const QString vcd = dir.filePath(QStringLiteral("r.vcd"));
    const QString out = dir.filePath(name);
    QCOMPARE(bus.Ctl({"record", "-o", vcd, "--interval", "1ms", "--count", "30"}).exitCode, 0);
    const CtlRun plot = bus.Ctl(QStringList{"plot", vcd, "-o", out} + options);
    QVERIFY2(plot.exitCode == 0, qPrintable(plot.err));
    if (width == 0) {
        QFile svg(out);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        return;
    }
    const QImage image(out);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), width);
    // 8 inputs, 8 outputs and 2 motors, a row each, at 30 pixels a row.
    QVERIFY2(image.height() > 18 * 30, qPrintable(QString::number(image.height())));
}

void TestK7ctlRecord::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("format") << QStringList{"record", "--format", "wav"} << "--format";
    QTest::newRow("interval too short")
        << QStringList{"record", "--interval", "500us"} << "--interval";
    QTest::newRow("interval too long")
        << QStringList{"record", "--interval", "11s"} << "--interval";
    QTest::newRow("duration and count")
        << QStringList{"record", "--duration", "1s", "--count", "5"} << "give one";
    QTest::newRow("trigger line") << QStringList{"record", "--trigger", "in9=r"} << "--trigger";
    QTest::newRow("pre-trigger share")
        << QStringList{"record", "--trigger", "in1=r", "--count", "9", "--pre-trigger", "120%"}
        << "--pre-trigger";
    QTest::newRow("pre-trigger alone")
        << QStringList{"record", "--pre-trigger", "50%"} << "give --trigger";
    QTest::newRow("wait without trigger")
        << QStringList{"record", "--wait-trigger"} << "give --trigger";
    QTest::newRow("rotate stdout") << QStringList{"record", "--rotate", "1M"} << "-o FILE";
    QTest::newRow("rotate word") << QStringList{"record", "-o", "x.vcd", "--rotate", "often"}
                                 << "--rotate";
    QTest::newRow("rate without csv") << QStringList{"record", "--rate", "1000"} << "--format csv";
    QTest::newRow("timescale") << QStringList{"record", "--timescale", "1ps"} << "--timescale";
    QTest::newRow("vcd layout") << QStringList{"record", "--vcd", "fancy"} << "--vcd";
    QTest::newRow("plot without -o") << QStringList{"plot", "r.vcd"} << ".png or .svg";
    QTest::newRow("plot backwards")
        << QStringList{"plot", "r.vcd", "-o", "p.png", "--from", "2s", "--to", "1s"} << "--to";
    QTest::newRow("plot takes no --count")
        << QStringList{"plot", "r.vcd", "--count", "3"} << "--count";
}

// Refused before the bus is opened: exit status 2 and the option named.
void TestK7ctlRecord::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(bus.Log().isEmpty());
}

QTEST_GUILESS_MAIN(TestK7ctlRecord)
#include "tst_record.moc"
