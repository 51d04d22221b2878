/*
 * Draws a recording as a chart of rows over a time axis, as an image or straight into a PNG or SVG
 * file. LayOut fixes the window and the size, and Paint then works from that layout alone for its
 * positions, so both outputs look alike. One-bit traces become a stepped line and wider ones a
 * band with the state's name; failed spans, restarts and the axis go on top. The layout points
 * into the recording, which must outlive it unchanged.
 */
#include "Plot.h"

#include "Format.h"

#include <QFont>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace k7rec {

int PlotLayout::X(int64_t ns) const
{
    // A straight scale from the window to the drawing area: with a window of 0 to 1000 ns, width
    // 800, left 100 and right 20, 250 ns falls on 100 + 170 = 270. Times outside the window give
    // positions outside the area, so callers skip or clamp them.
    double share = double(ns - fromNs) / double(std::max<int64_t>(toNs - fromNs, 1));
    return left + int(share * (width - left - right));
}

PlotLayout LayOut(const Recording& rec, const PlotOptions& options)
{
    PlotLayout layout;
    layout.width = std::max(options.width, 400); // room for the names and a few ticks
    layout.fromNs = options.fromNs.value_or(rec.startNs);
    // An empty or reversed window becomes 1 ns long, so the end always lies after the start.
    layout.toNs = std::max(options.toNs.value_or(rec.endNs), layout.fromNs + 1);
    for (const Trace& t : rec.traces)
        layout.rows.push_back(&t);
    // The 40 pixels under the axis hold the tick marks and their labels.
    layout.height = layout.AxisY() + 40;
    return layout;
}

std::vector<Tick> AxisTicks(int64_t fromNs, int64_t toNs, int most)
{
    // Finds the smallest step of 1, 2 or 5 times a power of ten that fits the span at most `most`
    // times, which must be 1 or more. For 3 s and 10, 200 ms would fit 15 times, so 500 ms is
    // taken. A tick on both ends makes one more tick than steps.
    double span = double(std::max<int64_t>(toNs - fromNs, 1));
    int64_t step = 1;
    for (int64_t decade = 1;; decade *= 10) {
        for (int64_t f : {1, 2, 5})
            if (span / double(f * decade) <= most) {
                step = f * decade;
                goto found;
            }
    }
found:
    static const std::array<std::pair<int64_t, const char*>, 4> units = {
        {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "us"}, {1, "ns"}}};
    // The unit of the window's far end, so labels read 0.5 s rather than 500000 us.
    int64_t reach = std::max<int64_t>({std::llabs(fromNs), std::llabs(toNs), step});
    // Units run from largest to smallest and the first that fits wins. A window of 0 to 3 s is
    // labelled in s, so its 500 ms step reads 0.5 s.
    auto unit = units.back();
    for (const auto& u : units)
        if (reach >= u.first) {
            unit = u;
            break;
        }
    std::vector<Tick> ticks;
    // The first multiple of the step inside the window. Integer division cuts towards zero, which
    // already rounds a negative start up: with step 100, -250 gives -200, while 250 needs the
    // added step - 1 to give 300.
    int64_t first = (fromNs >= 0 ? (fromNs + step - 1) / step : fromNs / step) * step;
    for (int64_t t = first; t <= toNs; t += step) {
        char text[32];
        std::snprintf(text, sizeof text, "%g %s", double(t) / double(unit.first), unit.second);
        ticks.push_back({t, text});
    }
    return ticks;
}

namespace {

// The value a trace holds at `ns`.
uint32_t ValueAt(const Trace& t, int64_t ns)
{
    // Before the first change the trace is taken to hold that change's value already; without
    // changes it is 0. The changes must be in order of time, as the loop stops at the first later
    // one.
    uint32_t v = t.changes.empty() ? 0 : t.changes.front().second;
    for (const auto& [when, value] : t.changes) {
        if (when > ns)
            break;
        v = value;
    }
    return v;
}

void PaintWire(QPainter& p, const Trace& t, const PlotLayout& l, int row)
{
    p.setPen(QPen(PlotColours::Signal, 2));
    uint32_t v = ValueAt(t, l.fromNs);
    int x = l.left;
    for (const auto& [when, value] : t.changes) {
        // A change exactly at the window's start is already in the value from ValueAt.
        if (when <= l.fromNs)
            continue;
        if (when > l.toNs)
            break;
        int edge = l.X(when);
        int y = v ? l.HighY(row) : l.LowY(row);
        p.drawLine(x, y, edge, y);
        p.drawLine(edge, l.HighY(row), edge, l.LowY(row));
        x = edge;
        v = value;
    }
    // Carries the last level to the right edge; for a trace with no change in the window this is
    // the whole line.
    int y = v ? l.HighY(row) : l.LowY(row);
    p.drawLine(x, y, l.width - l.right, y);
}

// A motor is a two-bit value: a band with its state named, crossed at each change.
void PaintBus(QPainter& p, const Trace& t, const PlotLayout& l, int row)
{
    p.setPen(QPen(PlotColours::Bus, 2));
    uint32_t v = ValueAt(t, l.fromNs);
    int x = l.left;
    int top = l.HighY(row), bottom = l.LowY(row), mid = (top + bottom) / 2;
    auto band = [&](int from, int to, uint32_t value) {
        // Narrow bands get a smaller slant, so their two ends meet and do not cross: 100 pixels
        // give 4, 6 pixels give 3.
        int slant = std::min(4, (to - from) / 2);
        p.drawLine(from + slant, top, to - slant, top);
        p.drawLine(from + slant, bottom, to - slant, bottom);
        p.drawLine(from, mid, from + slant, top);
        p.drawLine(from, mid, from + slant, bottom);
        p.drawLine(to - slant, top, to, mid);
        p.drawLine(to - slant, bottom, to, mid);
        QString word = QString::fromLatin1(MotorWord(static_cast<uint8_t>(value)));
        // A band too narrow for the word with 8 pixels to spare goes unnamed.
        if (p.fontMetrics().horizontalAdvance(word) < to - from - 8)
            p.drawText(QRect(from, top, to - from, bottom - top), Qt::AlignCenter, word);
    };
    for (const auto& [when, value] : t.changes) {
        if (when <= l.fromNs)
            continue;
        if (when > l.toNs)
            break;
        band(x, l.X(when), v);
        x = l.X(when);
        v = value;
    }
    band(x, l.width - l.right, v);
}

void PaintAxis(QPainter& p, const PlotLayout& l)
{
    int y = l.AxisY();
    p.setPen(QPen(PlotColours::Text, 1));
    p.drawLine(l.left, y, l.width - l.right, y);
    for (const Tick& t : AxisTicks(l.fromNs, l.toNs, 10)) {
        int x = l.X(t.ns);
        p.drawLine(x, y, x, y + 5);
        QString label = QString::fromStdString(t.label);
        int w = p.fontMetrics().horizontalAdvance(label);
        // Centred on the tick, but moved inwards where it would run off the image.
        p.drawText(std::clamp(x - w / 2, 0, l.width - w), y + 20, label);
    }
}

} // namespace

