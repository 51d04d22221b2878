// Composition of the main window: controls, designed properties and menu.
#include "frmK7Main.h"

#include <algorithm>

#include <QAccessible>
#include <QCloseEvent>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>

#include "Declarations.h"
#include "PanelLook.h"
#include "QtLayoutSurface.h"
#include "QtUserInterface.h"
#include "Twips.h"
#include "frmDigital.h"
#include "frmFactoryInfo.h"
#include "frmK7MotorCtrl.h"

using toolkit::CaptionLabel;
using toolkit::ImageBox;
using toolkit::PictureBox;
using toolkit::PlaceTwips;
using toolkit::TwipsToPixels;

namespace {

const QColor WindowBackground(192, 192, 192);

// The window places its client area at once, never through a geometry
// animation: the layout passes yield to the event queue from inside the client
// area's resize, and an animation that is deleted during that yield would be
// used again when the resize returns to it.
class PlacedAtOnce : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // A length of zero makes the layout set the geometry directly; other hints keep the base
        // style's answer.
        if (hint == SH_Widget_Animation_Duration)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

CaptionLabel* label(const QString& caption, QWidget* parent, double points, bool bold)
{
    auto* l = new CaptionLabel(caption, parent);
    l->setFont(toolkit::ArialFont(points, bold));
    return l;
}

// Children of a bordered box are placed inside its border.
void placeInside(QWidget* w, double left, double top, double width, double height)
{
    // The cast is unchecked, so the parent must be a QFrame, as a PictureBox is. Its 2-pixel panel
    // border puts the origin at (2, 2).
    const QPoint origin = static_cast<QFrame*>(w->parentWidget())->contentsRect().topLeft();
    PlaceTwips(w, left, top, width, height);
    // Shifts in pixels after the twips placement has set the position; the size stays as designed,
    // without the border taken off.
    w->move(w->pos() + origin);
}

// The height the window's layout will give the menu bar at this width: where
// the font's metrics make it wrap or grow, its laid-out height differs from
// its size hint by a pixel or more, and the client area would lose it.
int MenuBarHeight(const QMenuBar* bar, int width)
{
    // A bar narrower than its minimum width would be measured with wraps it never gets, so the
    // width is raised first. A negative answer means the height does not depend on the width, and
    // the size hint is used instead.
    const int forWidth = bar->heightForWidth(std::max(width, bar->minimumWidth()));
    const int height = forWidth >= 0 ? forWidth : bar->sizeHint().height();
    return std::clamp(height, bar->minimumSizeHint().height(), bar->maximumHeight());
}

} // namespace

