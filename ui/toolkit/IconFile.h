// Pictures from icon files, read here rather than through the toolkit's image
// plugins: looking a picture up there loads every image format the system
// offers (and their decoders) for a handful of small palette bitmaps.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

namespace toolkit {

// Every picture in an icon file's bytes, in the file's order, or none when
// they are not an icon of uncompressed bitmaps (1 to 32 bits a pixel).
QList<QImage> ReadIconImages(const QByteArray& data);

// All of an icon file's pictures as one icon; a file read here is never
// handed to the plugins, any other file is.
QIcon IconFromFile(const QString& path);

// The first picture of an icon file, as a picture file is read; null if none.
QPixmap PixmapFromFile(const QString& path);

} // namespace toolkit
