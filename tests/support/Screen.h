// Reading the panel off a screenshot as a person would: the green and red
// indicator boxes, the motor arrows and their captions, the menu bar's words.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace e2e {

inline const QRgb Green = qRgb(0, 255, 0);
inline const QRgb Red = qRgb(255, 0, 0);

inline bool isText(QRgb p)
{
    return std::max({qRed(p), qGreen(p), qBlue(p)}) < 100 && std::abs(qBlue(p) - qRed(p)) < 40;
}

// The arrows' dark blue edge, give or take the smoothing of a scaled picture.
inline bool isArrowEdge(QRgb p)
{
    return qBlue(p) >= 90 && qRed(p) <= 60 && qGreen(p) <= 60 && qBlue(p) - qRed(p) >= 60;
}

// The area of `colour` joined side by side to `start` inside `bounds`, marked
// in `seen` (one flag a pixel of the image); its bounds and its pixel count.
inline QRect fillFrom(const QImage& image, const QRect& bounds, QRgb colour, QPoint start,
                      QVector<bool>& seen, int& pixels)
{
    auto mark = [&](QPoint p) {
        const qsizetype at = qsizetype(p.y()) * image.width() + p.x();
        if (!bounds.contains(p) || seen[at] || image.pixel(p) != colour)
            return false;
        seen[at] = true;
        return true;
    };
    QRect area;
    pixels = 0;
    QVector<QPoint> todo;
    if (mark(start))
        todo.append(start);
    while (!todo.isEmpty()) {
        const QPoint p = todo.takeLast();
        ++pixels;
        area = area.united(QRect(p, QSize(1, 1)));
        for (const QPoint& step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
            if (mark(p + step))
                todo.append(p + step);
    }
    return area;
}

// Connected areas of exactly one colour inside `area`, as bounding rectangles;
// stray dots and thin shapes are left out.
inline QList<QRect> colourAreas(const QImage& image, const QRect& area, QRgb colour,
                                int minPixels = 150)
{
    const QRect bounds = area.intersected(image.rect());
    QVector<bool> seen(qsizetype(image.width()) * image.height(), false);
    QList<QRect> found;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            int pixels = 0;
            const QRect shape = fillFrom(image, bounds, colour, QPoint(x, y), seen, pixels);
            if (pixels >= minPixels && pixels * 2 >= shape.width() * shape.height())
                found.append(shape);
        }
    }
    return found;
}

struct Indicator {
    QRect rect;
    QChar state; // 'G' green (on), 'R' red (off)
};

// The two rows of eight boxes of the band layout: inputs above, outputs below.
struct Indicators {
    QList<Indicator> inputs;
    QList<Indicator> outputs;
    QString problem; // why the screen could not be read, else empty

    static QString states(const QList<Indicator>& row)
    {
        QString s;
        for (const Indicator& i : row)
            s += i.state;
        return s;
    }
};

inline Indicators readIndicators(const QImage& screen, const QRect& window)
{
    QList<Indicator> all;
    for (const QRect& r : colourAreas(screen, window, Green))
        all.append(Indicator{r, QLatin1Char('G')});
    for (const QRect& r : colourAreas(screen, window, Red))
        all.append(Indicator{r, QLatin1Char('R')});
    std::sort(all.begin(), all.end(),
              [](const Indicator& a, const Indicator& b) { return a.rect.top() < b.rect.top(); });

    QList<QList<Indicator>> rows;
    for (const Indicator& i : all) {
        if (rows.isEmpty() || i.rect.top() - rows.last().first().rect.top() > i.rect.height() / 2)
            rows.append(QList<Indicator>());
        rows.last().append(i);
    }
    Indicators result;
    if (rows.size() != 2 || rows[0].size() != 8 || rows[1].size() != 8) {
        QStringList counts;
        for (const QList<Indicator>& row : rows)
            counts << QString::number(row.size());
        result.problem = QStringLiteral("expected two rows of 8 coloured boxes, saw rows of [%1]")
                             .arg(counts.join(QStringLiteral(", ")));
        return result;
    }
    for (QList<Indicator>& row : rows)
        std::sort(row.begin(), row.end(), [](const Indicator& a, const Indicator& b) {
            return a.rect.left() < b.rect.left();
        });
    result.inputs = rows[0];
    result.outputs = rows[1];
    return result;
}

