// The recorder's files as written: the VCD's layout, the CSVs' rows, JSONL's
// events, flushing, rotation and a full disk.
#include "Scripted.h"

#include "K7Version.h"
#include "VcdReader.h"

#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>
#include <QTemporaryDir>

using namespace k7rec;

// Writes scripted looks through the recorder as VCD, CSV or JSONL and compares the files with text
// worked out by hand from the script. Most tests go from scripted::Flips through scripted::Record,
// which also closes the file, to scripted::ReadAll for the raw text or to the VCD reader for the
// traces. Tests that need their own clock, a rotation limit, a failing write or a very long
// capture drive a Recorder directly. Qt Test runs a _data slot first and then its test once for
// each row. The tests share only the temporary folder and use different file names in it, so they
// do not depend on each other's order.
class tst_Formats : public QObject {
    Q_OBJECT

private slots:
    void timescales_data();
    void timescales();
    void vcdLayout();
    void vcdOnlyChanges();
    void vcdFromATrigger();
    void vcdReadsBack_data();
    void vcdReadsBack();
    void vcdRefusesForeignText_data();
    void vcdRefusesForeignText();
    void eventCsv();
    void rateCsv();
    void jsonl();
    void flushesWithinASecond();
    void rotatesBySizeAndTime();
    void fullDiskIsReported();
    void cutBackToTheLastFlush();
    void idleHourStaysSmall_data();
    void idleHourStaysSmall();

private:
    QTemporaryDir dir_;
    // The recorder takes std::string paths and Qt's readers take QString; both come from
    // dir_.filePath, so the same name reaches the same file.
    std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }
};

void tst_Formats::timescales_data()
{
    QTest::addColumn<QString>("text");
    // Zero can stand for a refusal because no accepted scale is 0 ns long.
    QTest::addColumn<qint64>("ns"); // 0: refused
    QTest::newRow("default") << "1 us" << qint64(1000);
    QTest::newRow("no space") << "10ms" << qint64(10'000'000);
    // 100 s is 10^11 ns, more than 32 bits hold, so a narrower type anywhere in the parser would
    // show here.
    QTest::newRow("100 s") << "100 s" << qint64(100'000'000'000);
    QTest::newRow("1 ns") << "1 ns" << qint64(1);
    // The scale is kept as whole nanoseconds, and 100 ps would be a tenth of one.
    QTest::newRow("finer than ns") << "100 ps" << qint64(0);
    QTest::newRow("not 1, 10, 100") << "5 us" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void tst_Formats::timescales()
{
    QFETCH(QString, text);
    QFETCH(qint64, ns);
    auto scale = Timescale::Parse(text.toStdString());
    QCOMPARE(scale.has_value(), ns != 0);
    if (scale) {
        QCOMPARE(scale->ns, ns);
        // The text form has to parse back to the same scale, whichever spelling came in: "10ms"
        // without its space must survive the round trip too.
        QCOMPARE(Timescale::Parse(scale->Text())->ns, ns);
    }
}

void tst_Formats::vcdLayout()
{
    // Looks are 1 ms apart and a tick is 1 us, so look i stands at #(i * 1000): the lost poll of
    // look 3 at #3000, the failure of look 5 at #5000.
    auto samples = scripted::Flips(10, 1'000'000);
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, scripted::Info(), Path("l.vcd")));
    QString vcd = scripted::ReadAll(dir_.filePath("l.vcd"));
    QVERIFY(vcd.startsWith("$date 2026-12-19 12:00:00 +0000 $end\n"));
    QVERIFY(vcd.contains("$version k7ctl " K7_VERSION " $end\n"));
    QVERIFY(vcd.contains("$timescale 1 us $end\n"));
    QVERIFY(vcd.contains("$comment clock steady (CLOCK_MONOTONIC), resolution 1 ns $end\n"));
    for (const char* scope : {"inputs", "outputs", "motors"})
        QVERIFY(vcd.contains(QString("$scope module %1 $end").arg(scope)));
    QVERIFY(vcd.contains("$var wire 1 ! in1 $end\n"));
    QVERIFY(vcd.contains("$var wire 1 0 out8 $end\n"));
    QVERIFY(vcd.contains("$var wire 2 2 motor2 $end\n"));
    // The whole state at #0 twice: in $dumpvars and as plain values after it.
    QString state = vcd.section("#0\n$dumpvars\n", 1).section("$end\n", 0, 0);
    // One line for each wire: 8 inputs, 8 outputs and 2 motors.
    QCOMPARE(state.count('\n'), 18);
    QVERIFY(vcd.contains("$dumpvars\n" + state + "$end\n" + state));
    QVERIFY(vcd.contains("#3000\n$comment lost poll $end\n"));
    QVERIFY(vcd.contains("#5000\n$comment failed: K7GetInputs returned 3 $end\n"));
    QVERIFY(vcd.contains("#7000\n$comment restart $end\n$comment failed state ended $end\n"));
    // At look 4 in1 is 4 % 2 = 0, out2 repeats in1 of look 3 and so is 1, and motor 1 enters state
    // 4 / 4 = 1, written b01. The ids !, * and 1 belong to in1, out2 and motor1.
    QVERIFY(vcd.contains("#4000\n0!\n1*\nb01 1\n"));
    // Look 9 is the last and already has a stamp of its own, so the closing stamp is one tick
    // later; without it the last values would have no length.
    QVERIFY(vcd.endsWith("#9000\n1!\n0*\n#9001\n"));
}

