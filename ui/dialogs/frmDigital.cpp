#include "frmDigital.h"

#include "Declarations.h"
#include "PanelLook.h"
#include "QtUserInterface.h"

using dialogs::OffColour;
using dialogs::OnColour;

frmDigital::frmDigital(QWidget* parent)
    : DialogForm(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    SetUpForm(QStringLiteral("Output Control"), QStringLiteral(":/icons/output.ico"), 6675, 3915,
              2730, 3195);
    CreateControls();
    ConnectHandlers();
    Form_Load();
}

void frmDigital::CreateControls()
{
    using dialogs::PlaceControl;
    picOn = new toolkit::PictureBox(this);
    PlaceControl(picOn, 240, 360, 915, 1395);
    picOff = new toolkit::PictureBox(this);
    PlaceControl(picOff, 1560, 360, 915, 1395);
    cmdOn = new QPushButton(QStringLiteral("ON"), this);
    PlaceControl(cmdOn, 240, 1860, 915, 555);
    cmdOff = new QPushButton(QStringLiteral("OFF"), this);
    PlaceControl(cmdOff, 1560, 1860, 915, 555);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    PlaceControl(cmdOK, 1440, 2760, 1275, 435);
    SetDefaultButton(cmdOK);
    chkToggle = new QCheckBox(QStringLiteral("Toggle"), this);
    PlaceControl(chkToggle, 60, 2880, 1035, 195);

    // The pulse timer runs from the load: its first tick finds nothing pending
    // and stops it, so clicks in the first 300 ms arm no pulse.
    tmrToggle.setInterval(300);
    tmrToggle.start();
    tmrMain.setInterval(100);
    tmrMain.start();
}

void frmDigital::ConnectHandlers()
{
    connect(cmdOn, &QPushButton::clicked, this, &frmDigital::cmdOn_Click);
    connect(cmdOff, &QPushButton::clicked, this, &frmDigital::cmdOff_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmDigital::cmdOK_Click);
    // Ticking the box from code switches the captions as a click does.
    connect(chkToggle, &QCheckBox::toggled, this, &frmDigital::chkToggle_Click);
    connect(&tmrToggle, &QTimer::timeout, this, &frmDigital::tmrToggle_Timer);
    connect(&tmrMain, &QTimer::timeout, this, &frmDigital::tmrMain_Timer);
}

void frmDigital::Form_Load()
{
    StateSelected = false;
    PendingOff = false;
    PendingOn = false;
    SetButtonCaptions();
}

void frmDigital::SetButtonCaptions()
{
    const bool toggle = chkToggle->isChecked();
    cmdOn->setText(toggle ? QStringLiteral("Toggle On") : QStringLiteral("On"));
    cmdOff->setText(toggle ? QStringLiteral("Toggle Off") : QStringLiteral("Off"));
}

void frmDigital::chkToggle_Click()
{
    SetButtonCaptions();
}

// The state goes in before the flag, so the wait loop never sees half a choice.
void frmDigital::HandOver(int16_t state)
{
    PostChoice(TriStateOutput, StateSelected, state);
    Update();
}

void frmDigital::cmdOn_Click()
{
    if (!tmrToggle.isActive() && chkToggle->isChecked()) {
        PendingOff = true;
        PendingOn = false;
        tmrToggle.start();
    }
    HandOver(1);
}

void frmDigital::cmdOff_Click()
{
    if (!tmrToggle.isActive() && chkToggle->isChecked()) {
        PendingOn = true;
        PendingOff = false;
        tmrToggle.start();
    }
    HandOver(2);
}

// The revert waits until the main window has written the state before it.
void frmDigital::tmrToggle_Timer()
{
    if (!StateSelected) {
        if (PendingOff)
            cmdOff_Click();
        if (PendingOn)
            cmdOn_Click();
        tmrToggle.stop();
        PendingOn = false;
        PendingOff = false;
    }
    // The dialog may be unloaded while events run here; nothing of it is touched after.
    toolkit::DoEvents();
}

void frmDigital::tmrMain_Timer()
{
    KeepInFront();
}

void frmDigital::cmdOK_Click()
{
    Declarations::OutputDialogOpen = false;
    Unload();
}

void frmDigital::SetChoicesEnabled(bool enabled)
{
    cmdOn->setEnabled(enabled);
    cmdOff->setEnabled(enabled);
    chkToggle->setEnabled(enabled);
    if (!enabled) {
        tmrToggle.stop();
        PendingOn = false;
        PendingOff = false;
    }
}

void frmDigital::Update()
{
    picOn->setBackColor(toolkit::ButtonFace());
    picOff->setBackColor(toolkit::ButtonFace());
    if (TriStateOutput == 1)
        picOn->setBackColor(OnColour);
    if (TriStateOutput == 2)
        picOff->setBackColor(OffColour);
}
