// The panel reads its own icon files itself: every picture must come out as
// the toolkit's image plugin reads it, and a file it cannot read must give
// nothing rather than a wrong picture.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include "IconFile.h"

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compared as drawn: a transparent pixel's colour does not matter.
QList<QImage> drawn(const QList<QImage>& images)
{
    QList<QImage> out;
    // Premultiplying by an alpha of 0 clears the colour, so 0x00ffffff and 0x00000000 both become
    // 0.
    for (const QImage& image : images)
        out << image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return out;
}

QList<QImage> readByPlugin(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    // The format is named so that the ico plugin does the decoding; the reader opens the buffer
    // itself.
    QImageReader reader(&buffer, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i)
        images << reader.read();
    return images;
}

QByteArray withWord(QByteArray data, int at, quint16 value)
{
    // Low byte first, as icon files store their words: 40 becomes 28 00 in hex. data is a copy, so
    // the caller's good bytes serve each row unchanged.
    data[at] = char(value & 0xff);
    data[at + 1] = char(value >> 8);
    return data;
}

} // namespace

class IconFileTest : public QObject {
    Q_OBJECT
private slots:
    void picturesAsThePluginReadsThem_data();
    void picturesAsThePluginReadsThem();
    void unreadableGivesNothing_data();
    void unreadableGivesNothing();
    void otherFilesGoToThePlugins();
};

void IconFileTest::picturesAsThePluginReadsThem_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : {"arrow_down.ico", "arrow_right.ico", "arrow_left.ico", "arrow_up.ico",
                             "hand.ico", "k7main.ico", "output.ico", "motor.ico", "factory.ico"})
        QTest::newRow(name) << QStringLiteral(":/icons/") + QLatin1String(name);
}

void IconFileTest::picturesAsThePluginReadsThem()
{
    QFETCH(QString, path);
    const QByteArray data = fileBytes(path);
    QVERIFY(!data.isEmpty());
    const QList<QImage> ours = toolkit::ReadIconImages(data);
    // Two empty lists would compare equal, and first() below needs a picture.
    QVERIFY(!ours.isEmpty());
    QCOMPARE(drawn(ours), drawn(readByPlugin(data)));
    // The pixmap has to be the file's first picture, not its largest.
    QCOMPARE(toolkit::PixmapFromFile(path).toImage().convertToFormat(
                 QImage::Format_ARGB32_Premultiplied),
             drawn(ours).first());
}

void IconFileTest::unreadableGivesNothing_data()
{
    const QByteArray good = fileBytes(QStringLiteral(":/icons/output.ico"));
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    // 20 bytes hold the 6-byte header and only 14 bytes of the first 16-byte entry.
    QTest::newRow("cut inside the directory") << good.left(20);
    // A damaged end must cost all the pictures, not just the last one.
    QTest::newRow("cut inside a picture") << good.left(good.size() - 10);
    QTest::newRow("not an icon: type 3") << withWord(good, 2, 3);
    QTest::newRow("no pictures") << withWord(good, 4, 0);
    // Forty entries would reach to 6 + 40 * 16 = 646, so picture data from offset 54 on would be
    // taken for directory entries.
    QTest::newRow("more pictures than the file holds") << withWord(good, 4, 40);
    // The first picture's header sits at offset 54 in this file.
    QTest::newRow("16 bits a pixel") << withWord(good, 54 + 14, 16);
    // 54 is the 6-byte header plus three 16-byte entries. Within the picture's header the bit
    // depth is at 14 and the compression at 16, where 0 means none.
    QTest::newRow("compressed picture") << withWord(good, 54 + 16, 1);
    // The signature replaces the header's first eight bytes, so the file's length and the
    // directory's offsets stay right.
    QTest::newRow("a picture stored as PNG")
        << good.left(54) + QByteArray("\x89PNG\r\n\x1a\n", 8) + good.mid(62);
}

void IconFileTest::unreadableGivesNothing()
{
    QFETCH(QByteArray, data);
    QVERIFY(toolkit::ReadIconImages(data).isEmpty());
}

void IconFileTest::otherFilesGoToThePlugins()
{
    QImage square(8, 8, QImage::Format_ARGB32);
    square.fill(qRgb(0, 0, 128));
    const QString path = QDir::temp().filePath(QStringLiteral("k7_iconfile_test.png"));
    QVERIFY(square.save(path, "PNG"));
    const QIcon icon = toolkit::IconFromFile(path);
    // Drawn before the file is removed, in case the icon loads its picture only when asked. The
    // removal comes before the check, so a wrong colour leaves no file behind.
    const QImage shown = icon.pixmap(8, 8).toImage();
    QFile::remove(path);
    QCOMPARE(shown.pixel(4, 4), qRgb(0, 0, 128));
}

// Pixmaps and icons need a GUI application, so the guiless main would not do here.
QTEST_MAIN(IconFileTest)
#include "tst_iconfile.moc"
