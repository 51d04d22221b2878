// The main window's decisions without a window: when a poll repaints, and
// which controls the failed state disables.
#include <QtTest>

#include <map>
#include <set>
#include <utility>

#include "PanelState.h"

// Lets ShownBytes travel through the test's data columns. The macro must stand at global scope,
// ahead of the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(ShownBytes)

class PanelStateTest : public QObject {
    Q_OBJECT

private slots:
    void pollRepaints_data()
    {
        QTest::addColumn<ShownBytes>("shown");
        QTest::addColumn<ShownBytes>("polled");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("repaints");

        const ShownBytes some{5, 0x80, 0x13};
        QTest::newRow("nothing changed") << some << some << false << false;
        // This row and the next two change one byte each, so a comparison that skips a byte fails
        // in the row for that byte.
        QTest::newRow("an input changed") << some << ShownBytes{4, 0x80, 0x13} << false << true;
        QTest::newRow("an output changed") << some << ShownBytes{5, 0x81, 0x13} << false << true;
        QTest::newRow("a motor changed") << some << ShownBytes{5, 0x80, 0x33} << false << true;
        QTest::newRow("first poll, all zero as shown")
            << ShownBytes{} << ShownBytes{} << true << true;
        // The first poll repaints even when nothing differs; comparing bytes alone would leave the
        // window unpainted until a change.
        QTest::newRow("first poll, same bytes as shown") << some << some << true << true;
    }

    void pollRepaints()
    {
        QFETCH(ShownBytes, shown);
        QFETCH(ShownBytes, polled);
        QFETCH(bool, first);
        QFETCH(bool, repaints);
        QCOMPARE(PollRepaints(shown, polled, first), repaints);
    }

    // A control left out would stay clickable on a failed K7; one listed twice
    // hides a mistake in the list.
    void deviceControlsAreEveryControlOnce()
    {
        // How many controls stand behind each name: six single ones, seven arrays of 8 and two of
        // 2, 66 in all. A control added to DeviceControls must be added here too.
        const std::map<Ctl, int> arrays = {
            {Ctl::lblInputs, 1},      {Ctl::lblOutputs, 1},      {Ctl::lblMotor, 1},
            {Ctl::picInputs, 1},      {Ctl::picOutputs, 1},      {Ctl::picMotor, 1},
            {Ctl::picInputBit, 8},    {Ctl::lblInputNumber, 8},  {Ctl::lblInputStatus, 8},
            {Ctl::picOutputBit, 8},   {Ctl::lblOutputNumber, 8}, {Ctl::lblOutputStatus, 8},
            {Ctl::imgMotorStatus, 8}, {Ctl::lblMotorNumber, 2},  {Ctl::lblMotorStatus, 2}};
        std::set<std::pair<Ctl, int>> expected;
        for (const auto& [ctl, count] : arrays)
            for (int i = 0; i < count; ++i)
                expected.insert({ctl, i});

        std::set<std::pair<Ctl, int>> listed;
        // A set swallows duplicates silently, so a repeated pair is caught here, where insert
        // reports that it was already present.
        for (const CtlRef c : DeviceControls())
            QVERIFY2(listed.insert({c.ctl, c.index}).second, "a control is listed twice");
        // Equality works both ways: a missing control fails, and so does one that is not expected.
        QVERIFY(listed == expected);
    }
};

QTEST_APPLESS_MAIN(PanelStateTest)
#include "tst_PanelState.moc"
