// Our files through viewers no one here wrote: sigrok-cli reads our VCD and
// our fixed-rate CSV and gives back the same edges at the same times, and
// GTKWave's vcd2fst converts our VCD without a word of warning.
#include "Scripted.h"

#include "VcdReader.h"

#include <QTemporaryDir>

using namespace k7rec;

namespace {

using Edges = std::vector<std::pair<int64_t, uint32_t>>;

// Every line of every look changing now and then, from a fixed seed.
std::vector<Sample> Busy(int looks, int64_t stepNs)
{
    std::vector<Sample> out;
    uint32_t seed = 7;
    Sample s;
    for (int i = 0; i < looks; ++i) {
        // Unsigned overflow wraps modulo 2^32, so the looks repeat exactly from run to run. The
        // draws take bits 16 and up because the low bits of such a generator cycle quickly.
        seed = seed * 1103515245u + 12345u;
        // s lives outside the loop, so each line keeps its state until something flips it.
        s.timeNs = i * stepNs;
        // Exactly one input flips in each look, and sigrokReadsOurVcd counts on that. The first
        // seed is 3429651764, so (seed >> 16) % 8 is 4 and look 0 has inputs 0x10.
        s.inputs ^= uint8_t(1u << ((seed >> 16) % 8));
        if (i % 3 == 0)
            s.outputs ^= uint8_t(1u << ((seed >> 20) % 8));
        if (i % 7 == 0)
            s.motors[(seed >> 24) % 2] = uint8_t((seed >> 26) % 4);
        // Looks 40 to 54 of each hundred fail, with the text on the first only. A recording cut to
        // 150 looks therefore ends while the failure that began at look 140 still lasts.
        s.failed = i % 100 >= 40 && i % 100 < 55;
        s.failure = i % 100 == 40 ? "K7GetInputs returned 3" : "";
        s.restart = i % 100 == 55;
        s.lostPoll = i % 100 == 30;
        out.push_back(s);
    }
    return out;
}

// What a line did across the looks: its start value, then each change.
Edges Expected(const std::vector<Sample>& samples, const QString& name)
{
    Edges out;
    for (const Sample& s : samples) {
        uint32_t v = 0;
        // For names other than "in" and "out" this gives 0 and n goes unused. Motor names are read
        // by position: "motor2_1" is bit 1 of motors[1].
        int n = name.mid(name.startsWith("out") ? 3 : 2, 1).toInt();
        if (name.startsWith("in"))
            v = Line(s.inputs, n);
        else if (name.startsWith("out"))
            v = Line(s.outputs, n);
        else if (name == "failed")
            v = s.failed;
        else
            v = (s.motors[name.mid(5, 1).toInt() - 1] >> name.mid(7, 1).toInt()) & 1u;
        // The empty test lets the first look in even when the line is low, so the list opens with
        // the start value and size() - 1 counts the changes.
        if (out.empty() || out.back().second != v)
            out.push_back({s.timeNs, v});
    }
    return out;
}

QStringList Lines()
{
    // Expected picks these names apart by position and Find looks them up as they stand, so a
    // renamed line must keep both working.
    QStringList names;
    for (int n = 1; n <= 8; ++n)
        names << QString("in%1").arg(n);
    for (int n = 1; n <= 8; ++n)
        names << QString("out%1").arg(n);
    names << "motor1_0"
          << "motor1_1"
          << "motor2_0"
          << "motor2_1"
          << "failed";
    return names;
}

// sigrok-cli's own VCD of what it read, read back here.
std::optional<Recording> ThroughSigrok(const QStringList& input, QString* why)
{
    // The converted VCD arrives on standard output. On failure why gets the tool's error output,
    // or the parser's message with the first 2000 characters of the VCD.
    auto run = scripted::Tool(K7_SIGROK_CLI, input + QStringList{"-O", "vcd"});
    if (run.code != 0) {
        *why = run.err;
        return std::nullopt;
    }
    std::string error;
    auto rec = ReadVcd(run.out.toStdString(), &error);
    if (!rec)
        *why = QString::fromStdString(error) + "\n" + run.out.left(2000) + run.err;
    return rec;
}

} // namespace