// An idle stretch writes nothing, and a coarse timescale puts close changes under one stamp.
void tst_Formats::vcdOnlyChanges()
{
    std::vector<Sample> samples(1000);
    for (int i = 0; i < 1000; ++i)
        samples[i].timeNs = i * 1'000'000;
    // Two looks hold the 1, but only the first is a change; the second must add nothing.
    samples[500].inputs = 1;
    samples[501].inputs = 1;
    samples[502].inputs = 0; // 1 ms after the rise: the same 10 ms stamp
    CaptureInfo info = scripted::Info();
    info.timescale = *Timescale::Parse("10 ms");
    info.date.clear(); // the time of writing, then
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, info, Path("c.vcd")));
    QString vcd = scripted::ReadAll(dir_.filePath("c.vcd"));
    QVERIFY2(
        QRegularExpression(R"(^\$date \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) \$end\n)")
            .match(vcd)
            .hasMatch(),
        qPrintable(vcd.left(60)));
    // Counted from the end, the last two pieces are the $dumpvars block and what follows it, so
    // the body begins at #0 with the declarations left out.
    QString body = vcd.section("$end\n", -2);
    // #0, #50 once for both changes, and the end stamp.
    QCOMPARE(body.count(QRegularExpression("^#", QRegularExpression::MultilineOption)), 3);
    // The rise at 500 ms and the fall at 502 ms both divide down to tick 50 and keep their order
    // under it. The last look, at 999 ms, falls in tick 99, which has no stamp yet, so the closing
    // stamp is that tick and not one past it.
    QVERIFY(body.endsWith("#50\n1!\n0!\n#99\n"));
}

// Looks before a trigger have negative times, which a VCD cannot hold: the file
// starts at the first look and says where the trigger is.
void tst_Formats::vcdFromATrigger()
{
    // Shifted by 4 ms, the looks run from -4 ms to 5 ms. Counting from the first look puts time 0
    // at tick 4000 and gives the same stamps as the unshifted recording in vcdLayout.
    auto samples = scripted::Flips(10, 1'000'000);
    for (auto& s : samples)
        s.timeNs -= 4'000'000;
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, scripted::Info(), Path("t.vcd")));
    QString vcd = scripted::ReadAll(dir_.filePath("t.vcd"));
    QVERIFY(vcd.contains("$comment trigger at #4000, time 0 of the capture $end\n"));
    QVERIFY(vcd.contains("$enddefinitions $end\n#0\n$dumpvars\n"));
    QVERIFY(vcd.contains("#4000\n0!\n1*\nb01 1\n"));
    QVERIFY(vcd.endsWith("#9000\n1!\n0*\n#9001\n"));
    std::string error;
    QVERIFY2(ReadVcd(vcd.toStdString(), &error), error.c_str());
}

