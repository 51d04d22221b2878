// The Factory Information dialog: the served device's factory record as ten
// centred lines, read from the driver each time the main window asks.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdint>

#include "Controls.h"
#include "DialogForm.h"
#include "FactoryText.h"
#include "RlbDriver.h"

class frmFactoryInfo : public dialogs::DialogForm {
    Q_OBJECT
public:
    // Loading the dialog: builds the window with its designed captions.
    explicit frmFactoryInfo(QWidget* parent = nullptr);

    int32_t MyIndex = 0; // device table index of the device shown

    QPushButton* cmdOK = nullptr;
    std::array<toolkit::CaptionLabel*, 10> Label{};
    QTimer tmrMain{this};

    // Reads the record of the device at MyIndex through the window's driver
    // and fills the ten lines.
    void Update(RlbDriver& driver);

    void cmdOK_Click() override;
    void tmrMain_Timer();

private:
    void CreateControls();
    void ShowLines(const std::array<QString, 10>& lines);
};