void Paint(QPainter& p, const Recording& rec, const PlotLayout& l)
{
    p.fillRect(QRect(0, 0, l.width, l.height), PlotColours::Background);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    // Stripes and names come first, under the traces and outside the clip set below.
    for (int row = 0; row < int(l.rows.size()); ++row) {
        if (row % 2)
            p.fillRect(QRect(0, l.top + row * l.rowHeight, l.width, l.rowHeight),
                       PlotColours::Stripe);
        p.setPen(PlotColours::Text);
        p.drawText(QRect(8, l.top + row * l.rowHeight, l.left - 16, l.rowHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(l.rows[row]->name));
    }
    // Keeps the traces out of the names' column. The extra pixel lets in the line drawn exactly on
    // the right edge.
    p.setClipRect(QRect(l.left, 0, l.width - l.left - l.right + 1, l.height));
    for (int row = 0; row < int(l.rows.size()); ++row) {
        if (l.rows[row]->width == 1)
            PaintWire(p, *l.rows[row], l, row);
        else
            PaintBus(p, *l.rows[row], l, row);
    }
    int rowsBottom = l.top + int(l.rows.size()) * l.rowHeight;
    for (const auto& [from, to] : rec.failedSpans) {
        // Cut to the window. A span wholly outside ends before it starts and is skipped: 12 to 15
        // s in a window of 0 to 10 s becomes 12 to 10.
        int x0 = l.X(std::max(from, l.fromNs)), x1 = l.X(std::min(to, l.toNs));
        if (x1 <= x0)
            continue;
        p.fillRect(QRect(x0, l.top, x1 - x0, rowsBottom - l.top), PlotColours::Failed);
        if (p.fontMetrics().horizontalAdvance(QStringLiteral("failed")) < x1 - x0 - 4) {
            p.setPen(PlotColours::Text);
            p.drawText(QRect(x0, 0, x1 - x0, l.top), Qt::AlignCenter, QStringLiteral("failed"));
        }
    }
    // Restarts as dashed lines over every row, named above them.
    for (int64_t when : rec.restarts) {
        if (when < l.fromNs || when > l.toNs)
            continue;
        int x = l.X(when);
        p.setPen(QPen(PlotColours::Text, 1, Qt::DashLine));
        p.drawLine(x, l.top, x, rowsBottom);
        p.drawText(QRect(x + 3, 0, 80, l.top), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("restart"));
    }
    // Axis labels may reach past the drawing area on both sides, so the clip must be off.
    p.setClipping(false);
    PaintAxis(p, l);
}

QImage PlotImage(const Recording& rec, const PlotOptions& options)
{
    PlotLayout layout = LayOut(rec, options);
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    QPainter painter(&image);
    Paint(painter, rec, layout);
    return image;
}

bool SavePlot(const Recording& rec, const PlotOptions& options, const QString& path,
              std::string* error)
{
    // Returns false each time, so `saved || fail(...)` gives the result and fills in the error
    // only on failure. `error` may be null.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot write " + path.toStdString() + ": " + why;
        return false;
    };
    // The ending of the path alone picks the format, in upper or lower case.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        PlotLayout layout = LayOut(rec, options);
        QSvgGenerator svg;
        svg.setFileName(path);
        // At 96 dots an inch a browser shows the drawing at its pixel size.
        svg.setResolution(96);
        svg.setSize(QSize(layout.width, layout.height));
        svg.setViewBox(QRect(0, 0, layout.width, layout.height));
        svg.setTitle(QStringLiteral("K7 recording"));
        QPainter painter;
        if (!painter.begin(&svg))
            return fail("the SVG cannot be started");
        Paint(painter, rec, layout);
        // Ended by hand, because its result has to be known before returning.
        return painter.end() || fail("the SVG cannot be finished");
    }
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return fail("a plot is a .png or an .svg");
    return PlotImage(rec, options).save(path, "PNG") || fail("the PNG cannot be saved");
}

} // namespace k7rec
