#include "FloorWindow.h"

#include <QPalette>

namespace {

// Read through a volatile so that each tick really reads it, as a poll reads its device.
volatile int SteadyValue = 0;

const QColor OnColour(0, 255, 0);
const QColor OffColour(255, 0, 0);

void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

FloorWindow::FloorWindow(bool changing) : changing_(changing)
{
    setWindowTitle(QStringLiteral("Floor"));
    resize(438, 414);
    int made = 0;
    for (int n = 0; n < Indicators; ++n) {
        const int top = 12 + 22 * n;
        boxes_[n] = new QFrame(this);
        boxes_[n]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        boxes_[n]->setLineWidth(2);
        boxes_[n]->setGeometry(40, top, 41, 17);
        numbers_[n] = new QLabel(QString::number(n + 1), boxes_[n]);
        numbers_[n]->setGeometry(21, 1, 7, 14);
        captions_[n] = new QLabel(QStringLiteral("-"), this);
        captions_[n]->setGeometry(110, top, 25, 13);
        made += 3;
    }
    // The rest are plain widgets that stay as they are, like the panel's
    // titles, frames and menus.
    for (int i = made; i < WidgetCount; ++i)
        (new QWidget(this))->setGeometry(200 + 4 * (i % 50), 12 + 4 * (i / 50), 3, 3);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &FloorWindow::Tick);
    timer_.start();
}

int FloorWindow::Reading()
{
    if (changing_)
        return ticks_ % 2 == 0 ? 0x55 : 0xAA;
    return SteadyValue;
}

void FloorWindow::Tick()
{
    const int value = Reading();
    ++ticks_;
    if (value == shown_)
        return;
    const bool first = shown_ < 0;
    shown_ = value;
    Paint();
    if (first)
        emit FirstTick();
}

void FloorWindow::Paint()
{
    for (int n = 0; n < Indicators; ++n) {
        const bool on = (shown_ >> n) & 1;
        const QColor& colour = on ? OnColour : OffColour;
        setBackground(boxes_[n], colour);
        setBackground(numbers_[n], colour);
        captions_[n]->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
}
