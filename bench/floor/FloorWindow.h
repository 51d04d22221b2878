// The floor: the least a Qt window with as many widgets as the panel's main
// window can cost while it polls ten times a second. Benchmarks run it beside
// the panel and report the panel's figures as multiples of the floor's. It
// shows what any window like the panel's shows (a menu bar with two menus and
// an entry, captions in the panel's faces) and, like the panel, polls only
// once it has been painted.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <array>

class FloorWindow : public QMainWindow {
    Q_OBJECT
public:
    // The main window's widget count once it shows the K7; a test keeps the two equal.
    static constexpr int WidgetCount = 72;
    static constexpr int Indicators = 8;

    // Steady: every tick reads an unchanging value and repaints nothing after
    // the first. Changing: every tick reads a new value and repaints the eight
    // boxes, numbers and captions, as the panel does for an input change.
    explicit FloorWindow(bool changing);

    // The value shown, or -1 before the first tick.
    int Shown() const { return shown_; }
    QTimer& Timer() { return timer_; }

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    // Once, after the first tick has painted.
    void FirstTick();

private:
    void Tick();
    int Reading();
    void Paint();

    bool changing_;
    bool painted_ = false;
    int ticks_ = 0;
    int shown_ = -1;
    QTimer timer_;
    std::array<QFrame*, Indicators> boxes_{};
    std::array<QLabel*, Indicators> numbers_{};
    std::array<QLabel*, Indicators> captions_{};
};
