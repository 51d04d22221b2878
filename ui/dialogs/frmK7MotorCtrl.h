// The Motor Control dialog: the user runs one motor forward, in reverse or
// switches it off. The main window's wait loop writes each choice handed over
// in MotorState / StateSelected and acknowledges it.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdint>

#include "Controls.h"
#include "DialogForm.h"

class frmK7MotorCtrl : public dialogs::DialogForm {
    Q_OBJECT
public:
    // Loading the dialog: builds the window and runs its load step.
    explicit frmK7MotorCtrl(QWidget* parent = nullptr);

    int16_t MotorState = 0; // 0 OFF, 1 forward, 2 reverse, 3 both direction lines
    bool StateSelected = false;

    QPushButton* cmdReverse = nullptr;
    QPushButton* cmdForward = nullptr;
    QPushButton* cmdOff = nullptr;
    QPushButton* cmdOK = nullptr;
    std::array<toolkit::ImageBox*, 4> imgMotorStatus{};
    QTimer tmrAlign{this};

    void Update();
    // Off while the K7 is failed: Reverse, Forward and OFF take no choice.
    void SetChoicesEnabled(bool enabled);

    void cmdForward_Click();
    void cmdReverse_Click();
    void cmdOff_Click();
    void cmdOK_Click() override;
    void tmrAlign_Timer();

private:
    void CreateControls();
    void CreateImages();
    void ConnectHandlers();
    void Form_Load();
    void HandOver(int16_t state);
};
