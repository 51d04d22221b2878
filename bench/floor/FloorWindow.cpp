/*
 * Builds a fixed window of eight indicator rows and refreshes them from a 100 ms timer. The first
 * paint event starts the timer; each tick then takes a reading, compares it with the value on show
 * and touches the widgets only when the two differ. Child widgets belong to their Qt parents, so
 * the stored pointers need no deleting.
 */
#include "FloorWindow.h"

#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>

namespace {

// Read through a volatile so that each tick really reads it, as a poll reads its device.
volatile int SteadyValue = 0;

const QColor OnColour(0, 255, 0);
const QColor OffColour(255, 0, 0);

QFont arial(double points, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Changes only the Window role in a copy of the widget's palette. Without auto-fill a child widget
// would not paint that colour itself.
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
    QMenu* commands = menuBar()->addMenu(QStringLiteral("&Commands"));
    commands->addAction(QStringLiteral("Command"));
    menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("About"));
    menuBar()->addAction(QStringLiteral("E&xit"));
    auto* client = new QWidget(this);
    setCentralWidget(client);
    // The menu bar takes its height out of the window, so adding it leaves the client 438 by 414.
    resize(438, 414 + menuBar()->sizeHint().height());
    auto* title = new QLabel(QStringLiteral("Inputs"), client);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(arial(9.75, true));
    title->setGeometry(40, 190, 57, 17);
    for (int n = 0; n < Indicators; ++n) {
        // Rows are 22 pixels apart: the last, n = 7, starts at 166 and its box ends above the
        // title at 190.
        const int top = 12 + 22 * n;
        boxes_[n] = new QFrame(client);
        boxes_[n]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        boxes_[n]->setLineWidth(2);
        boxes_[n]->setGeometry(40, top, 41, 17);
        numbers_[n] = new QLabel(QString::number(n + 1), boxes_[n]);
        numbers_[n]->setFont(arial(8.25, false));
        numbers_[n]->setGeometry(21, 1, 7, 14);
        captions_[n] = new QLabel(QStringLiteral("-"), client);
        captions_[n]->setFont(arial(8.25, false));
        captions_[n]->setGeometry(110, top, 25, 13);
    }
    // The rest are plain widgets that stay as they are, like the panel's
    // frames and pictures.
    for (int i = 0; findChildren<QWidget*>().size() < WidgetCount; ++i)
        (new QWidget(client))->setGeometry(200 + 4 * (i % 50), 12 + 4 * (i / 50), 3, 3);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &FloorWindow::Tick);
}

// The panel starts polling once its window is shown and painted.
void FloorWindow::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // Later paint events must not call start() again, which would restart the running interval and
    // delay the tick.
    if (!painted_) {
        painted_ = true;
        timer_.start();
    }
}

int FloorWindow::Reading()
{
    // 0x55 lights boxes 1, 3, 5 and 7, 0xAA the other four, so every box flips on each tick.
    if (changing_)
        return ticks_ % 2 == 0 ? 0x55 : 0xAA;
    return SteadyValue;
}

void FloorWindow::Tick()
{
    const int value = Reading();
    ++ticks_;
    // Readings are never negative, so the initial -1 makes the first tick paint even when the
    // value is 0.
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
        // Bit 0 drives the first row.
        const bool on = (shown_ >> n) & 1;
        const QColor& colour = on ? OnColour : OffColour;
        setBackground(boxes_[n], colour);
        setBackground(numbers_[n], colour);
        captions_[n]->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
}
