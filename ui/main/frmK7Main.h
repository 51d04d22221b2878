// The panel's main window: the served K7's inputs, outputs and motors, the
// Commands, Help and Exit menus, and the 100 ms poll.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "Declarations.h"
#include "LayoutSurface.h"
#include "PanelState.h"
#include "RlbDriver.h"
#include "UserInterface.h"

class QAction;
class QMenu;
class frmDigital;
class frmK7MotorCtrl;
class frmFactoryInfo;

class frmK7Main : public QMainWindow {
    Q_OBJECT
public:
    frmK7Main(RlbDriver& driver, MessageBoxes& messages, ProgramEnd& programEnd);
    ~frmK7Main() override;

    // Members of the served K7's connection, public for the dialogs and tests.
    int32_t MyAddress = 0;
    int32_t MySN = 0;
    int32_t MyIndex = 0;
    int32_t InputBits = 0;
    uint8_t OutputBits = 0;
    uint8_t MotorBits = 0;
    uint8_t LastShownInputs = 0;
    uint8_t LastShownOutputs = 0;
    uint8_t LastShownMotors = 0;
    std::array<uint8_t, 2> MotorStateIndex{};
    bool DeviceFailed = false;
    int32_t DriverResult = 0;
    std::string InputText;
    int16_t LayoutGap = 0;
    int16_t LayoutFontSize = 0;

    // Controls.
    QTimer tmrMain;
    toolkit::CaptionLabel* lblInputs = nullptr;
    toolkit::CaptionLabel* lblOutputs = nullptr;
    toolkit::CaptionLabel* lblMotor = nullptr;
    toolkit::PictureBox* picInputs = nullptr;
    toolkit::PictureBox* picOutputs = nullptr;
    toolkit::PictureBox* picMotor = nullptr;
    std::array<toolkit::PictureBox*, 8> picInputBit{};
    std::array<toolkit::CaptionLabel*, 8> lblInputNumber{};
    std::array<toolkit::CaptionLabel*, 8> lblInputStatus{};
    std::array<toolkit::PictureBox*, 8> picOutputBit{};
    std::array<toolkit::CaptionLabel*, 8> lblOutputNumber{};
    std::array<toolkit::CaptionLabel*, 8> lblOutputStatus{};
    std::array<toolkit::ImageBox*, 8> imgMotorStatus{};
    std::array<toolkit::CaptionLabel*, 2> lblMotorNumber{};
    std::array<toolkit::CaptionLabel*, 2> lblMotorStatus{};

    // Menu.
    QMenu* mnuLocal = nullptr;
    QAction* mnuLocalRLBChangeAdd = nullptr;
    QAction* mnuLocalRLBSetBaudRate = nullptr;
    QAction* mnuLocalRLBResetRLB = nullptr;
    QAction* mnuLocalGetFactoryInfo = nullptr;
    QAction* mnuLocalGetLastError = nullptr;
    QAction* mnuLocalRestartDevice = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpAbout = nullptr;
    QAction* mnuExit = nullptr;

    // Operations.
    void DisableDevice();
    void EnableDevice();
    void ResizeVert();
    void ResizeHoriz();
    void InitForm();
    void UpdateDisplay();
    void RLBChangeAddress(int32_t NewAdd);

    // Event handlers.
    void Form_Load();
    void Form_Resize();
    void Form_Unload(int& Cancel);
    void tmrMain_Timer();
    void lblInputStatus_Change(int Index);
    void lblOutputStatus_Change(int Index);
    void picOutputBit_Click(int16_t Index);
    void lblOutputNumber_Click(int16_t Index);
    void lblOutputStatus_Click(int16_t Index);
    void imgMotorStatus_Click(int16_t Index);
    void mnuLocalRLBChangeAdd_Click();
    void mnuLocalRLBSetBaudRate_Click();
    void mnulocalRLBResetRLB_Click();
    void mnuLocalGetFactoryInfo_Click();
    void mnulocalGetLastError_Click();
    void mnuLocalRestartDevice_Click();
    void mnuHelpAbout_Click();
    void mnuExit_Click();

    // The dialogs while they are loaded (null otherwise), for tests.
    frmDigital* OutputDialog() const;
    frmK7MotorCtrl* MotorDialog() const;
    frmFactoryInfo* FactoryDialog() const;

    // The client area below the menu bar, where titles and panels lie.
    QWidget* ClientArea() const { return client_; }
    LayoutSurface& Surface() { return *surface_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreatePanelBits(toolkit::PictureBox* panel, bool outputs);
    void CreateMotorPanel();
    void CreateMenu();
    void ConnectHandlers();
    void SetHandCursors();
    QWidget* ControlFor(CtlRef c) const;
    QAction* CommandAction(DeviceCommand command) const;
    void SetDeviceControlsEnabled(bool enabled);
    bool DiscoverDevices();
    bool TakeOwnerLock();
    void EndAfterInitFailure(int32_t code);
    void PaintIndicators();
    void PaintMotor(int motor);
    void ClickFrom(QWidget* indicator, const std::function<void()>& click);
    void OutputClick(int16_t Index);
    template <class Dialog, class OpenDialog, class Write>
    void WaitForHandOvers(OpenDialog openDialog, Write write);
    frmDigital& LoadOutputDialog();
    frmK7MotorCtrl& LoadMotorDialog();
    // The open dialog's picture from what the K7 was given in these bytes.
    void ShowOutputState(frmDigital& dialog, uint8_t outputBits);
    void ShowMotorState(frmK7MotorCtrl& dialog, uint8_t motorBits);
    void SetDialogChoicesEnabled(bool enabled);
    void PlaceFactoryDialog(frmFactoryInfo& dialog);

    RlbDriver& driver_;
    MessageBoxes& messages_;
    // The shared routines reach the bus and the user through this window's own
    // driver and boxes, and through nothing once the window has gone.
    Declarations::RouteBinding routes_;
    ProgramEnd& programEnd_;
    // This program's hold on the K7 against every other controller on the
    // machine; taken at the first discovery and kept until the window goes.
    std::shared_ptr<void> ownerLock_;
    QWidget* client_ = nullptr;
    std::unique_ptr<LayoutSurface> surface_;
    // The first poll after a start-up paints every indicator whatever was shown before.
    bool repaintAll_ = false;
    // The indicator whose click opened a dialog last; the focus goes back there.
    QWidget* dialogOpener_ = nullptr;
    QPointer<frmDigital> outputDialog_;
    QPointer<frmK7MotorCtrl> motorDialog_;
    QPointer<frmFactoryInfo> factoryDialog_;
    // The output and the motor that the open dialogs' titles name.
    uint8_t outputDialogBit_ = 0;
    int motorDialogMotor_ = 0;
};
