#include "frmFactoryInfo.h"

#include "Declarations.h"

namespace {

QFont Arial(double points, bool boldItalic)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(boldItalic);
    font.setItalic(boldItalic);
    return font;
}

// The device table has DeviceTableSize entries; any other index names no device.
QString ModelName(int32_t index)
{
    if (index < 0 || index >= Declarations::DeviceTableSize)
        return QStringLiteral("Undefined");
    const int32_t type = Declarations::DeviceType[static_cast<std::size_t>(index)];
    return QString::fromStdString(Declarations::DeviceTypeName(type));
}

QString Decimal(int32_t value)
{
    return QString::number(value);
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
    int32_t type = 0, serial = 0, version = 0, address = 0;
    int32_t month = 0, day = 0, year = 0, config = 0;
    int32_t result = 0;
    if (Declarations::Driver)
        result = Declarations::Driver->GetAllDeviceInfo(MyIndex, type, serial, version, address,
                                                        month, day, year, config);
    // A failed read shows no values at all, whatever the driver left in them,
    // and the driver's own word on why, as any other refused call does.
    if (result != 0) {
        const QString none = QStringLiteral("(not read)");
        ShowLines({ModelName(MyIndex), QString(), QStringLiteral("SN: ") + none,
                   QStringLiteral("Address: ") + none, QString(), QStringLiteral("Manufactured on"),
                   none, QString(), QStringLiteral("Version: ") + none,
                   QStringLiteral("Configuration: ") + none});
        Declarations::CheckDriverError(result);
        return;
    }
    ShowLines({
        ModelName(MyIndex),
        QString(),
        QStringLiteral("SN: ") + Decimal(serial),
        QStringLiteral("Address: ") + Decimal(address),
        QString(),
        QStringLiteral("Manufactured on"),
        ManufactureDateText(year, month, day, QLocale()),
        QString(),
        QStringLiteral("Version: ") + QString::fromStdString(VersionText(version)),
        QStringLiteral("Configuration: ") + QString::fromStdString(VersionText(config)),
    });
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
    Declarations::FactoryDialogOpen = false;
    Unload();
}