class tst_RoundTrip : public QObject {
    Q_OBJECT

private slots:
    void sigrokReadsOurVcd_data();
    void sigrokReadsOurVcd();
    void sigrokReadsOurRateCsv();
    void vcd2fstConvertsWithoutWarning_data();
    void vcd2fstConvertsWithoutWarning();

private:
    QTemporaryDir dir_;
};

void tst_RoundTrip::sigrokReadsOurVcd_data()
{
    QTest::addColumn<int>("looks");
    QTest::addColumn<int>("kept"); // the looks written before the writer is closed
    QTest::newRow("busy lines") << 300 << 300;
    QTest::newRow("closed midway") << 300 << 150;
    QTest::newRow("10^4 input flips at 1 ms") << 10000 << 10000;
}

void tst_RoundTrip::sigrokReadsOurVcd()
{
    QFETCH(int, looks);
    QFETCH(int, kept);
    auto samples = Busy(looks, 1'000'000);
    samples.resize(size_t(kept));
    QString path = dir_.filePath(QString("s%1.vcd").arg(kept));
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, scripted::Info(true), path.toStdString()));
    QString why;
    auto rec = ThroughSigrok({"-I", "vcd", "-i", path}, &why);
    QVERIFY2(rec, qPrintable(why));
    size_t inputFlips = 0;
    for (const QString& name : Lines()) {
        const Trace* t = rec->Find(name.toStdString());
        QVERIFY2(t, qPrintable(name));
        QCOMPARE(t->changes, Expected(samples, name));
        if (name.startsWith("in"))
            inputFlips += t->changes.size() - 1;
    }
    // Each look flips one input, the first look's included.
    QCOMPARE(inputFlips, size_t(kept - 1));
}

void tst_RoundTrip::sigrokReadsOurRateCsv()
{
    // Looks every 3 ms, rows every 1 ms: an edge shows at the row of its look.
    auto samples = Busy(200, 3'000'000);
    CaptureInfo info = scripted::Info();
    // Times match exactly only because the 3 ms step is a whole number of rows: look 5 at 15 ms is
    // row 15. At 500 Hz rows would be 2 ms apart and that look would fall between two.
    info.rateHz = 1000;
    QString path = dir_.filePath("rate.csv");
    QVERIFY(scripted::Record(samples, FormatKind::RateCsv, info, path.toStdString()));
    QString why;
    auto rec = ThroughSigrok(
        {"-I", QString::fromStdString(SigrokCsvInput(info.rateHz)), "-i", path}, &why);
    QVERIFY2(rec, qPrintable(why));
    for (const QString& name : Lines()) {
        const Trace* t = rec->Find(name.toStdString());
        QVERIFY2(t, qPrintable(name));
        QCOMPARE(t->changes, Expected(samples, name));
    }
}

void tst_RoundTrip::vcd2fstConvertsWithoutWarning_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<int>("kept");
    QTest::newRow("full") << false << 300;
    QTest::newRow("plain") << true << 300;
    QTest::newRow("closed midway") << false << 150;
}

void tst_RoundTrip::vcd2fstConvertsWithoutWarning()
{
    QFETCH(bool, plain);
    QFETCH(int, kept);
    auto samples = Busy(300, 1'000'000);
    samples.resize(size_t(kept));
    // These add to Busy's marks a failure one look long and a restart with no failure just before
    // it. The indices must stay below the smallest kept, 150.
    samples[100].failed = true;
    samples[100].failure = "K7GetInputs returned 3";
    samples[120].restart = true;
    samples[90].lostPoll = true;
    QString path = dir_.filePath(QString("g%1%2.vcd").arg(plain).arg(kept));
    QVERIFY(scripted::Record(samples, FormatKind::Vcd, scripted::Info(plain), path.toStdString()));
    QString fst = path + ".fst";
    auto run = scripted::Tool(K7_VCD2FST, {path, fst});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A warning need not change the exit code, so both streams are searched. An echoed path or
    // failure text holding either word would fail the test too.
    QString said = run.out + run.err;
    QVERIFY2(!said.contains("warn", Qt::CaseInsensitive), qPrintable(said));
    QVERIFY2(!said.contains("error", Qt::CaseInsensitive), qPrintable(said));
    // size() is 0 for a missing file as well.
    QVERIFY(QFileInfo(fst).size() > 0);
}

QTEST_GUILESS_MAIN(tst_RoundTrip)
#include "tst_RoundTrip.moc"