void tst_Formats::vcdReadsBack_data()
{
    QTest::addColumn<bool>("plain");
    QTest::newRow("full") << false;
    QTest::newRow("plain") << true;
}

void tst_Formats::vcdReadsBack()
{
    QFETCH(bool, plain);
    auto samples = scripted::Flips(12, 250'000);
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, scripted::Info(plain), Path("r.vcd")));
    std::string error;
    auto rec = ReadVcdFile(Path("r.vcd"), &error);
    QVERIFY2(rec, error.c_str());
    QString vcd = scripted::ReadAll(dir_.filePath("r.vcd"));
    QCOMPARE(vcd.contains("$comment lost poll"), !plain);
    // Plain mode splits each 2-bit motor into two 1-bit wires. They take ids 1 to 4, which leaves
    // 5 for the failed wire that replaces the failure comments.
    QCOMPARE(vcd.contains("$var wire 1 1 motor1_0 $end\n$var wire 1 2 motor1_1 $end\n"), plain);
    QCOMPARE(vcd.contains("$scope module state $end\n$var wire 1 5 failed $end\n"), plain);
    // Plain: 8 inputs, 8 outputs, 2 motors of 2 bits each and the failed wire make 21. Full: 18,
    // as the failed state is in comments and not in a trace.
    QCOMPARE(rec->traces.size(), size_t(plain ? 8 + 8 + 4 + 1 : 18));
    QCOMPARE(rec->endNs, int64_t(11 * 250'000 + 1000)); // one tick past the last change
    const Trace* in1 = rec->Find("in1");
    QVERIFY(in1);
    // The starting value counts as a change: one entry at look 0 and eleven flips after it. A line
    // that stays put, such as in8 below, has just that one entry.
    QCOMPARE(in1->changes.size(), size_t(12));
    QCOMPARE(in1->changes[3], std::make_pair(int64_t(750'000), 1u));
    QCOMPARE(rec->Find("in8")->changes.size(), size_t(1));
    if (!plain)
        QCOMPARE(rec->Find("motor1")->changes.back(), std::make_pair(int64_t(2'000'000), 2u));
    else
        QCOMPARE(rec->Find("motor1_1")->changes.back(), std::make_pair(int64_t(2'000'000), 1u));
    // Both modes must give the same span, look 5 at 1.25 ms to look 7 at 1.75 ms, though one reads
    // it from comments and the other from a wire.
    QCOMPARE(rec->failedSpans.size(), size_t(1));
    QCOMPARE(rec->failedSpans[0], std::make_pair(int64_t(1'250'000), int64_t(1'750'000)));
    // A restart is written only as a comment, so a plain file loses it.
    QCOMPARE(rec->restarts, plain ? std::vector<int64_t>{} : std::vector<int64_t>{1'750'000});
}

void tst_Formats::vcdRefusesForeignText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    // The smallest head that gets past the check for wires, so that the rows built on it fail at
    // their stamp or timescale and not earlier.
    QString head = "$var wire 1 ! in1 $end\n$enddefinitions $end\n";
    QTest::newRow("no wires") << "not a recording"
                              << "no wires declared";
    QTest::newRow("a bad stamp") << head + "#12x\n1!\n"
                                 << "\"#12x\" is not a time stamp";
    QTest::newRow("a negative stamp") << head + "#-5\n"
                                      << "\"#-5\" is not a time stamp";
    // Twenty nines are beyond a signed 64-bit number, whose largest value is about 9.2 * 10^18.
    QTest::newRow("an overflowing stamp") << head + "#99999999999999999999\n"
                                          << "is not a time stamp";
    QTest::newRow("a bad timescale") << "$timescale 5 us $end\n" + head << "is not 1, 10 or 100";
}

void tst_Formats::vcdRefusesForeignText()
{
    QFETCH(QString, text);
    QFETCH(QString, says);
    std::string error;
    QVERIFY(!ReadVcd(text.toStdString(), &error));
    QVERIFY2(QString::fromStdString(error).contains(says), error.c_str());
}

void tst_Formats::eventCsv()
{
    auto samples = scripted::Flips(8, 1'500'000);
    QVERIFY(scripted::Record(samples, FormatKind::EventCsv, scripted::Info(), Path("e.csv")));
    QStringList rows = scripted::ReadAll(dir_.filePath("e.csv")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows[0], "time_s,line,value");
    // Over looks 1 to 7 in1 flips 7 times; out2, a look behind, flips 6 times, which makes the 13.
    // The start takes 19 rows, one more than the 18 lines. Failed goes on and off, and the lost
    // poll and the restart are the two marks.
    QCOMPARE(rows.size(),
             1 + 19 + 13 + 1 + 2 + 2); // header, the start, flips, motor, failed, marks
    QCOMPARE(rows[1], "0.000000000,in1,0");
    QCOMPARE(rows[8], "0.000000000,in8,1");
    QVERIFY(rows.contains("0.004500000,lost_poll,1"));
    QVERIFY(rows.contains("0.007500000,failed,1"));
    QVERIFY(rows.contains("0.010500000,restart,1"));
    QVERIFY(rows.contains("0.010500000,out2,0"));
}

void tst_Formats::rateCsv()
{
    // Looks every 3 ms into rows every 1 ms: each row shows the last look at or before it.
    auto samples = scripted::Flips(4, 3'000'000);
    CaptureInfo info = scripted::Info();
    info.rateHz = 1000;
    QVERIFY(scripted::Record(samples, FormatKind::RateCsv, info, Path("f.csv")));
    QStringList rows = scripted::ReadAll(dir_.filePath("f.csv")).split('\n', Qt::SkipEmptyParts);
    // Looks at 0, 3, 6 and 9 ms span ten rows at 1000 Hz, 0 to 9 ms with both ends included, and
    // the header.
    QCOMPARE(rows.size(), 1 + 10);
    QCOMPARE(rows[0].count(','), 21);
    QVERIFY(rows[0].startsWith("time_s,in1,"));
    QStringList in1;
    for (int i = 1; i < rows.size(); ++i)
        in1 << rows[i].section(',', 1, 1);
    // In1 is 0, 1, 0, 1 at the four looks. Each value is held for three rows, except the last,
    // which has only the row at 9 ms.
    QCOMPARE(in1.join(""), "0001110001");
    QCOMPARE(rows.last().section(',', 0, 0), "0.009000000");
    // The 21 logic columns here must match the 21 commas in the header, one column for each field
    // after the time.
    QCOMPARE(SigrokCsvInput(1000), "csv:column_formats=t,21l:samplerate=1000");
}

void tst_Formats::jsonl()
{
    auto samples = scripted::Flips(8, 1'000'000);
    QVERIFY(scripted::Record(samples, FormatKind::Jsonl, scripted::Info(), Path("e.jsonl")));
    QStringList lines = scripted::ReadAll(dir_.filePath("e.jsonl")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 19 + 13 + 1 + 2 + 2);
    // The time is cut out of the line itself, so this checks the order of the fields and that the
    // sequence runs from 1 without gaps; the times are checked by the lines named below.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(QString("{\"time_ns\":%1,\"sequence\":%2,")
                                         .arg(lines[i].section(':', 1, 1).section(',', 0, 0))
                                         .arg(i + 1)),
                 qPrintable(lines[i]));
    QCOMPARE(lines[0],
             "{\"time_ns\":0,\"sequence\":1,\"event\":\"input\",\"line\":1,\"state\":\"off\"}");
    // Number 28 follows from the script: 19 for the start, then 1 event at look 1, 2 at look 2, 3
    // at look 3 with its lost poll, and in1 and out2 at look 4 before the motor.
    QVERIFY(lines.contains(
        "{\"time_ns\":4000000,\"sequence\":28,\"event\":\"motor\",\"motor\":1,\"state\":\"forward\"}"));
    QVERIFY(lines.contains("{\"time_ns\":5000000,\"sequence\":31,\"event\":\"failed\","
                           "\"text\":\"K7GetInputs returned 3\"}"));
    // The restart is numbered before the line changes of its look: look 6 ends at 33 and this is
    // 34.
    QVERIFY(lines.contains("{\"time_ns\":7000000,\"sequence\":34,\"event\":\"restarted\"}"));
}

void tst_Formats::flushesWithinASecond()
{
    // The recorder reads this variable through the lambda, so time passes only where the test
    // moves it and no real waiting is needed.
    auto now = std::chrono::steady_clock::time_point{};
    OutputOptions options;
    options.path = Path("live.vcd");
    Recorder recorder(FormatKind::Vcd, scripted::Info(), options, [&] { return now; });
    auto samples = scripted::Flips(4, 1'000'000);
    QVERIFY(recorder.Write(samples[0]));
    QVERIFY(recorder.Write(samples[1]));
    // Nothing has reached the disk yet. The size is 0 whether the file is still empty or not there
    // at all.
    QCOMPARE(QFileInfo(dir_.filePath("live.vcd")).size(), qint64(0));
    now += std::chrono::milliseconds(1000);
    // The look that finds the second over is itself part of the flush, as the text read below ends
    // with it. There is no closing stamp, since the recorder is still open.
    QVERIFY(recorder.Write(samples[2]));
    QString live = scripted::ReadAll(dir_.filePath("live.vcd"));
    QVERIFY(live.endsWith("#2000\n0!\n1*\n"));
    QVERIFY(recorder.Write(samples[3]));
    now += std::chrono::milliseconds(1000);
    // Flush writes out what is held back without a new look, which a caller needs when no looks
    // are coming.
    QVERIFY(recorder.Flush());
    QVERIFY(scripted::ReadAll(dir_.filePath("live.vcd"))
                .endsWith("#3000\n$comment lost poll $end\n1!\n0*\n"));
}

void tst_Formats::rotatesBySizeAndTime()
{
    auto samples = scripted::Flips(40, 1'000'000);
    struct Case {
        const char* name;
        uint64_t bytes;
        int64_t ns;
        int files;
    };
    // Each case sets one limit and leaves the other at 0. A file count of 0 means the exact number
    // is not checked: by time, 40 looks of 1 ms in 10 ms pieces make 4 files, while by size it
    // depends on the length of the text.
    for (Case c : {Case{"time", 0, 10'000'000, 4}, Case{"size", 1500, 0, 0}}) {
        OutputOptions options;
        options.path = Path(c.name) + ".vcd";
        options.rotateBytes = c.bytes;
        options.rotateNs = c.ns;
        Recorder recorder(FormatKind::Vcd, scripted::Info(), options);
        for (const auto& s : samples)
            QVERIFY(recorder.Write(s));
        QVERIFY(recorder.Close());
        if (c.files)
            QCOMPARE(int(recorder.Files().size()), c.files);
        QVERIFY2(recorder.Files().size() > 1, c.name);
        QCOMPARE(recorder.Files()[1], Recorder::NumberedPath(options.path, 2));
        QVERIFY(recorder.Files()[1].ends_with(std::string(c.name) + ".0002.vcd"));
        // Every file stands alone: its own head and the whole state at its first stamp.
        int64_t last = -1;
        size_t flips = 0;
        for (const auto& file : recorder.Files()) {
            std::string error;
            auto rec = ReadVcdFile(file, &error);
            QVERIFY2(rec, error.c_str());
            // Stamps run on through the whole capture instead of starting again at 0. By time the
            // first file ends at 9.001 ms and the second starts at 10 ms. The -1 lets the first
            // file start at 0.
            QVERIFY(rec->startNs > last);
            // In8 never changes after the first look, so a later file knows it only from the whole
            // state at its head.
            QCOMPARE(rec->Find("in8")->changes.front().second, 1u);
            flips += rec->Find("in1")->changes.size();
            last = rec->endNs;
        }
        // In1 changes at every look, and the first look of a file counts as its starting value, so
        // the sum equals the number of looks only if none is lost or written twice at a file
        // boundary.
        QCOMPARE(flips, size_t(40));
        QCOMPARE(last, int64_t(39'001'000));
    }
}

void tst_Formats::fullDiskIsReported()
{
    OutputOptions options;
    // On Linux this device accepts being opened and fails writes with "no space left".
    options.path = "/dev/full";
    Recorder recorder(FormatKind::Vcd, scripted::Info(), options);
    auto samples = scripted::Flips(100, 1'000'000);
    // Output is buffered, so the error may show at a Write or only at Close; either will do. Once
    // ok is false the remaining calls are skipped.
    bool ok = true;
    for (const auto& s : samples)
        ok = ok && recorder.Write(s);
    ok = ok && recorder.Close();
    QVERIFY(!ok);
    QVERIFY(recorder.Failed());
    QVERIFY2(QString::fromStdString(recorder.Error()).startsWith("cannot write /dev/full: "),
             recorder.Error().c_str());
    // The failure is lasting: a later look is refused too.
    QVERIFY(!recorder.Write(samples[0]));
}

// A file that cannot grow (here a size limit, as a full disk would) keeps
// exactly what the good flushes wrote, and that is a whole VCD to read back.
void tst_Formats::cutBackToTheLastFlush()
{
    struct rlimit before {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the recorder can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered, since an ordinary process can raise it again up to the hard
    // one but cannot raise the hard one.
    small.rlim_cur = 8192;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    OutputOptions options;
    options.path = Path("cut.vcd");
    // With no interval every look is flushed by itself, so the number of successful writes tells
    // exactly which look is the last in the file.
    options.flushEvery = std::chrono::milliseconds(0);
    int written = 0;
    {
        Recorder recorder(FormatKind::Vcd, scripted::Info(), options);
        // A look takes about 12 bytes, such as "#1000", "1!" and "0*" with their line ends, so
        // 5000 looks are far more than 8192 bytes and the limit is certain to be met.
        for (const auto& s : scripted::Flips(5000, 1'000'000)) {
            if (!recorder.Write(s))
                break;
            ++written;
        }
        QVERIFY(recorder.Failed());
        QVERIFY2(QString::fromStdString(recorder.Error()).startsWith("cannot write "),
                 recorder.Error().c_str());
    }
    // The limit holds for the whole process, so it goes back before anything else writes a file.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(written > 100 && written < 5000);
    QString vcd = scripted::ReadAll(dir_.filePath("cut.vcd"));
    QVERIFY(vcd.size() <= 8192 && vcd.size() > 4096);
    QVERIFY(vcd.endsWith('\n'));
    // The last look that made it is the last one written whole.
    QVERIFY2(vcd.contains(QString("\n#%1\n").arg((written - 1) * 1000)), qPrintable(vcd.right(80)));
    // Looks count from 0, so the one that failed has number written; not even its stamp may be
    // left behind. The line breaks on both sides keep a longer number from matching.
    QVERIFY(!vcd.contains(QString("\n#%1\n").arg(written * 1000)));
}

// The file grows with changes, not with time: an hour of looks 1 ms apart
// with nothing changing but one input each minute.
void tst_Formats::idleHourStaysSmall_data()
{
    // The format travels as an int, which Qt Test can store without the enum being declared to
    // Qt's type system.
    QTest::addColumn<int>("kind");
    QTest::newRow("vcd") << int(FormatKind::Vcd);
    QTest::newRow("event csv") << int(FormatKind::EventCsv);
    QTest::newRow("jsonl") << int(FormatKind::Jsonl);
}

void tst_Formats::idleHourStaysSmall()
{
    QFETCH(int, kind);
    OutputOptions options;
    options.path = Path("idle");
    Recorder recorder(FormatKind(kind), scripted::Info(), options);
    Sample s;
    for (int64_t ms = 0; ms <= 3'600'000; ++ms) {
        s.timeNs = ms * 1'000'000;
        // In1 flips at each full minute, 60 times in the hour, against 3,600,001 looks.
        s.inputs = uint8_t(ms / 60'000 % 2);
        QVERIFY(recorder.Write(s));
    }
    QVERIFY(recorder.Close());
    qint64 size = QFileInfo(dir_.filePath("idle")).size();
    // Even JSONL, the wordiest, has 19 starting events and 60 flips at about 80 bytes each, some
    // 6300 bytes. A single byte for each look would already come to 3.6 million.
    QVERIFY2(size > 0 && size < 10'000, qPrintable(QString::number(size)));
}

QTEST_GUILESS_MAIN(tst_Formats)
#include "tst_Formats.moc"