// The order matters: ConnectHandlers takes the pointers that CreateControls and CreateMenu store,
// and the menu bar must have its entries before its height is measured at the end. The timer gets
// its interval here but is not started.
frmK7Main::frmK7Main(RlbDriver& driver, MessageBoxes& messages, ProgramEnd& programEnd)
    : driver_(driver), messages_(messages), routes_(driver, messages), programEnd_(programEnd)
{
    setWindowTitle(QStringLiteral("RLB-K7"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/k7main.ico")));
    tmrMain.setInterval(100);
    CreateControls();
    CreateMenu();
    ConnectHandlers();
    // Both the surface and the controls it asks for belong to this window, so the captured pointer
    // stays valid for as long as the surface lives. It is made before setGeometry because a resize
    // of the client area leads to Form_Resize.
    surface_ = std::make_unique<QtLayoutSurface>(
        this, client_, [this](CtlRef c) { return ControlFor(c); }, [] { toolkit::DoEvents(); });

    // The designed client area, 6570 x 5910 twips at 4995, 2325 on the screen.
    const int width = TwipsToPixels(6570);
    // The menu bar takes its height out of the window, so that height is added to leave the client
    // area its full 5910 twips.
    setGeometry(TwipsToPixels(4995), TwipsToPixels(2325), width,
                TwipsToPixels(5910) + MenuBarHeight(menuBar(), width));
}

frmK7Main::~frmK7Main() = default;

// Builds the client area first, since it is the parent of every title and panel, then the panels,
// then their contents. The parents delete the widgets, so the members are plain pointers that must
// not be deleted by hand.
void frmK7Main::CreateControls()
{
    client_ = new QWidget(this);
    client_->setAutoFillBackground(true);
    QPalette palette = client_->palette();
    palette.setColor(QPalette::Window, WindowBackground);
    client_->setPalette(palette);
    auto* const placing = new PlacedAtOnce;
    // setStyle does not take ownership of a style, so the client area is made its parent and
    // deletes it.
    placing->setParent(client_);
    client_->setStyle(placing);
    setCentralWidget(client_);
    // Resizes are watched on the client area rather than the window, because the layout concerns
    // the space left below the menu bar.
    client_->installEventFilter(this);

    lblInputs = label(QStringLiteral("Inputs"), client_, 9.75, true);
    PlaceTwips(lblInputs, 1320, 300, 855, 255);
    lblOutputs = label(QStringLiteral("Outputs"), client_, 9.75, true);
    PlaceTwips(lblOutputs, 2460, 240, 855, 255);
    lblMotor = label(QStringLiteral("Motors"), client_, 9.75, true);
    PlaceTwips(lblMotor, 3600, 180, 855, 255);

    picInputs = new PictureBox(client_);
    picInputs->setBackColor(WindowBackground);
    PlaceTwips(picInputs, 480, 600, 2535, 2955);
    picOutputs = new PictureBox(client_);
    picOutputs->setBackColor(WindowBackground);
    PlaceTwips(picOutputs, 3420, 600, 2535, 2955);
    // Keeps the button-face background from PictureBox's constructor, unlike the two bit panels,
    // which are given the window's grey.
    picMotor = new PictureBox(client_);
    PlaceTwips(picMotor, 1740, 4080, 3675, 1695);

    CreatePanelBits(picInputs, false);
    CreatePanelBits(picOutputs, true);
    // Tab runs through outputs 1 to 8, then motors 1 and 2, in the order they are made.
    CreateMotorPanel();
}

// Fills either column through references to the chosen member arrays, so inputs and outputs share
// one layout. Rows are 330 twips apart: row 7 starts at 180 + 330 * 7 = 2490 and its box ends at
// 2745, inside the panel's 2955.
void frmK7Main::CreatePanelBits(PictureBox* panel, bool outputs)
{
    auto& boxes = outputs ? picOutputBit : picInputBit;
    auto& numbers = outputs ? lblOutputNumber : lblInputNumber;
    auto& statuses = outputs ? lblOutputStatus : lblInputStatus;
    const QString kind = outputs ? QStringLiteral("Output") : QStringLiteral("Input");
    for (int n = 0; n < 8; ++n) {
        const double top = 180 + 330 * n;
        boxes[n] = new PictureBox(panel);
        placeInside(boxes[n], 180, top, 615, 255);
        boxes[n]->indicator().setUp(kind + QStringLiteral(" %1").arg(n + 1), outputs);

        numbers[n] = label(QString::number(n + 1), boxes[n], 8.25, false);
        // Only the number of input 1 sits at 165; the other fifteen are at 315.
        placeInside(numbers[n], (!outputs && n == 0) ? 165 : 315, 15, 105, 210);

        // A child of the panel, not of the bit box: it lies to the right of the box, which ends at
        // 180 + 615 = 795 twips.
        statuses[n] = label(QStringLiteral("-"), panel, 8.25, false);
        statuses[n]->setVisible(false);
        placeInside(statuses[n], 1050, top, 375, 195);
        // Switching this on resizes the label to its text at once, so only the position from the
        // placement above lasts, not the 375 by 195 size.
        statuses[n]->setAutoSize(true);
    }
}

// Lays four pictures per motor on top of each other and shows one of them. Index k stands for
// motor k / 4 in state k % 4: picture 6 is state 2 of the second motor, in the lower row at 840.
void frmK7Main::CreateMotorPanel()
{
    // Both motors show the same four pictures: each is read once and shared.
    QIcon pictures[4];
    for (int i = 0; i < 4; ++i)
        pictures[i] = QIcon(QString::fromLatin1(dialogs::MotorStatePictures[i]));
    for (int k = 0; k < 8; ++k) {
        imgMotorStatus[k] = new ImageBox(picMotor);
        imgMotorStatus[k]->setPicture(pictures[k % 4], QSize(32, 32), true);
        placeInside(imgMotorStatus[k], 600, k < 4 ? 120 : 840, 480, 480);
        // Pictures 0 and 4 are state 0 of each motor, which agrees with MotorStateIndex starting
        // at zero.
        imgMotorStatus[k]->setVisible(k == 0 || k == 4);
        // Each of a motor's four pictures is the motor itself; only the shown one is in view.
        imgMotorStatus[k]->indicator().setUp(QStringLiteral("Motor %1").arg(k / 4 + 1), true);
    }
    // Starting captions only; they do not come from MotorStateIndex, which is 0 for both motors at
    // this point.
    const char* const designedStatus[2] = {"Forward", "Reverse"};
    for (int m = 0; m < 2; ++m) {
        lblMotorNumber[m] = label(QStringLiteral("Motor %1").arg(m + 1), picMotor, 8.25, true);
        // The zero size is a placeholder that setAutoSize replaces with the size of the text.
        placeInside(lblMotorNumber[m], m == 0 ? 75 : -15, m == 0 ? 300 : 1020, 0, 0);
        lblMotorNumber[m]->setAutoSize(true);
        lblMotorStatus[m] = label(QString::fromLatin1(designedStatus[m]), picMotor, 8.25, true);
        placeInside(lblMotorStatus[m], 1485, m == 0 ? 300 : 1020, 0, 0);
        lblMotorStatus[m]->setAutoSize(true);
    }
}

void frmK7Main::CreateMenu()
{
    mnuLocal = menuBar()->addMenu(QStringLiteral("&Commands"));
    mnuLocalRLBChangeAdd = mnuLocal->addAction(QStringLiteral("Change Address"));
    mnuLocalRLBSetBaudRate = mnuLocal->addAction(QStringLiteral("Set Baud Rate"));
    mnuLocalRLBResetRLB = mnuLocal->addAction(QStringLiteral("Reset Devices"));
    mnuLocalGetFactoryInfo = mnuLocal->addAction(QStringLiteral("Get Factory Info"));
    mnuLocal->addSeparator();
    mnuLocalGetLastError = mnuLocal->addAction(QStringLiteral("Get Last Error"));
    mnuLocalRestartDevice = mnuLocal->addAction(QStringLiteral("Restart Device"));
    // Stays in the menu but out of sight until something makes it visible.
    mnuLocalRestartDevice->setVisible(false);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("About"));

    // An action placed directly on the bar, so choosing it triggers mnuExit_Click without opening
    // a menu.
    mnuExit = menuBar()->addAction(QStringLiteral("E&xit"));
}

// Must run once, after the controls and menu exist: the lambdas copy the widget pointers, and a
// second run would make every handler fire twice.
void frmK7Main::ConnectHandlers()
{
    connect(&tmrMain, &QTimer::timeout, this, &frmK7Main::tmrMain_Timer);
    for (int n = 0; n < 8; ++n) {
        // The click handlers take 16-bit indexes. The lambdas copy the index because they run long
        // after the loop variable has gone.
        const auto i = static_cast<int16_t>(n);
        // Inputs get a Change handler but no Click: they are shown, not operated.
        connect(lblInputStatus[n], &CaptionLabel::Change, this,
                [this, n] { lblInputStatus_Change(n); });
        connect(lblOutputStatus[n], &CaptionLabel::Change, this,
                [this, n] { lblOutputStatus_Change(n); });
        // The box, its number and its status all name the box as the opener, so the focus returns
        // to the box and not to a label.
        QWidget* output = picOutputBit[n];
        QWidget* motor = imgMotorStatus[n];
        connect(picOutputBit[n], &PictureBox::Click, this,
                [this, i, output] { ClickFrom(output, [this, i] { picOutputBit_Click(i); }); });
        connect(lblOutputNumber[n], &CaptionLabel::Click, this,
                [this, i, output] { ClickFrom(output, [this, i] { lblOutputNumber_Click(i); }); });
        connect(lblOutputStatus[n], &CaptionLabel::Click, this,
                [this, i, output] { ClickFrom(output, [this, i] { lblOutputStatus_Click(i); }); });
        // The handler receives the picture's index, 0 to 7, not the motor's: a click on picture 5
        // concerns the second motor.
        connect(imgMotorStatus[n], &ImageBox::Click, this,
                [this, i, motor] { ClickFrom(motor, [this, i] { imgMotorStatus_Click(i); }); });
    }
    connect(mnuLocalRLBChangeAdd, &QAction::triggered, this,
            &frmK7Main::mnuLocalRLBChangeAdd_Click);
    connect(mnuLocalRLBSetBaudRate, &QAction::triggered, this,
            &frmK7Main::mnuLocalRLBSetBaudRate_Click);
    connect(mnuLocalRLBResetRLB, &QAction::triggered, this, &frmK7Main::mnulocalRLBResetRLB_Click);
    connect(mnuLocalGetFactoryInfo, &QAction::triggered, this,
            &frmK7Main::mnuLocalGetFactoryInfo_Click);
    connect(mnuLocalGetLastError, &QAction::triggered, this,
            &frmK7Main::mnulocalGetLastError_Click);
    connect(mnuLocalRestartDevice, &QAction::triggered, this,
            &frmK7Main::mnuLocalRestartDevice_Click);
    connect(mnuHelpAbout, &QAction::triggered, this, &frmK7Main::mnuHelpAbout_Click);
    connect(mnuExit, &QAction::triggered, this, &frmK7Main::mnuExit_Click);
}

// An output or motor click returns once the dialog it opened has closed. The
// keyboard then goes on from the indicator that opened it last (a click on
// another output re-primes the open dialog), for a motor from the picture of
// its new state.
void frmK7Main::ClickFrom(QWidget* indicator, const std::function<void()>& click)
{
    // Stored before the click, because another click can come through here while click() is still
    // running and must be able to replace it.
    dialogOpener_ = indicator;
    click();
    // Read back only now, so that an outer call also ends on the indicator clicked last.
    QWidget* target = dialogOpener_;
    for (std::size_t k = 0; k < imgMotorStatus.size(); ++k)
        if (target == imgMotorStatus[k])
            target = imgMotorStatus[k / 4 * 4 + MotorStateIndex[k / 4]];
    // The window has to be active for the focus set next to receive the keys.
    activateWindow();
    target->setFocus(Qt::OtherFocusReason);
}

// Turns the layout's toolkit-free reference into a widget. The index is ignored for single
// controls and is not checked for arrays: it must be 0 to 7 for bits and motor pictures, 0 or 1
// for motor labels. A control without a case gives null.
QWidget* frmK7Main::ControlFor(CtlRef c) const
{
    const int i = c.index;
    switch (c.ctl) {
    case Ctl::lblInputs:
        return lblInputs;
    case Ctl::lblOutputs:
        return lblOutputs;
    case Ctl::lblMotor:
        return lblMotor;
    case Ctl::picInputs:
        return picInputs;
    case Ctl::picOutputs:
        return picOutputs;
    case Ctl::picMotor:
        return picMotor;
    case Ctl::picInputBit:
        return picInputBit[i];
    case Ctl::lblInputNumber:
        return lblInputNumber[i];
    case Ctl::lblInputStatus:
        return lblInputStatus[i];
    case Ctl::picOutputBit:
        return picOutputBit[i];
    case Ctl::lblOutputNumber:
        return lblOutputNumber[i];
    case Ctl::lblOutputStatus:
        return lblOutputStatus[i];
    case Ctl::imgMotorStatus:
        return imgMotorStatus[i];
    case Ctl::lblMotorNumber:
        return lblMotorNumber[i];
    case Ctl::lblMotorStatus:
        return lblMotorStatus[i];
    }
    return nullptr;
}

// The client area already has its new size when this event arrives, so Form_Resize can lay out
// against it. The event is then passed on, not swallowed.
bool frmK7Main::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize)
        Form_Resize();
    return QMainWindow::eventFilter(watched, event);
}

// The close is accepted whatever Form_Unload leaves in cancel.
void frmK7Main::closeEvent(QCloseEvent* event)
{
    int cancel = 0;
    Form_Unload(cancel);
    event->accept();
}

// Two checks, shared by the three dialog getters: the QPointer turns null by itself once the
// dialog is deleted, and IsUnloaded rules out one that still exists but has been unloaded. Call it
// afresh rather than keeping the result across event processing.
frmDigital* frmK7Main::OutputDialog() const
{
    return outputDialog_ && !outputDialog_->IsUnloaded() ? outputDialog_.data() : nullptr;
}

frmK7MotorCtrl* frmK7Main::MotorDialog() const
{
    return motorDialog_ && !motorDialog_->IsUnloaded() ? motorDialog_.data() : nullptr;
}

frmFactoryInfo* frmK7Main::FactoryDialog() const
{
    return factoryDialog_ && !factoryDialog_->IsUnloaded() ? factoryDialog_.data() : nullptr;
}