// "GRGRRRRR" for the inputs row (box 1 first), or the reason it could not be read.
inline QString inputStates(const QImage& screen, const QRect& window)
{
    const Indicators i = readIndicators(screen, window);
    return i.problem.isEmpty() ? Indicators::states(i.inputs) : i.problem;
}

inline QString outputStates(const QImage& screen, const QRect& window)
{
    const Indicators i = readIndicators(screen, window);
    return i.problem.isEmpty() ? Indicators::states(i.outputs) : i.problem;
}

// Bounding rectangle of the text pixels in `area`, empty when there are none.
inline QRect textIn(const QImage& screen, const QRect& area)
{
    QRect found;
    const QRect bounds = area.intersected(screen.rect());
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            if (isText(screen.pixel(x, y)))
                found = found.united(QRect(x, y, 1, 1));
    return found;
}

// Columns of `area` holding text, grouped into words wherever a gap of at
// least `gap` empty columns falls.
inline QList<QRect> words(const QImage& screen, const QRect& area, int gap)
{
    QList<QRect> found;
    int lastInk = -gap - 1;
    for (int x = area.left(); x <= area.right(); ++x) {
        const QRect column = textIn(screen, QRect(x, area.top(), 1, area.height()));
        if (column.isEmpty())
            continue;
        if (x - lastInk > gap || found.isEmpty())
            found.append(column);
        else
            found.last() = found.last().united(column);
        lastInk = x;
    }
    return found;
}

// The menu bar's items, left to right: the rows at the window's top that keep
// the colour of its first row.
inline QList<QRect> menuBarItems(const QImage& screen, const QRect& window)
{
    const int probeX = window.right() - 3;
    const QRgb bar = screen.pixel(probeX, window.top());
    int bottom = window.top();
    while (bottom + 1 < window.bottom() && screen.pixel(probeX, bottom + 1) == bar)
        ++bottom;
    return words(screen,
                 QRect(window.left(), window.top(), window.width(), bottom - window.top() + 1), 6);
}

// A motor's arrow picture as a mask of its dark blue edge, and its caption.
struct Motor {
    QRect arrow;
    QImage edge;
    QRect caption;
};

struct Motors {
    std::array<Motor, 2> motor;
    QString problem;
};

inline QImage edgeMask(const QImage& screen, const QRect& arrow)
{
    QImage mask(arrow.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < arrow.height(); ++y)
        for (int x = 0; x < arrow.width(); ++x)
            if (isArrowEdge(screen.pixel(arrow.left() + x, arrow.top() + y)))
                mask.setPixel(x, y, 1);
    return mask;
}

// Share of pixels in which two masks differ, over the part both cover; 1 when
// their sizes differ by more than the smoothing of a pixel or two.
inline double maskDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || std::abs(a.width() - b.width()) > 2 ||
        std::abs(a.height() - b.height()) > 2)
        return 1.0;
    const int width = std::min(a.width(), b.width());
    const int height = std::min(a.height(), b.height());
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differ += a.pixelIndex(x, y) != b.pixelIndex(x, y);
    return double(differ) / (width * height);
}

// The motor band lies below `bandTop`; motor 1 in the window's left half,
// motor 2 in its right half, each caption the first word right of its arrow.
inline Motors readMotors(const QImage& screen, const QRect& window, int bandTop)
{
    Motors result;
    const QRect band(window.left(), bandTop, window.width(), window.bottom() - bandTop);
    for (int m = 0; m < 2; ++m) {
        const int half = window.width() / 2;
        const QRect side(band.left() + m * half, band.top(), half, band.height());
        QRect arrow;
        for (int y = side.top(); y <= side.bottom(); ++y)
            for (int x = side.left(); x <= side.right(); ++x)
                if (isArrowEdge(screen.pixel(x, y)))
                    arrow = arrow.united(QRect(x, y, 1, 1));
        if (arrow.width() < 8 || arrow.height() < 8) {
            result.problem = QStringLiteral("no arrow picture for motor %1").arg(m + 1);
            return result;
        }
        const QRect right(arrow.right() + 1, arrow.top(), band.right() - arrow.right(),
                          arrow.height());
        const QList<QRect> found = words(screen, right, 8);
        result.motor[size_t(m)] = {arrow, edgeMask(screen, arrow),
                                   found.isEmpty() ? QRect() : found.first()};
    }
    return result;
}

} // namespace e2e
