// Triggers in the logic analyzers' letters, and the capture they start: the
// pre-trigger share kept, the trigger at time 0, and the capture's end.
#include "Trigger.h"

#include <QTest>

using namespace k7rec;

class tst_Trigger : public QObject {
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
    void fires_data();
    void fires();
    void preTrigger_data();
    void preTrigger();
    void byDuration();
};

void tst_Trigger::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one") << "in3=r" << true;
    QTest::newRow("two") << "in3=r,in5=1" << true;
    QTest::newRow("every letter") << "in1=0,in2=1,in3=r,in4=f,in8=e" << true;
    QTest::newRow("line 0") << "in0=r" << false;
    QTest::newRow("line 9") << "in9=r" << false;
    QTest::newRow("an output") << "out3=r" << false;
    QTest::newRow("unknown letter") << "in3=x" << false;
    QTest::newRow("trailing comma") << "in3=r," << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Trigger::parses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    std::string error;
    QCOMPARE(Trigger::Parse(text.toStdString(), &error).has_value(), valid);
    // Success must leave error empty and a refusal must fill it, so one flag checks both.
    QCOMPARE(error.empty(), valid);
}

void tst_Trigger::fires_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("now");
    QTest::addColumn<bool>("fires");
    // Line n is bit n - 1, so in3 is 0x04 and in8 is 0x80.
    QTest::newRow("rise") << "in3=r" << 0x00 << 0x04 << true;
    QTest::newRow("rise: stays high") << "in3=r" << 0x04 << 0x04 << false;
    QTest::newRow("rise: another line") << "in3=r" << 0x00 << 0x02 << false;
    QTest::newRow("fall") << "in3=f" << 0x04 << 0x00 << true;
    QTest::newRow("fall: a rise") << "in3=f" << 0x00 << 0x04 << false;
    QTest::newRow("either: rise") << "in8=e" << 0x00 << 0x80 << true;
    QTest::newRow("either: fall") << "in8=e" << 0x80 << 0x00 << true;
    QTest::newRow("either: steady") << "in8=e" << 0x80 << 0x80 << false;
    // A level looks at the new inputs and needs no change to fire; in1=0 holds at 0xfe although
    // the other seven lines are high.
    QTest::newRow("level 1") << "in1=1" << 0x01 << 0x01 << true;
    QTest::newRow("level 0") << "in1=0" << 0x00 << 0xfe << true;
    // All terms must hold in the same look: from 0x10 to 0x14 in3 rises while in5 is high, but
    // from 0x00 to 0x04 in5 is low.
    QTest::newRow("both hold") << "in3=r,in5=1" << 0x10 << 0x14 << true;
    QTest::newRow("the level fails") << "in3=r,in5=1" << 0x00 << 0x04 << false;
}

void tst_Trigger::fires()
{
    QFETCH(QString, trigger);
    QFETCH(int, before);
    QFETCH(int, now);
    QFETCH(bool, fires);
    auto t = Trigger::Parse(trigger.toStdString(), nullptr);
    QVERIFY(t);
    QCOMPARE(t->Fires(uint8_t(before), uint8_t(now)), fires);
}

// 100 looks 1 ms apart, in4 rising at look 300 of 1000: the capture keeps the
// share before it, puts the rise at time 0 and ends after 100 looks.
void tst_Trigger::preTrigger_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("before"); // looks handed on from before the trigger
    QTest::addColumn<int>("after");  // the trigger's and those after it
    QTest::newRow("0 %") << 0 << false << 0 << 100;
    QTest::newRow("50 %") << 50 << false << 50 << 50;
    // The trigger's look has its place in the 100 even here, so 99 looks come before it, not 100.
    QTest::newRow("100 %") << 100 << false << 99 << 1;
    // Waiting drops the looks before the trigger but does not add their share to the end: 50 looks
    // come out, not 100.
    QTest::newRow("50 %, wait for the trigger") << 50 << true << 0 << 50;
}

void tst_Trigger::preTrigger()
{
    QFETCH(int, percent);
    QFETCH(bool, wait);
    QFETCH(int, before);
    QFETCH(int, after);
    CaptureOptions options;
    options.trigger = Trigger::Parse("in4=r", nullptr);
    options.preTriggerPercent = percent;
    options.waitTrigger = wait;
    options.count = 100;
    Capture capture(options);
    std::vector<Sample> out;
    // The limit of 1000 only stops a capture that never ends; with 50 % it should be done after
    // look 349.
    for (int i = 0; i < 1000 && !capture.Done(); ++i) {
        Sample s;
        s.timeNs = int64_t(i) * 1'000'000;
        // in4 is bit 3. in1 flips from look to look all the while, and that must not set off a
        // trigger on in4.
        s.inputs = uint8_t(i >= 300 ? 0x08 : 0x00) | uint8_t(i & 1);
        capture.Add(s, out);
    }
    QVERIFY(capture.Triggered());
    QVERIFY(capture.Done());
    // This also stops the test before out[before] could run past the end, since after is at least
    // 1.
    QCOMPARE(int(out.size()), before + after);
    // Times are counted from the trigger: look 300 goes in at 300 ms and comes out at 0, so with
    // 50 % the capture runs from -50 ms to 49 ms.
    QCOMPARE(out[before].timeNs, int64_t(0));
    QCOMPARE(out[before].inputs & 0x08, 0x08);
    QCOMPARE(out.front().timeNs, -int64_t(before) * 1'000'000);
    QCOMPARE(out.back().timeNs, int64_t(after - 1) * 1'000'000);
    // The looks held back before the trigger must join those after it with no gap or repeat.
    for (size_t i = 1; i < out.size(); ++i)
        QCOMPARE(out[i].timeNs - out[i - 1].timeNs, int64_t(1'000'000));
}

void tst_Trigger::byDuration()
{
    // A capture of 100 ms with a quarter before a fall of in2 at 500 ms; and one with no trigger.
    for (bool triggered : {true, false}) {
        CaptureOptions options;
        if (triggered)
            options.trigger = Trigger::Parse("in2=f", nullptr);
        // Without a trigger the share has no effect: that capture starts at look 0.
        options.preTriggerPercent = 25;
        options.durationNs = 100'000'000;
        Capture capture(options);
        std::vector<Sample> out;
        for (int i = 0; i < 1000 && !capture.Done(); ++i) {
            Sample s;
            s.timeNs = int64_t(i) * 1'000'000;
            s.inputs = i < 500 ? 0x02 : 0x00;
            capture.Add(s, out);
        }
        QVERIFY(capture.Done());
        QCOMPARE(out.front().timeNs, triggered ? -25'000'000 : 0);
        QCOMPARE(out.back().timeNs, triggered ? 75'000'000 : 100'000'000);
        // Both ends of the span are kept, so 100 ms of 1 ms looks is 101 looks: 475 to 575 with
        // the trigger, 0 to 100 without. A count of 100 gives just 100.
        QCOMPARE(out.size(), size_t(101));
    }
}

QTEST_GUILESS_MAIN(tst_Trigger)
#include "tst_Trigger.moc"
