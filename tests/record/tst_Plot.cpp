// The picture of a known recording, checked by what it shows where: each
// row's level before and after its edges, the failed state's shade and the
// axis's labels. The SVG is drawn back into pixels and checked the same way.
#include "Plot.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

using namespace k7rec;

namespace {

// in1 rises at 2 ms and falls at 6 ms; out3 stays on; motor1 turns forward at
// 5 ms; the K7 is failed from 4 ms to 5 ms; the recording ends at 10 ms.
const char* Known = R"($timescale 1 us $end
$scope module inputs $end
$var wire 1 ! in1 $end
$upscope $end
$scope module outputs $end
$var wire 1 " out3 $end
$upscope $end
$scope module motors $end
$var wire 2 # motor1 $end
$upscope $end
$enddefinitions $end
#0
$dumpvars
0!
1"
b00 #
$end
#2000
1!
#4000
$comment failed: K7GetInputs returned 3 $end
#5000
$comment failed state ended $end
b01 #
#6000
0!
#10000
)";

bool Near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           60;
}

// The trace's colour on the line at y, within a pixel of it (a 2-pixel pen).
bool Drawn(const QImage& image, int x, int y, QColor colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        if (Near(image.pixelColor(x, y + dy), colour))
            return true;
    return false;
}

} // namespace

class tst_Plot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAndEdges_data();
    void rowsAndEdges();
    void window();
    void ticks_data();
    void ticks();
    void badPath();

private:
    Recording rec_;
    QTemporaryDir dir_;
};

void tst_Plot::initTestCase()
{
    std::string error;
    auto rec = ReadVcd(Known, &error);
    QVERIFY2(rec, error.c_str());
    rec_ = *rec;
}

void tst_Plot::rowsAndEdges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("png") << "png";
    QTest::newRow("svg") << "svg";
}

void tst_Plot::rowsAndEdges()
{
    QFETCH(QString, kind);
    PlotOptions options;
    QString path = dir_.filePath("known." + kind);
    std::string error;
    QVERIFY2(SavePlot(rec_, options, path, &error), error.c_str());
    PlotLayout l = LayOut(rec_, options);
    QImage image;
    if (kind == "png") {
        QVERIFY(image.load(path));
    } else {
        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(0, 0, 1280, l.height));
        image = QImage(1280, l.height, QImage::Format_RGB32);
        QPainter painter(&image);
        svg.render(&painter);
    }
    QCOMPARE(image.width(), 1280);
    QCOMPARE(l.rows.size(), size_t(3));
    QCOMPARE(l.rows[0]->name, "in1");
    auto ms = [&](double t) { return l.X(int64_t(t * 1e6)); };

    // in1: low, high from 2 ms, low again from 6 ms; an edge at each change.
    for (double t : {1.0, 7.0, 9.5}) {
        QVERIFY2(Drawn(image, ms(t), l.LowY(0), PlotColours::Signal),
                 qPrintable(QString::number(t)));
        QVERIFY(!Drawn(image, ms(t), l.HighY(0), PlotColours::Signal));
    }
    for (double t : {2.5, 3.5, 5.8}) {
        QVERIFY2(Drawn(image, ms(t), l.HighY(0), PlotColours::Signal),
                 qPrintable(QString::number(t)));
        QVERIFY(!Drawn(image, ms(t), l.LowY(0), PlotColours::Signal));
    }
    int mid = (l.HighY(0) + l.LowY(0)) / 2;
    for (double t : {2.0, 6.0}) {
        bool edge = false;
        for (int dx = -1; dx <= 1; ++dx)
            edge = edge || Near(image.pixelColor(ms(t) + dx, mid), PlotColours::Signal);
        QVERIFY2(edge, qPrintable(QString::number(t)));
    }
    QVERIFY(!Near(image.pixelColor(ms(3.0), mid), PlotColours::Signal));
    // out3 high throughout; motor1 drawn as a band.
    QVERIFY(Drawn(image, ms(0.5), l.HighY(1), PlotColours::Signal));
    QVERIFY(Drawn(image, ms(9.5), l.HighY(1), PlotColours::Signal));
    QVERIFY(Drawn(image, ms(2.5), l.HighY(2), PlotColours::Bus));
    QVERIFY(Drawn(image, ms(2.5), l.LowY(2), PlotColours::Bus));
    // The failed state shades every row between 4 and 5 ms, and only there.
    for (int row = 0; row < 3; ++row) {
        int y = l.top + row * l.rowHeight + 2;
        QColor in = image.pixelColor(ms(4.5), y);
        QColor out = image.pixelColor(ms(3.5), y);
        QVERIFY2(in.red() > in.green() + 20, qPrintable(in.name()));
        QVERIFY2(std::abs(out.red() - out.green()) < 20, qPrintable(out.name()));
    }
}

void tst_Plot::window()
{
    PlotOptions options;
    options.fromNs = 3'000'000;
    options.toNs = 7'000'000;
    QImage image = PlotImage(rec_, options);
    PlotLayout l = LayOut(rec_, options);
    QCOMPARE(l.X(3'000'000), l.left);
    QCOMPARE(l.X(7'000'000), 1280 - l.right);
    // in1 is high where the window starts and falls at 6 ms, three quarters across.
    QVERIFY(Drawn(image, l.left + 2, l.HighY(0), PlotColours::Signal));
    int fall = l.X(6'000'000);
    QCOMPARE(fall, l.left + (1280 - l.left - l.right) * 3 / 4);
    QVERIFY(Drawn(image, fall + 4, l.LowY(0), PlotColours::Signal));
    QVERIFY(!Drawn(image, fall - 4, l.LowY(0), PlotColours::Signal));
}

void tst_Plot::ticks_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("labels");
    QTest::newRow("10 ms") << qint64(0) << qint64(10'000'000)
                           << "0 ms|1 ms|2 ms|3 ms|4 ms|5 ms|6 ms|7 ms|8 ms|9 ms|10 ms";
    QTest::newRow("2.5 s") << qint64(0) << qint64(2'500'000'000) << "0 s|0.5 s|1 s|1.5 s|2 s|2.5 s";
    QTest::newRow("a window") << qint64(3'000'000) << qint64(7'000'000)
                              << "3 ms|3.5 ms|4 ms|4.5 ms|5 ms|5.5 ms|6 ms|6.5 ms|7 ms";
    QTest::newRow("before a trigger")
        << qint64(-400'000) << qint64(400'000)
        << "-400 us|-300 us|-200 us|-100 us|0 us|100 us|200 us|300 us|400 us";
    QTest::newRow("nanoseconds") << qint64(0) << qint64(40)
                                 << "0 ns|5 ns|10 ns|15 ns|20 ns|25 ns|30 ns|35 ns|40 ns";
}

void tst_Plot::ticks()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, labels);
    QStringList got;
    for (const Tick& t : AxisTicks(from, to, 10))
        got << QString::fromStdString(t.label);
    QCOMPARE(got.join('|'), labels);
}

void tst_Plot::badPath()
{
    std::string error;
    QVERIFY(!SavePlot(rec_, {}, dir_.filePath("known.txt"), &error));
    QVERIFY(QString::fromStdString(error).contains(".png or an .svg"));
    QVERIFY(!SavePlot(rec_, {}, "/nonexistent/dir/known.png", &error));
    QVERIFY(!error.empty());
}

QTEST_MAIN(tst_Plot)
#include "tst_Plot.moc"
