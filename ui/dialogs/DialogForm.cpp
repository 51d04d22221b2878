#include "DialogForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "Controls.h"
#include "QtUserInterface.h"
#include "Twips.h"

namespace dialogs {

DialogForm::DialogForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { inFront_ = false; });
}

void DialogForm::SetUpForm(const QString& caption, const QString& iconPath, double leftTwips,
                           double topTwips, double widthTwips, double heightTwips)
{
    setWindowTitle(caption);
    setWindowIcon(QIcon(iconPath));
    // The designed control sizes are tight; a small sans face keeps every caption whole.
    setFont(toolkit::ArialFont(8.25));
    toolkit::PlaceClientArea(this, leftTwips, topTwips, widthTwips, heightTwips);
    setFixedSize(size());
}

void DialogForm::PostChoice(int16_t& field, bool& selected, int16_t state)
{
    field = state;
    selected = true;
    toolkit::WakeUp();
}

void DialogForm::SetDefaultButton(QPushButton* button)
{
    defaultButton_ = button;
    button->setDefault(true);
}

void DialogForm::KeepInFront()
{
    if (QApplication::activeModalWidget() != nullptr) {
        inFront_ = false;
        return;
    }
    if (inFront_)
        return;
    raise();
    inFront_ = true;
}

void DialogForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    inFront_ = false;
    QWindow* owner = parentWidget() ? parentWidget()->window()->windowHandle() : nullptr;
    if (owner && owner != watchedOwner_) {
        if (watchedOwner_)
            watchedOwner_->removeEventFilter(this);
        owner->installEventFilter(this);
        watchedOwner_ = owner;
        connect(owner, &QObject::destroyed, this, [this, owner] {
            if (watchedOwner_ == owner)
                watchedOwner_ = nullptr;
        });
    }
}

// A click may raise the main window over the dialog, and a main window that
// is uncovered has just been raised over it.
bool DialogForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedOwner_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Expose))
        inFront_ = false;
    return QWidget::eventFilter(watched, event);
}

void DialogForm::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    hide();
    deleteLater();
}

// Whatever closes the window (its close button, the window manager) counts as
// OK, so the main window's wait loop and the open flag never outlive it.
void DialogForm::closeEvent(QCloseEvent* event)
{
    if (!unloaded_)
        cmdOK_Click();
    event->accept();
}

void DialogForm::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Escape leaves the dialog the one way it can be left: as OK does.
    if (event->key() == Qt::Key_Escape && plain) {
        if (!unloaded_)
            cmdOK_Click();
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || !plain) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A focused button takes Enter itself; otherwise the default button does.
    auto* target = qobject_cast<QPushButton*>(focusWidget());
    if (!target)
        target = defaultButton_;
    if (target && target->isEnabled())
        target->click();
    event->accept();
}

void PlaceControl(QWidget* control, double leftTwips, double topTwips, double widthTwips,
                  double heightTwips)
{
    toolkit::PlaceTwips(control, leftTwips, topTwips, widthTwips, heightTwips);
}

} // namespace dialogs
