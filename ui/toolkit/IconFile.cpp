/*
 * Decodes the pictures of an icon file straight from its bytes into ARGB images. ReadIconImages
 * checks the six-byte header, then follows each 16-byte directory entry to a bitmap that
 * readPicture unpacks. An empty list means the bytes were not accepted, and the path-based
 * functions then give the path to Qt instead. Sizes and offsets from the file are checked against
 * the data before pixels are read.
 */
#include "IconFile.h"

#include <QFile>
#include <QtEndian>

namespace toolkit {

namespace {

constexpr int DirectoryEntrySize = 16;
constexpr int BitmapHeaderSize = 40;

quint16 word(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 dword(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Bitmap rows are padded to whole 32-bit words.
qsizetype rowBytes(qsizetype width, int bits)
{
    // Rounds up to 32 bits: 33 one-bit pixels give 64 / 32 * 4 = 8 bytes, 32 pixels give 4.
    return (width * bits + 31) / 32 * 4;
}

// The colour of pixel x of a bottom-up bitmap row, before the mask.
QRgb pixelAt(const char* row, int x, int bits, const QList<QRgb>& palette)
{
    const auto* bytes = reinterpret_cast<const uchar*>(row);
    switch (bits) {
    case 32:
        return qRgba(bytes[4 * x + 2], bytes[4 * x + 1], bytes[4 * x], bytes[4 * x + 3]);
    case 24:
        return qRgb(bytes[3 * x + 2], bytes[3 * x + 1], bytes[3 * x]);
    default: {
        const int perByte = 8 / bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = 8 - bits * (x % perByte + 1);
        const int index = (bytes[x / perByte] >> shift) & ((1 << bits) - 1);
        // A palette may hold fewer colours than the bits can address, so an index past its end
        // reads as black.
        return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
    }
    }
}

// One picture: a bitmap header, a palette below 16 bits a pixel, the colour
// rows and a one-bit mask that marks the transparent pixels (unless the
// colours carry their own alpha).
QImage readPicture(const QByteArray& data, qsizetype at, qsizetype size)
{
    if (at < 0 || size < BitmapHeaderSize || at + size > data.size() ||
        dword(data, at) != BitmapHeaderSize)
        return {};
    const qint32 width = static_cast<qint32>(dword(data, at + 4));
    // The stored height counts colour and mask rows together: 64 means a picture 32 pixels high.
    const qint32 height = static_cast<qint32>(dword(data, at + 8)) / 2;
    const int bits = word(data, at + 14);
    const quint32 compression = dword(data, at + 16);
    quint32 colours = dword(data, at + 32);
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    // Zero stands for a full palette, and a count too large for the depth is cut to it: at 4 bits
    // both give 16.
    if (bits > 8)
        colours = 0;
    else if (colours == 0 || colours > (1u << bits))
        colours = 1u << bits;
    const qsizetype paletteAt = at + BitmapHeaderSize;
    const qsizetype pixelsAt = paletteAt + 4 * qsizetype(colours);
    const qsizetype colourRow = rowBytes(width, bits);
    const qsizetype maskRow = rowBytes(width, 1);
    const qsizetype maskAt = pixelsAt + colourRow * height;
    // The mask must fit even if alpha later makes it unneeded. A 32 by 32 picture with 16 colours
    // takes 40 + 64 + 512 + 128 = 744 bytes.
    if (maskAt + maskRow * height > at + size)
        return {};

    QList<QRgb> palette;
    for (quint32 i = 0; i < colours; ++i) {
        const auto* c = reinterpret_cast<const uchar*>(data.constData() + paletteAt + 4 * i);
        palette << qRgb(c[2], c[1], c[0]);
    }
    QImage image(width, height, QImage::Format_ARGB32);
    bool ownAlpha = false;
    for (int y = 0; y < height; ++y) {
        const char* row = data.constData() + pixelsAt + colourRow * (height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            out[x] = pixelAt(row, x, bits, palette);
            // One pixel with non-zero alpha makes the whole picture keep its alpha, so the mask
            // has to wait until all rows are read.
            ownAlpha = ownAlpha || (bits == 32 && qAlpha(out[x]) != 0);
        }
    }
    for (int y = 0; y < height; ++y) {
        const auto* mask =
            reinterpret_cast<const uchar*>(data.constData() + maskAt + maskRow * (height - 1 - y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (ownAlpha)
                continue;
            const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
            out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xff000000u);
        }
    }
    return image;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives no bytes, which ReadIconImages turns down like any other
    // non-icon.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<QImage> ReadIconImages(const QByteArray& data)
{
    if (data.size() < 6 || word(data, 0) != 0 || (word(data, 2) != 1 && word(data, 2) != 2))
        return {};
    const int count = word(data, 4);
    if (count == 0 || 6 + qsizetype(count) * DirectoryEntrySize > data.size())
        return {};
    QList<QImage> images;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + qsizetype(i) * DirectoryEntrySize;
        const QImage image = readPicture(data, dword(data, entry + 12), dword(data, entry + 8));
        // One unreadable picture rejects the whole file, so callers never get a partial set.
        if (image.isNull())
            return {};
        images << image;
    }
    return images;
}

QIcon IconFromFile(const QString& path)
{
    const QList<QImage> images = ReadIconImages(fileBytes(path));
    if (images.isEmpty())
        return QIcon(path);
    QIcon icon;
    for (const QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QPixmap PixmapFromFile(const QString& path)
{
    const QList<QImage> images = ReadIconImages(fileBytes(path));
    return images.isEmpty() ? QPixmap(path) : QPixmap::fromImage(images.first());
}

} // namespace toolkit
