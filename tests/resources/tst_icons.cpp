// The panel's icons and hand cursor: readable, every size, transparent where
// they should be, each arrow pointing the way its file name says, and the
// large images drawn at their own resolution.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <QTest>

#include <algorithm>

namespace {

// Where the program puts the cursor's hot spot in the 32 x 32 hand.
constexpr QPoint kHandHotSpot(11, 1);

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kSilver = qRgb(192, 192, 192);
const QRgb kNavy = qRgb(0, 0, 128);
const QRgb kBlack = qRgb(0, 0, 0);

QStringList allIcons()
{
    return {"arrow_down.ico", "arrow_right.ico", "arrow_left.ico", "arrow_up.ico", "hand.ico",
            "k7main.ico",     "output.ico",      "motor.ico",      "factory.ico"};
}

// The sizes a file holds: the cursor 32 and 16, every picture also 64 for 2x screens.
QList<int> sidesOf(const QString& name)
{
    return name == QLatin1String("hand.ico") ? QList<int>{32, 16} : QList<int>{32, 16, 64};
}

QString sourcePath(const QString& name)
{
    return QStringLiteral(K7_RESOURCES_DIR "/") + name;
}

// Every image in the file, in file order; empty when the reader gives up.
QList<QImage> readAll(const QString& path)
{
    QImageReader reader(path, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            return {};
        QImage image = reader.read();
        if (image.isNull())
            return {};
        images.append(image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

QImage readSize(const QString& path, int side)
{
    for (const QImage& image : readAll(path))
        if (image.width() == side)
            return image;
    return {};
}

bool opaque(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 255;
}

QRgb colourAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xff000000u;
}

qsizetype opaqueCount(const QImage& image)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += opaque(image, x, y) ? 1 : 0;
    return count;
}

QList<QPoint> pixelsOf(const QImage& image, const QSet<QRgb>& colours)
{
    QList<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (opaque(image, x, y) && colours.contains(colourAt(image, x, y)))
                found.append(QPoint(x, y));
    return found;
}

QPointF centroid(const QList<QPoint>& points)
{
    QPointF sum;
    for (const QPoint& p : points)
        sum += QPointF(p);
    return points.isEmpty() ? sum : sum / double(points.size());
}

// Light pixels on the outermost line of the face at one end, measured along `way`.
qsizetype widthAtEnd(const QList<QPoint>& face, QPoint way, bool far)
{
    QList<int> along;
    for (const QPoint& p : face)
        along.append(way.x() * p.x() + way.y() * p.y());
    const int end = far ? *std::max_element(along.cbegin(), along.cend())
                        : *std::min_element(along.cbegin(), along.cend());
    return along.count(end);
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT

private slots:
    void eachIcon_data();
    void eachIcon();
    void fileHoldsSixteenColourImages_data();
    void fileHoldsSixteenColourImages();
    void arrowPointsItsWay_data();
    void arrowPointsItsWay();
    void arrowsAreDistinct();
    void largeImageIsDrawnNotBlownUp_data();
    void largeImageIsDrawnNotBlownUp();
    void handHotSpotIsTheFingertip();
    void resourceHoldsEveryIconOfTheFolder();
    void applicationIcon_data();
    void applicationIcon();
};

void IconsTest::eachIcon_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : allIcons())
        QTest::newRow(qPrintable(name)) << name;
}

// Every size decodes in file order, the 32 x 32 image first; corners are
// see-through and there is a drawing in between.
void IconsTest::eachIcon()
{
    QFETCH(QString, name);
    const QList<QImage> images = readAll(sourcePath(name));
    QCOMPARE(images.size(), sidesOf(name).size());
    QList<int> sides;
    for (const QImage& image : images) {
        QCOMPARE(image.width(), image.height());
        sides.append(image.width());
        const int last = image.width() - 1;
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QVERIFY2(!opaque(image, corner.x(), corner.y()), qPrintable(name));
        QVERIFY2(opaqueCount(image) > image.width() * image.width() / 5, qPrintable(name));
    }
    QCOMPARE(sides, sidesOf(name));
}

void IconsTest::fileHoldsSixteenColourImages_data()
{
    eachIcon_data();
}

// The directory must describe 4-bit images that lie inside the file.
void IconsTest::fileHoldsSixteenColourImages()
{
    QFETCH(QString, name);
    QFile file(sourcePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const int count = int(sidesOf(name).size());
    QVERIFY(bytes.size() > 6 + count * 16);
    QCOMPARE(qFromLittleEndian<quint16>(data + 2), quint16(1));
    QCOMPARE(qFromLittleEndian<quint16>(data + 4), quint16(count));
    for (int i = 0; i < count; ++i) {
        const uchar* entry = data + 6 + 16 * i;
        QCOMPARE(entry[2], uchar(16));
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(4));
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        QVERIFY(qint64(offset) + qint64(length) <= bytes.size());
        QCOMPARE(qFromLittleEndian<quint16>(data + offset + 14), quint16(4));
    }
}

void IconsTest::arrowPointsItsWay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("way");
    QTest::addColumn<int>("side");
    const QList<QPair<QString, QPoint>> arrows = {{"arrow_down.ico", QPoint(0, 1)},
                                                  {"arrow_right.ico", QPoint(1, 0)},
                                                  {"arrow_left.ico", QPoint(-1, 0)},
                                                  {"arrow_up.ico", QPoint(0, -1)}};
    for (const auto& [name, way] : arrows)
        for (int side : {32, 16, 64})
            QTest::newRow(qPrintable(QStringLiteral("%1 at %2 px").arg(name).arg(side)))
                << name << way << side;
}

