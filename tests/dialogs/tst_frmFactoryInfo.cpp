// The Factory Information dialog: the ten lines it shows for a record read
// through the driver seam, and how it goes away.
#include <QtTest>

#include <algorithm>
#include <array>

#include "Declarations.h"
#include "LoadedDialog.h"
#include "NullDriver.h"
#include "ScriptedUserInterface.h"
#include "frmFactoryInfo.h"

namespace {

// The field order is the argument order of GetAllDeviceInfo, and the brace-initialised data rows
// depend on it. The fields are 32 bits wide so that a row can hold a year such as 70000.
struct FactoryRecord {
    int32_t type, serial, version, address, month, day, year, config;
};

// Answers the factory read from a scripted record; every other call succeeds.
class FakeDriver final : public NullDriver {
public:
    FactoryRecord record{};
    // fillsRecord and result are independent, so a row can fail the call with the caller's
    // variables untouched or with them fully filled in.
    bool fillsRecord = true;
    int32_t result = 0;
    // The start value is an index that no row uses, so the later comparison fails if the driver
    // was never asked.
    int32_t askedIndex = -1000;

    int32_t GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& version,
                             int32_t& address, int32_t& month, int32_t& day, int32_t& year,
                             int32_t& config) override
    {
        askedIndex = index;
        if (fillsRecord) {
            type = record.type;
            serial = record.serial;
            version = record.version;
            address = record.address;
            month = record.month;
            day = record.day;
            year = record.year;
            config = record.config;
        }
        return result;
    }
    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override
    {
        // The text has 21 characters; the 22nd copied is the terminating null that the reader of
        // the buffer needs.
        std::copy_n("Record checksum wrong", 22, buffer.begin());
        return 0;
    }
};

// A bus with a P3 first and the K7 at index 3; the record's own type field is
// deliberately different, since the model name comes from the table.
void FillDeviceTable()
{
    // A position in this table is a device index: index 0 holds 2 and shows as P3, index 3 holds 1
    // and shows as K7, index 4 holds 5 and shows as VT8.
    Declarations::DeviceType = {2, 3, 4, 1, 5};
}

QStringList Lines(const frmFactoryInfo& dialog)
{
    QStringList lines;
    for (const toolkit::CaptionLabel* label : dialog.Label)
        lines << label->caption();
    return lines;
}

QStringList Expected(const QString& model, const QString& serial, const QString& address,
                     const QString& date, const QString& version, const QString& config)
{
    // Ten entries in label order, with the second, fifth and eighth blank.
    return {model, "", "SN: " + serial,       "Address: " + address,     "", "Manufactured on",
            date,  "", "Version: " + version, "Configuration: " + config};
}

// A record that could not be read shows no value at all.
QStringList NotRead(const QString& model)
{
    // The model name stays even then, because it does not depend on the driver's answer.
    const QString none = QStringLiteral("(not read)");
    return Expected(model, none, none, none, none, none);
}

} // namespace

// Lets QVariant carry the record, which addColumn and QFETCH need. It has to stand at global scope
// and ahead of its first use in a data column.
Q_DECLARE_METATYPE(FactoryRecord)

class TestFrmFactoryInfo : public QObject {
    Q_OBJECT
private slots:
    // The expected dates hold English day and month names, so the default locale is pinned once
    // before the tests instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init() { Declarations::ResetSharedState(); }

    void designedWindow();
    void updateShowsRecord_data();
    void updateShowsRecord();
    void closing_data();
    void closing();
};

void TestFrmFactoryInfo::designedWindow()
{
    LoadedDialog<frmFactoryInfo> dialog;
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Factory Information"));
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
    // Until Update runs, every label still shows its design-time text.
    QCOMPARE(Lines(*dialog), QStringList(10, QStringLiteral("xxx")));
}

