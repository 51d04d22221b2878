#include "frmFactoryInfo.h"

#include "Declarations.h"
#include "FactoryRecord.h"
#include "LocaleDateNames.h"

namespace {

QFont Arial(double points, bool boldItalic)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(boldItalic);
    font.setItalic(boldItalic);
    return font;
}

} // namespace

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
        line->setFont(i == 0 ? Arial(12, true) : Arial(9.75, false));
        PlaceControl(line, 0, 300.0 * static_cast<double>(i), 3075, 255);
        Label[i] = line;
    }
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    PlaceControl(cmdOK, 1020, 3180, 1035, 315);

    tmrMain.setInterval(100);
    tmrMain.start();
}

void frmFactoryInfo::Update()
{
    Declarations::FactoryRecord record;
    if (Declarations::Driver)
        record = Declarations::ReadFactoryRecord(*Declarations::Driver, MyIndex);
    const auto lines = Declarations::FactoryLines(MyIndex, record, LocaleDateNames(QLocale()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        Label[i]->setCaption(QString::fromStdString(lines[i]));
}

void frmFactoryInfo::tmrMain_Timer()
{
    raise();
}

void frmFactoryInfo::cmdOK_Click()
{
    Declarations::FactoryDialogOpen = false;
    Unload();
}
