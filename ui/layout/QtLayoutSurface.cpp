/*
 * Carries out the layout passes' reads and writes on real Qt widgets, turning twips into pixels on
 * the way in and back on the way out. Because pixels are whole, a value read back can differ from
 * the one set. Each accessor looks its widget up through Find; a missing widget reads as 0 and
 * ignores writes. L and T subtract the parent's border origin and SetL and SetT add it back, so
 * the two directions must change together.
 */
#include "QtLayoutSurface.h"

#include "Twips.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

float ToTwips(int pixels)
{
    return static_cast<float>(toolkit::PixelsToTwips(pixels));
}

// Far beyond any screen, but keeps the pixel conversion inside an int.
int ToPixels(float twips)
{
    constexpr float limit = 1.0e7f;
    // std::clamp would let NaN through, so it is caught first.
    if (std::isnan(twips))
        return 0;
    return toolkit::TwipsToPixels(static_cast<double>(std::clamp(twips, -limit, limit)));
}

// Children of a bordered picture box lie inside its border, so positions are
// counted from the top-left corner of its contents.
QPoint InnerOrigin(const QWidget* w)
{
    // A widget without a parent, or with one that is not a QFrame, counts from (0, 0).
    if (const auto* frame = qobject_cast<const QFrame*>(w->parentWidget()))
        return frame->contentsRect().topLeft();
    return QPoint(0, 0);
}

// A box narrower than its border has nothing inside, rather than less than nothing.
QSize InnerSize(const QWidget* w)
{
    if (const auto* frame = qobject_cast<const QFrame*>(w))
        return frame->contentsRect().size().expandedTo(QSize(0, 0));
    return w->size();
}

} // namespace

QtLayoutSurface::QtLayoutSurface(QWidget* window, QWidget* client, WidgetFor widgetFor,
                                 std::function<void()> yield)
    : window_(window), client_(client), widgetFor_(std::move(widgetFor)), yield_(std::move(yield))
{
}

QWidget* QtLayoutSurface::Find(CtlRef c) const
{
    // The lookup is repeated on every call and no pointer is kept between calls. Calling an empty
    // std::function would throw, hence the test.
    return widgetFor_ ? widgetFor_(c) : nullptr;
}

float QtLayoutSurface::FW() const
{
    return window_ ? ToTwips(window_->frameGeometry().width()) : 0;
}
float QtLayoutSurface::FH() const
{
    return window_ ? ToTwips(window_->frameGeometry().height()) : 0;
}
float QtLayoutSurface::IW() const
{
    return client_ ? ToTwips(client_->width()) : 0;
}
float QtLayoutSurface::IH() const
{
    return client_ ? ToTwips(client_->height()) : 0;
}

float QtLayoutSurface::L(CtlRef c) const
{
    const QWidget* w = Find(c);
    // Inside a 2-pixel border, a child at x 12 reports the twips of 10 pixels.
    return w ? ToTwips(w->x() - InnerOrigin(w).x()) : 0;
}

float QtLayoutSurface::T(CtlRef c) const
{
    const QWidget* w = Find(c);
    return w ? ToTwips(w->y() - InnerOrigin(w).y()) : 0;
}

float QtLayoutSurface::W(CtlRef c) const
{
    const QWidget* w = Find(c);
    return w ? ToTwips(w->width()) : 0;
}

float QtLayoutSurface::H(CtlRef c) const
{
    const QWidget* w = Find(c);
    return w ? ToTwips(w->height()) : 0;
}

float QtLayoutSurface::InnerW(CtlRef c) const
{
    const QWidget* w = Find(c);
    return w ? ToTwips(InnerSize(w).width()) : 0;
}

float QtLayoutSurface::InnerH(CtlRef c) const
{
    const QWidget* w = Find(c);
    return w ? ToTwips(InnerSize(w).height()) : 0;
}

float QtLayoutSurface::FS(CtlRef c) const
{
    const QWidget* w = Find(c);
    // pointSizeF returns -1 for a font whose size was set in pixels, and that value is passed on.
    return w ? static_cast<float>(w->font().pointSizeF()) : 0;
}

int QtLayoutSurface::Len(CtlRef c) const
{
    const auto* label = qobject_cast<const QLabel*>(Find(c));
    // Counts the UTF-16 units of the raw text, including any & that marks a shortcut; a control
    // that is not a QLabel gives 0.
    return label ? static_cast<int>(label->text().size()) : 0;
}

void QtLayoutSurface::SetL(CtlRef c, float v)
{
    if (QWidget* w = Find(c))
        w->move(ToPixels(v) + InnerOrigin(w).x(), w->y());
}

void QtLayoutSurface::SetT(CtlRef c, float v)
{
    if (QWidget* w = Find(c))
        w->move(w->x(), ToPixels(v) + InnerOrigin(w).y());
}

void QtLayoutSurface::SetW(CtlRef c, float v)
{
    // A negative width stops at 0, and the height is passed back unchanged because resize takes
    // both.
    if (QWidget* w = Find(c))
        w->resize(std::max(0, ToPixels(v)), w->height());
}

void QtLayoutSurface::SetH(CtlRef c, float v)
{
    if (QWidget* w = Find(c))
        w->resize(w->width(), std::max(0, ToPixels(v)));
}

void QtLayoutSurface::SetFS(CtlRef c, float v)
{
    // Written as !(v > 0), the test below turns away NaN as well as zero and negative sizes.
    QWidget* w = Find(c);
    // A font has no size of zero or less; the passes never ask for one.
    if (!w || !(v > 0))
        return;
    QFont font = w->font();
    font.setPointSizeF(static_cast<double>(v));
    w->setFont(font);
}

void QtLayoutSurface::Yield()
{
    if (yield_)
        yield_();
}
