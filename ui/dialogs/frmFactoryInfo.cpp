/*
 * Builds a fixed window of ten caption lines and an OK button, then fills the lines on request.
 * The constructor leaves placeholder text in the labels, so Update has to run before they mean
 * anything, and MyIndex has to be set before Update. A good read and a refused one both end in
 * ShowLines with ten strings, so no line keeps text from an earlier call.
 */
#include "frmFactoryInfo.h"

#include "Declarations.h"
#include "FactoryRecord.h"
#include "LocaleDateNames.h"

// No close button and no window menu: OK is the way the dialog offers out.
frmFactoryInfo::frmFactoryInfo(QWidget* parent)
    : DialogForm(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                             Qt::WindowTitleHint)
{
    SetUpForm(QStringLiteral("Factory Information"), QStringLiteral(":/icons/factory.ico"), 6495,
              3540, 3090, 3540);
    CreateControls();
    connect(cmdOK, &QPushButton::clicked, this, &frmFactoryInfo::cmdOK_Click);
    connect(&tmrMain, &QTimer::timeout, this, &frmFactoryInfo::tmrMain_Timer);
}

void frmFactoryInfo::CreateControls()
{
    using dialogs::PlaceControl;
    for (std::size_t i = 0; i < Label.size(); ++i) {
        auto* line = new toolkit::CaptionLabel(QStringLiteral("xxx"), this);
        line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        line->setFont(i == 0 ? toolkit::ArialFont(12, true, true) : toolkit::ArialFont(9.75));
        PlaceControl(line, 0, 300.0 * static_cast<double>(i), 3075, 255);
        Label[i] = line;
    }
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    PlaceControl(cmdOK, 1020, 3180, 1035, 315);

    tmrMain.setInterval(100);
    tmrMain.start();
}

void frmFactoryInfo::Update(RlbDriver& driver)
{
    k7::rules::FactoryRecord r;
    const int32_t result = driver.GetAllDeviceInfo(MyIndex, r.type, r.serial, r.version, r.address,
                                                   r.month, r.day, r.year, r.config);
    // A failed read shows no values at all, whatever the driver left in them,
    // and the driver's own word on why, as any other refused call does.
    if (result != 0) {
        const QString none = QStringLiteral("(not read)");
        ShowLines({QString::fromStdString(Declarations::ModelName(MyIndex)), QString(),
                   QStringLiteral("SN: ") + none, QStringLiteral("Address: ") + none, QString(),
                   QStringLiteral("Manufactured on"), none, QString(),
                   QStringLiteral("Version: ") + none, QStringLiteral("Configuration: ") + none});
        // The labels are filled before the error is reported, so an earlier record's values are
        // gone whatever the report does.
        Declarations::CheckDriverError(result);
        return;
    }
    const auto lines = Declarations::FactoryLines(MyIndex, r, LocaleDateNames(QLocale()));
    std::array<QString, 10> shown;
    // There are ten slots in shown, so FactoryLines must not return more; a slot it does not fill
    // stays an empty string.
    for (std::size_t i = 0; i < lines.size(); ++i)
        shown[i] = QString::fromStdString(lines[i]);
    ShowLines(shown);
}

void frmFactoryInfo::ShowLines(const std::array<QString, 10>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        Label[i]->setCaption(lines[i]);
}

void frmFactoryInfo::tmrMain_Timer()
{
    KeepInFront();
}

void frmFactoryInfo::cmdOK_Click()
{
    // Cleared before Unload, so code that runs during the unload already finds the dialog marked
    // closed.
    Declarations::FactoryDialogOpen = false;
    Unload();
}
