// The Output Control dialog: the user picks ON or OFF for one TTL output, or a
// pulse of about 300 ms with Toggle ticked. The main window's wait loop writes
// each choice handed over in TriStateOutput / StateSelected and acknowledges it.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <cstdint>

#include "Controls.h"
#include "DialogForm.h"

class frmDigital : public dialogs::DialogForm {
    Q_OBJECT
public:
    // Loading the dialog: builds the window and runs its load step.
    explicit frmDigital(QWidget* parent = nullptr);

    int16_t TriStateOutput = 0; // 1 ON, 2 OFF
    bool StateSelected = false;

    toolkit::PictureBox* picOn = nullptr;
    toolkit::PictureBox* picOff = nullptr;
    QPushButton* cmdOn = nullptr;
    QPushButton* cmdOff = nullptr;
    QPushButton* cmdOK = nullptr;
    QCheckBox* chkToggle = nullptr;
    QTimer tmrToggle{this};
    QTimer tmrMain{this};

    void Update();
    // Off while the K7 is failed: On, Off and Toggle take no choice, and a
    // pulse waiting to revert is dropped, since nothing may be written.
    void SetChoicesEnabled(bool enabled);

    void cmdOn_Click();
    void cmdOff_Click();
    void cmdOK_Click() override;
    void chkToggle_Click();
    void tmrToggle_Timer();
    void tmrMain_Timer();

private:
    void CreateControls();
    void ConnectHandlers();
    void Form_Load();
    void SetButtonCaptions();
    void HandOver(int16_t state);

    // The revert a toggle-mode click has armed for the next tmrToggle tick.
    bool PendingOff = false;
    bool PendingOn = false;
};