// Narrow tip on the named side, a dithered light face and its shade to the lower right.
void IconsTest::arrowPointsItsWay()
{
    QFETCH(QString, name);
    QFETCH(QPoint, way);
    QFETCH(int, side);
    const QImage image = readSize(sourcePath(name), side);
    QVERIFY(!image.isNull());
    const QList<QPoint> face = pixelsOf(image, {kWhite, kSilver});
    const QList<QPoint> shade = pixelsOf(image, {kNavy});
    QVERIFY(face.size() > side * side / 8);
    QVERIFY(!shade.isEmpty());

    QVERIFY2(widthAtEnd(face, way, true) * 2 <= widthAtEnd(face, way, false),
             "the tip is not at the named end");

    // A dither cell is one pixel of the 32 x 32 drawing.
    const int cell = std::max(1, side / 32);
    for (const QPoint& p : face) {
        if (p.x() % cell != 0 || p.x() + cell >= side || !opaque(image, p.x() + cell, p.y()))
            continue;
        const QRgb here = colourAt(image, p.x(), p.y());
        const QRgb right = colourAt(image, p.x() + cell, p.y());
        if (right == kWhite || right == kSilver)
            QVERIFY2(right != here, "the face is not a checkerboard");
    }
    const QPointF lit = centroid(face);
    const QPointF dark = centroid(shade);
    QVERIFY(dark.x() > lit.x() && dark.y() > lit.y());
}

// Four different pictures at each size, not one picture saved four times.
void IconsTest::arrowsAreDistinct()
{
    const QStringList arrows = {"arrow_down.ico", "arrow_right.ico", "arrow_left.ico",
                                "arrow_up.ico"};
    for (int side : {32, 16, 64}) {
        QList<QImage> images;
        for (const QString& name : arrows)
            images.append(readSize(sourcePath(name), side));
        for (qsizetype a = 0; a < images.size(); ++a) {
            QVERIFY(!images[a].isNull());
            for (qsizetype b = a + 1; b < images.size(); ++b)
                QVERIFY2(images[a] != images[b], qPrintable(arrows[a] + " equals " + arrows[b]));
        }
    }
}

void IconsTest::largeImageIsDrawnNotBlownUp_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : allIcons())
        if (sidesOf(name).contains(64))
            QTest::newRow(qPrintable(name)) << name;
}

// The same picture as the 32 x 32 image, within a few edge pixels, but with
// edges of its own: pixel doubling would be no sharper on a 2x screen.
void IconsTest::largeImageIsDrawnNotBlownUp()
{
    QFETCH(QString, name);
    const QImage small = readSize(sourcePath(name), 32);
    const QImage large = readSize(sourcePath(name), 64);
    QVERIFY(!small.isNull() && !large.isNull());
    const QImage doubled = small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += doubled.pixel(x, y) != large.pixel(x, y) ? 1 : 0;
    QVERIFY2(differing > 0, "the large image is the small one doubled");
    QVERIFY2(differing < 64 * 64 / 5,
             qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
}

// The hot spot sits on the middle of the glove's topmost row, a black-and-white glove.
void IconsTest::handHotSpotIsTheFingertip()
{
    const QImage hand = readSize(sourcePath("hand.ico"), 32);
    QVERIFY(!hand.isNull());
    QVERIFY(opaque(hand, kHandHotSpot.x(), kHandHotSpot.y()));
    QList<int> topRow;
    for (int x = 0; x < hand.width(); ++x) {
        for (int y = 0; y < kHandHotSpot.y(); ++y)
            QVERIFY2(!opaque(hand, x, y), "glove above the hot spot");
        if (opaque(hand, x, kHandHotSpot.y()))
            topRow.append(x);
    }
    QCOMPARE((topRow.first() + topRow.last()) / 2, kHandHotSpot.x());
    QVERIFY(topRow.size() <= 4);

    QCOMPARE(pixelsOf(hand, {kWhite, kBlack}).size(), opaqueCount(hand));
}

// What the program compiles in is exactly the folder's icons, byte for byte.
void IconsTest::resourceHoldsEveryIconOfTheFolder()
{
    const QStringList onDisk = QDir(K7_RESOURCES_DIR).entryList({"*.ico"}, QDir::Files, QDir::Name);
    const QStringList compiled = QDir(":/icons").entryList({"*.ico"}, QDir::Files, QDir::Name);
    QCOMPARE(compiled, onDisk);
    QStringList expected = allIcons();
    expected.sort();
    QCOMPARE(onDisk, expected);
    for (const QString& name : onDisk) {
        QFile built(":/icons/" + name);
        QFile source(sourcePath(name));
        QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QVERIFY2(built.readAll() == source.readAll(), qPrintable(name));
    }
}

// The menu's icon at each installed size: a square of that size, clear at the
// corners so it sits on any background, solid where the board is.
void IconsTest::applicationIcon_data()
{
    QTest::addColumn<int>("side");
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", side) << side;
}

void IconsTest::applicationIcon()
{
    QFETCH(int, side);
    const QImage icon(sourcePath(QStringLiteral("appicon/k7sample-%1.png").arg(side)), "png");
    QCOMPARE(icon.size(), QSize(side, side));
    QVERIFY(icon.hasAlphaChannel());
    const int last = side - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    QCOMPARE(qAlpha(icon.pixel(side / 2, side / 2)), 255);
    QVERIFY(opaqueCount(icon.convertToFormat(QImage::Format_ARGB32)) > side * side / 2);
}

QTEST_MAIN(IconsTest)
#include "tst_icons.moc"
