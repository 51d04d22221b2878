/*
 * Offers the motor choices as buttons and shows the current state as a picture. Each choice button
 * goes through HandOver, which posts its number into MotorState, raises StateSelected and redraws;
 * the motor itself is not driven from here. MotorState is public, so an owner can also set it and
 * call Update to show a state that no button gives, such as 3.
 */
#include "frmK7MotorCtrl.h"

#include <QIcon>

#include "Declarations.h"
#include "PanelLook.h"

namespace {

} // namespace

frmK7MotorCtrl::frmK7MotorCtrl(QWidget* parent)
    : DialogForm(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    SetUpForm(QStringLiteral("Motor Control"), QStringLiteral(":/icons/motor.ico"), 6675, 3540,
              2730, 3195);
    // The controls must exist before ConnectHandlers, which passes their pointers to connect as
    // senders.
    CreateControls();
    ConnectHandlers();
    Form_Load();
}

void frmK7MotorCtrl::CreateControls()
{
    using dialogs::PlaceControl;
    cmdReverse = new QPushButton(QStringLiteral("Reverse"), this);
    PlaceControl(cmdReverse, 60, 540, 915, 555);
    cmdForward = new QPushButton(QStringLiteral("Forward"), this);
    PlaceControl(cmdForward, 1740, 540, 915, 555);
    cmdOff = new QPushButton(QStringLiteral("OFF"), this);
    PlaceControl(cmdOff, 900, 1260, 915, 555);
    CreateImages();
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    PlaceControl(cmdOK, 720, 2700, 1275, 435);
    SetDefaultButton(cmdOK);

    tmrAlign.setInterval(100);
    tmrAlign.start();
}

// All four share one place; a missing picture leaves an empty image of the designed size.
void frmK7MotorCtrl::CreateImages()
{
    for (std::size_t i = 0; i < imgMotorStatus.size(); ++i) {
        auto* image = new toolkit::ImageBox(this);
        dialogs::PlaceControl(image, 1140, 2040, 480, 480);
        const QIcon picture(QString::fromLatin1(dialogs::MotorStatePictures[i]));
        if (!picture.isNull())
            image->setPicture(picture, QSize(32, 32), false);
        // Each picture starts hidden and the constructor does not call Update, so none is chosen
        // until a click or an Update from outside.
        image->hide();
        imgMotorStatus[i] = image;
    }
}

void frmK7MotorCtrl::ConnectHandlers()
{
    connect(cmdForward, &QPushButton::clicked, this, &frmK7MotorCtrl::cmdForward_Click);
    connect(cmdReverse, &QPushButton::clicked, this, &frmK7MotorCtrl::cmdReverse_Click);
    connect(cmdOff, &QPushButton::clicked, this, &frmK7MotorCtrl::cmdOff_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmK7MotorCtrl::cmdOK_Click);
    connect(&tmrAlign, &QTimer::timeout, this, &frmK7MotorCtrl::tmrAlign_Timer);
}

void frmK7MotorCtrl::Form_Load()
{
    StateSelected = false;
}

// The state goes in before the flag, so the wait loop never sees half a choice.
void frmK7MotorCtrl::HandOver(int16_t state)
{
    PostChoice(MotorState, StateSelected, state);
    // The picture follows the click at once, without waiting for the main window to write the
    // state.
    Update();
}

void frmK7MotorCtrl::cmdForward_Click()
{
    HandOver(1);
}

void frmK7MotorCtrl::cmdReverse_Click()
{
    HandOver(2);
}

void frmK7MotorCtrl::cmdOff_Click()
{
    HandOver(0);
}

void frmK7MotorCtrl::tmrAlign_Timer()
{
    KeepInFront();
}

void frmK7MotorCtrl::cmdOK_Click()
{
    Declarations::MotorDialogOpen = false;
    Unload();
}

void frmK7MotorCtrl::SetChoicesEnabled(bool enabled)
{
    // OK is left alone, so the dialog can still be closed; a choice already handed over is not
    // withdrawn here.
    cmdReverse->setEnabled(enabled);
    cmdForward->setEnabled(enabled);
    cmdOff->setEnabled(enabled);
}

void frmK7MotorCtrl::Update()
{
    // The picture index is the state number: state 2 shows picture 2 and hides the others, and a
    // state outside 0 to 3 hides all four.
    for (std::size_t i = 0; i < imgMotorStatus.size(); ++i)
        imgMotorStatus[i]->setVisible(MotorState == static_cast<int16_t>(i));
}
