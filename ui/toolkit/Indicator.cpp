#include "Indicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include "Controls.h"

namespace toolkit {

namespace {

Indicator* indicatorOf(QObject* object)
{
    Indicator* found = nullptr;
    if (auto* box = qobject_cast<PictureBox*>(object))
        found = &box->indicator();
    else if (auto* image = qobject_cast<ImageBox*>(object))
        found = &image->indicator();
    return found && found->isSetUp() ? found : nullptr;
}

// The state lives in the name because a reader speaks a focused object's name
// whole, and announces a name change of the object it is on; a button or a
// picture carries no text value that it would read.
class IndicatorAccessible : public QAccessibleWidget {
public:
    IndicatorAccessible(QWidget* widget, Indicator& indicator)
        : QAccessibleWidget(widget,
                            indicator.pressable() ? QAccessible::Button : QAccessible::StaticText),
          indicator_(indicator)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? indicator_.spokenName() : QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (indicator_.pressable() && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && indicator_.pressable() && widget()->isEnabled())
            indicator_.press();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    Indicator& indicator_;
};

QAccessibleInterface* indicatorFactory(const QString&, QObject* object)
{
    Indicator* indicator = indicatorOf(object);
    return indicator ? new IndicatorAccessible(static_cast<QWidget*>(object), *indicator) : nullptr;
}

bool keyboardMovedFocus(const QWidget* widget)
{
    return widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace

Indicator::Indicator(QWidget* owner, std::function<void()> press)
    : owner_(owner), press_(std::move(press))
{
}

void Indicator::setUp(const QString& name, bool pressable)
{
    static const bool installed = [] {
        QAccessible::installFactory(indicatorFactory);
        return true;
    }();
    (void)installed;
    name_ = name;
    pressable_ = pressable;
    owner_->setFocusPolicy(pressable ? Qt::TabFocus : Qt::NoFocus);
}

void Indicator::setState(const QString& state)
{
    if (state == state_)
        return;
    state_ = state;
    if (owner_->hasFocus()) {
        QAccessibleEvent event(owner_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString Indicator::spokenName() const
{
    return state_.isEmpty() ? name_ : name_ + QStringLiteral(": ") + state_;
}

void Indicator::press() const
{
    if (press_)
        press_();
}

bool Indicator::keyPress(QKeyEvent* event) const
{
    const int key = event->key();
    const bool pressKey = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!pressable_ || !pressKey || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    event->accept();
    // Holding the key down must not open the dialog again behind itself.
    if (!event->isAutoRepeat())
        press();
    return true;
}

void Indicator::focusIn(int reason) const
{
    const auto why = static_cast<Qt::FocusReason>(reason);
    if (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason)
        owner_->window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

// Black dashes on white: readable on the green and the red fill alike, and
// only a ring, so the box keeps its colour.
void Indicator::paintFocusMark(QPainter& painter, const QRect& area) const
{
    if (!pressable_ || !owner_->hasFocus() || !keyboardMovedFocus(owner_) || area.width() < 4 ||
        area.height() < 4)
        return;
    // A 2-pixel pen centred one pixel in covers the outermost two pixels.
    const QRectF ring = QRectF(area).adjusted(1, 1, -1, -1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(ring);
    QPen dashes(Qt::black, 2);
    dashes.setDashPattern({1.0, 1.0});
    painter.setPen(dashes);
    painter.drawRect(ring);
}

void HideFocusMarks(QWidget* clicked)
{
    QWidget* window = clicked->window();
    if (!window->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    if (QWidget* focused = window->focusWidget())
        focused->update();
}

} // namespace toolkit