void TestFrmFactoryInfo::updateShowsRecord_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<FactoryRecord>("record");
    QTest::addColumn<bool>("fillsRecord");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("boxes");

    // Version and configuration split into a high part and a low byte, the latter padded to two
    // digits: 261 is 1 * 256 + 5 and gives "1.05", 456 is 256 + 200 and gives "1.200".
    QTest::newRow("K7 at index 3")
        << 3 << FactoryRecord{9, 417, 261, 5, 3, 14, 2024, 456} << true << 0
        << Expected("K7", "417", "5", "Thursday, Mar 14 2024", "1.05", "1.200") << QStringList();
    // 255 is the last value with a zero high part and 256 the first with a one. The year 23 is
    // read as 2023, and month 13 rolls over into January 2024.
    QTest::newRow("P3 at index 0, 255 and 256")
        << 0 << FactoryRecord{9, 65536, 255, 14, 13, 1, 23, 256} << true << 0
        << Expected("P3", "65536", "14", "Monday, Jan 1 2024", "0.255", "1.00") << QStringList();
    QTest::newRow("5 and 0, two-digit year of the 1900s")
        << 4 << FactoryRecord{9, 1, 5, 0, 12, 31, 99, 0} << true << 0
        << Expected("VT8", "1", "0", "Friday, Dec 31 1999", "0.05", "0.00") << QStringList();
    // Division truncates towards zero and the remainder keeps the sign: -300 gives -1 and -44,
    // while -5 gives 0 and -5, padded to "-05".
    QTest::newRow("negative values")
        << 3 << FactoryRecord{9, -7, -5, -1, 1, 1, 2000, -300} << true << 0
        << Expected("K7", "-7", "-1", "Saturday, Jan 1 2000", "0.-05", "-1.-44") << QStringList();
    QTest::newRow("driver fails without touching the record")
        << 3 << FactoryRecord{9, 417, 261, 5, 3, 14, 2024, 456} << false << -1 << NotRead("K7")
        << QStringList{"Error Code -1|Record checksum wrong"};
    // A positive code is a failure too, and values that arrived along with it must not be shown.
    QTest::newRow("driver fails after filling the record")
        << 3 << FactoryRecord{9, 417, 261, 5, 3, 14, 2024, 456} << true << 3 << NotRead("K7")
        << QStringList{"Error Code 3|Record checksum wrong"};
    // Only the date line gives way; the other values are still shown and no message box appears.
    QTest::newRow("date beyond 16 bits")
        << 3 << FactoryRecord{9, 417, 261, 5, 3, 14, 70000, 456} << true << 0
        << Expected("K7", "417", "5", NoValidDateText, "1.05", "1.200") << QStringList();
    // Outside the table the model is "Undefined", but the record is still read and shown. Its type
    // field is 1, the K7's code in the table, so this also shows that the name does not come from
    // the record.
    QTest::newRow("index past the device table")
        << 16 << FactoryRecord{1, 2, 3, 4, 5, 6, 2007, 8} << true << 0
        << Expected("Undefined", "2", "4", "Sunday, May 6 2007", "0.03", "0.08") << QStringList();
    QTest::newRow("negative index")
        << -1 << FactoryRecord{1, 2, 3, 4, 5, 6, 2007, 8} << true << 0
        << Expected("Undefined", "2", "4", "Sunday, May 6 2007", "0.03", "0.08") << QStringList();
}

void TestFrmFactoryInfo::updateShowsRecord()
{
    QFETCH(int, index);
    QFETCH(FactoryRecord, record);
    QFETCH(bool, fillsRecord);
    QFETCH(int, result);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, boxes);

    FakeDriver driver;
    toolkit::ScriptedMessageBoxes messages;
    // Declared after the driver and the message boxes and before the dialog, so it is destroyed
    // after the dialog but before the two objects it was given.
    const Declarations::RouteBinding route(driver, messages);
    driver.record = record;
    driver.fillsRecord = fillsRecord;
    driver.result = result;
    FillDeviceTable();

    LoadedDialog<frmFactoryInfo> dialog;
    dialog->MyIndex = index;
    dialog->Update(driver);
    // The index must reach the driver unchanged, even 16 and -1, for which the table has no entry.
    QCOMPARE(driver.askedIndex, index);
    QCOMPARE(Lines(*dialog), lines);
    QStringList shown;
    for (const toolkit::ShownBox& b : messages.shown)
        shown << QString::fromStdString(b.title + "|" + b.text);
    QCOMPARE(shown, boxes);
}

void TestFrmFactoryInfo::closing_data()
{
    QTest::addColumn<bool>("byOK");

    QTest::newRow("OK button") << true;
    QTest::newRow("closed by the window manager") << false;
}

void TestFrmFactoryInfo::closing()
{
    QFETCH(bool, byOK);

    Declarations::FactoryDialogOpen = true;
    LoadedDialog<frmFactoryInfo> dialog;
    dialog->show();
    // Started by hand, so that finding it stopped after closing proves something.
    dialog->tmrMain.start();
    if (byOK)
        dialog->cmdOK->click();
    else
        QVERIFY(dialog->close());
    // Checked at once, before the event loop runs again; the wait for the dialog to go comes last
    // because nothing can be read from it afterwards.
    QVERIFY(!Declarations::FactoryDialogOpen);
    QVERIFY(dialog->IsUnloaded());
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->tmrMain.isActive());
    QTRY_VERIFY(dialog.gone());
}

QTEST_MAIN(TestFrmFactoryInfo)
#include "tst_frmFactoryInfo.moc"
