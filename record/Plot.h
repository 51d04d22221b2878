// A recording drawn as a logic analyzer shows it: one row a line, a time
// axis with units, edges, and the failed state shaded over every row.
#pragma once

#include "VcdReader.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace k7rec {

struct PlotOptions {
    int width = 1280;
    std::optional<int64_t> fromNs; // the window drawn; the whole recording without
    std::optional<int64_t> toNs;
};

struct Tick {
    int64_t ns;
    std::string label; // "2.5 ms"
};

// Where things go, apart from the drawing, so a test can find a row and a time.
struct PlotLayout {
    int width = 1280;
    int height = 0;
    int left = 110; // the names' column
    int right = 20;
    int top = 16;
    int rowHeight = 30;
    int64_t fromNs = 0;
    int64_t toNs = 1;
    std::vector<const Trace*> rows;

    int X(int64_t ns) const;
    int HighY(int row) const { return top + row * rowHeight + 6; }
    int LowY(int row) const { return top + (row + 1) * rowHeight - 6; }
    int AxisY() const { return top + int(rows.size()) * rowHeight + 4; }
};

namespace PlotColours {
inline const QColor Background{255, 255, 255};
inline const QColor Stripe{243, 245, 248};
inline const QColor Signal{20, 120, 60};
inline const QColor Bus{30, 80, 170};
inline const QColor Failed{220, 40, 40, 60};
inline const QColor Text{30, 30, 30};
} // namespace PlotColours

PlotLayout LayOut(const Recording& rec, const PlotOptions& options);
std::vector<Tick> AxisTicks(int64_t fromNs, int64_t toNs, int most);
void Paint(QPainter& painter, const Recording& rec, const PlotLayout& layout);
QImage PlotImage(const Recording& rec, const PlotOptions& options);
// PNG or SVG by the name's ending; false with `error` said when it cannot.
bool SavePlot(const Recording& rec, const PlotOptions& options, const QString& path,
              std::string* error);

} // namespace k7rec
