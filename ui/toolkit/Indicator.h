// What an indicator on the panel means to someone who cannot see it or does
// not use a mouse: the one accessible object a screen reader reads ("Output 3:
// ON"), and for a pressable indicator the keyboard's way to click it.
#pragma once

#include <QString>
#include <functional>

class QKeyEvent;
class QPainter;
class QRect;
class QWidget;

namespace toolkit {

class Indicator {
public:
    // `press` runs what a click on the indicator runs.
    Indicator(QWidget* owner, std::function<void()> press);

    // Makes the owner an indicator called `name` ("Input 3"); a pressable one
    // takes the keyboard focus with Tab and reads as a button.
    void setUp(const QString& name, bool pressable);
    bool isSetUp() const { return !name_.isEmpty(); }
    bool pressable() const { return pressable_; }

    // What the indicator shows ("ON", "Reverse"). A reader is told of the change
    // only when it is news: the indicator has the focus and the state differs.
    void setState(const QString& state);
    QString state() const { return state_; }

    // The name a reader speaks: "Output 3: ON", or the bare name before any state.
    QString spokenName() const;

    void press() const;

    // Space or Enter on a focused pressable indicator presses it; true when taken.
    bool keyPress(QKeyEvent* event) const;
    // Called from the owner's focus-in handler: a focus that came by the
    // keyboard turns the window's focus marks on.
    void focusIn(int reason) const;
    // Draws the focus mark inside `area` when the owner has the focus and the
    // keyboard has moved it; a mouse user never sees one.
    void paintFocusMark(QPainter& painter, const QRect& area) const;

private:
    QWidget* owner_;
    std::function<void()> press_;
    QString name_;
    QString state_;
    bool pressable_ = false;
};

// A mouse click hides the focus marks of the window until the keyboard moves the focus again.
void HideFocusMarks(QWidget* clicked);

} // namespace toolkit
