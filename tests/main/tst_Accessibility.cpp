// What a screen reader gets from the main window: one object per input, output
// and motor that says what it is and what it shows, the captions' own texts,
// disabled controls in the failed state, and a change told only for the
// indicator that has the focus.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <cstdio>

#include "AccessibilityBus.h"
#include "Desktop.h"
#include "PanelFixture.h"

using rlbsim::Function;

namespace {

// Ends the run when there is no interface, so callers use the result without a null check. The
// interface belongs to QAccessible and must not be deleted here.
QAccessibleInterface* accessibleOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface)
        qFatal("no accessible interface for %s", object->metaObject()->className());
    return iface;
}

QString roleWord(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
        return QStringLiteral("button");
    case QAccessible::StaticText:
        return QStringLiteral("text");
    case QAccessible::Graphic:
        return QStringLiteral("graphic");
    default:
        // An unexpected role keeps its number, so a failed comparison shows which role was
        // reported.
        return QStringLiteral("role %1").arg(int(role));
    }
}

// "Output 2: OFF|button|focusable|press": name, role, the states a reader
// speaks from, and whether it can be pressed.
QString reading(QWidget* widget)
{
    QAccessibleInterface* iface = accessibleOf(widget);
    // The parts are joined in the order they are added here, and the expected strings rely on it:
    // name, role, disabled, focusable, invisible, press.
    QStringList parts{iface->text(QAccessible::Name), roleWord(iface->role())};
    const QAccessible::State state = iface->state();
    if (state.disabled)
        parts << QStringLiteral("disabled");
    if (state.focusable)
        parts << QStringLiteral("focusable");
    if (state.invisible)
        parts << QStringLiteral("invisible");
    // A widget that cannot be operated may have no action interface at all, hence the null check
    // before its action names are searched.
    const QAccessibleActionInterface* actions = iface->actionInterface();
    if (actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
        parts << QStringLiteral("press");
    return parts.join(QLatin1Char('|'));
}

// The pictures lie in one flat array, four to a motor, and MotorStateIndex picks the one on view.
// With motor counted from 0, the second motor in state 2 is picture 4 * 1 + 2 = 6.
QWidget* shownMotor(frmK7Main& f, int motor)
{
    return f.imgMotorStatus[static_cast<std::size_t>(
        4 * motor + f.MotorStateIndex[static_cast<std::size_t>(motor)])];
}

void show(Panel& p, int inputs, int outputs, int motors)
{
    // The inputs go to the simulated device because UpdateDisplay reads them through the driver.
    // The output and motor bits are the form's own, so they are written straight into it, without
    // a driver call. The refresh comes last, once the whole state is in place.
    Panel::check(p.bus.SetInputs(417, inputs));
    p.form->OutputBits = static_cast<uint8_t>(outputs);
    p.form->MotorBits = static_cast<uint8_t>(motors);
    p.form->UpdateDisplay();
}

// Indicator events as "<event> <name>", recorded while a test looks.
QStringList events;

// The update handler is a plain function pointer and cannot capture, which is why the record is
// kept in the namespace-level list that the test clears and compares.
void recordIndicatorEvents(QAccessibleEvent* event)
{
    QObject* object = event->object();
    // Captions and other widgets send events too; only the two picture classes count as indicators
    // here.
    const bool indicator =
        qobject_cast<toolkit::PictureBox*>(object) || qobject_cast<toolkit::ImageBox*>(object);
    if (!indicator)
        return;
    const char* kind = nullptr;
    switch (event->type()) {
    case QAccessible::NameChanged:
        kind = "name";
        break;
    case QAccessible::Focus:
        kind = "focus";
        break;
    case QAccessible::StateChanged:
        kind = "state";
        break;
    case QAccessible::ValueChanged:
        kind = "value";
        break;
    case QAccessible::DescriptionChanged:
        kind = "description";
        break;
    default:
        // Other kinds of event are dropped, so they cannot upset the exact comparison with the
        // expected list.
        return;
    }
    // The name is read while the event is handled, so a name change is recorded with the new text,
    // as in "name Output 3: OFF".
    events << QString::fromLatin1(kind) + QLatin1Char(' ') +
                  accessibleOf(object)->text(QAccessible::Name);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void indicatorsRead_data();
    void indicatorsRead();
    void changeToldForTheFocusedIndicatorOnly_data();
    void changeToldForTheFocusedIndicatorOnly();
};

void AccessibilityTest::initTestCase()
{
    // The platform switches accessibility on once it has reached the accessibility bus.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
}

void AccessibilityTest::indicatorsRead_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("motors");
    QTest::addColumn<bool>("failed");
    // Input 1, input 2, output 1, output 2, motor 1, motor 2.
    QTest::addColumn<QStringList>("indicators");
    // The captions of input 1, output 2 and motor 1.
    QTest::addColumn<QStringList>("captions");

    // Filled in two steps: the first arg() replaces %1 and leaves %2 for the second. Inputs carry
    // neither "focusable" nor "press", since they can be read but not operated.
    const QString in = QStringLiteral("Input %1: %2|text");
    const QString pressable = QStringLiteral("%1|button|focusable|press");
    // Inputs and outputs count in opposite senses: a clear input bit reads OFF, a clear output bit
    // reads ON.
    QTest::newRow("as started") << 0 << 0x00 << 0x00 << false
                                << QStringList{in.arg(1).arg("OFF"),
                                               in.arg(2).arg("OFF"),
                                               pressable.arg("Output 1: ON"),
                                               pressable.arg("Output 2: ON"),
                                               pressable.arg("Motor 1: OFF"),
                                               pressable.arg("Motor 2: OFF")}
                                << QStringList{"OFF", "ON", "OFF"};
    // Inputs 5 is binary 101, so input 1 is on and input 2 is off. Outputs 0x02 sets the second
    // bit, which turns output 2 off. Motor 1 has bits 4 and 5 and motor 2 has bits 6 and 7: 0x60
    // sets bit 5, Reverse for motor 1, and bit 6, Forward for motor 2.
    QTest::newRow("mixed") << 5 << 0x02 << 0x60 << false
                           << QStringList{in.arg(1).arg("ON"),
                                          in.arg(2).arg("OFF"),
                                          pressable.arg("Output 1: ON"),
                                          pressable.arg("Output 2: OFF"),
                                          pressable.arg("Motor 1: Reverse"),
                                          pressable.arg("Motor 2: Forward")}
                           << QStringList{"ON", "OFF", "Reverse"};
    QTest::newRow("both motor lines high") << 2 << 0xFF << 0xF0 << false
                                           << QStringList{in.arg(1).arg("OFF"),
                                                          in.arg(2).arg("ON"),
                                                          pressable.arg("Output 1: OFF"),
                                                          pressable.arg("Output 2: OFF"),
                                                          pressable.arg("Motor 1: Hi Hi"),
                                                          pressable.arg("Motor 2: Hi Hi")}
                                           << QStringList{"OFF", "OFF", "Hi Hi"};
    const QString disabledIn = QStringLiteral("Input %1: %2|text|disabled");
    const QString disabled = QStringLiteral("%1|button|disabled|focusable");
    // Same figures as the mixed row: after a failure the indicators still tell the last known
    // state, but they are disabled and the buttons lose their press action. They stay focusable.
    QTest::newRow("failed") << 5 << 0x02 << 0x60 << true
                            << QStringList{disabledIn.arg(1).arg("ON"),
                                           disabledIn.arg(2).arg("OFF"),
                                           disabled.arg("Output 1: ON"),
                                           disabled.arg("Output 2: OFF"),
                                           disabled.arg("Motor 1: Reverse"),
                                           disabled.arg("Motor 2: Forward")}
                            << QStringList{"ON", "OFF", "Reverse"};
}

void AccessibilityTest::indicatorsRead()
{
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    QFETCH(int, motors);
    QFETCH(bool, failed);
    QFETCH(QStringList, indicators);
    QFETCH(QStringList, captions);
    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    // The state is shown with a good read first and the failure is armed afterwards. The other way
    // round, the failing read would come before there were any values to keep.
    show(p, inputs, outputs, motors);
    if (failed) {
        Panel::check(p.bus.Fail(Function::K7GetInput, 7, 1));
        f.UpdateDisplay();
        QVERIFY(f.DeviceFailed);
    }

    // The order must match the "indicators" column: two inputs, two outputs, two motors.
    const QStringList read{reading(f.picInputBit[0]),  reading(f.picInputBit[1]),
                           reading(f.picOutputBit[0]), reading(f.picOutputBit[1]),
                           reading(shownMotor(f, 0)),  reading(shownMotor(f, 1))};
    QCOMPARE(read, indicators);
    const QStringList captionTexts{accessibleOf(f.lblInputStatus[0])->text(QAccessible::Name),
                                   accessibleOf(f.lblOutputStatus[1])->text(QAccessible::Name),
                                   accessibleOf(f.lblMotorStatus[0])->text(QAccessible::Name)};
    QCOMPARE(captionTexts, captions);

    // A motor's hidden pictures name the same motor and stay out of view.
    for (int k = 0; k < 8; ++k) {
        QWidget* picture = f.imgMotorStatus[static_cast<std::size_t>(k)];
        // Four pictures to a motor: k / 4 is 0 for pictures 0 to 3 and 1 for 4 to 7.
        QWidget* shown = shownMotor(f, k / 4);
        QCOMPARE(accessibleOf(picture)->text(QAccessible::Name),
                 accessibleOf(shown)->text(QAccessible::Name));
        QCOMPARE(accessibleOf(picture)->state().invisible, picture != shown);
    }

    // Whatever the window disabled says so to a reader, and nothing else does.
    int disabledCount = 0;
    for (QWidget* w : f.ClientArea()->findChildren<QWidget*>()) {
        // isEnabled() is also false for a widget whose parent was disabled, and the reader has to
        // be told of those as well.
        QCOMPARE(accessibleOf(w)->state().disabled, !w->isEnabled());
        disabledCount += w->isEnabled() ? 0 : 1;
    }
    // Keeps the loop above from passing on nothing: the failed row must have found a disabled
    // widget, and the other rows none.
    QCOMPARE(disabledCount > 0, failed);
}

void AccessibilityTest::changeToldForTheFocusedIndicatorOnly_data()
{
    QTest::addColumn<bool>("onMotor"); // the focus is on motor 1, else on output 3
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("motors");
    QTest::addColumn<QStringList>("told");

    // 0x04 is bit 2, output 3, where the focus is. The next row's 0x10 is bit 4, output 5, which
    // changes without the focus and so stays silent.
    QTest::newRow("focused output switched")
        << false << 0 << 0x04 << 0x00 << QStringList{"name Output 3: OFF"};
    QTest::newRow("another output switched") << false << 0 << 0x10 << 0x00 << QStringList{};
    QTest::newRow("inputs changed") << false << 0xFF << 0x00 << 0x00 << QStringList{};
    QTest::newRow("nothing changed") << false << 0 << 0x00 << 0x00 << QStringList{};
    // The motor's new picture takes the focus over from the old one.
    QTest::newRow("focused motor reversed")
        << true << 0 << 0x00 << 0x20 << QStringList{"focus Motor 1: Reverse"};
    // 0x40 is motor 2's Forward line, while the focus stays on motor 1.
    QTest::newRow("other motor forward") << true << 0 << 0x00 << 0x40 << QStringList{};
}

void AccessibilityTest::changeToldForTheFocusedIndicatorOnly()
{
    QFETCH(bool, onMotor);
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    QFETCH(int, motors);
    QFETCH(QStringList, told);
    Panel p("static");
    p.startAndClearLog();
    frmK7Main& f = *p.form;
    // A known starting state, everything at 0, so that what is told later comes from the row's own
    // figures.
    show(p, 0, 0x00, 0x00);
    f.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the test waits for that
    // before setting it.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Picture 0 is the one on view for motor 1 while its lines are low. The cast gives both
    // branches one pointer type.
    QWidget* focused = onMotor ? static_cast<QWidget*>(f.imgMotorStatus[0]) : f.picOutputBit[2];
    focused->setFocus(Qt::TabFocusReason);
    QVERIFY(focused->hasFocus());

    // Cleared after the focus was set, so that the focus event this caused is not counted.
    events.clear();
    const auto previous = QAccessible::installUpdateHandler(recordIndicatorEvents);
    // The same state is shown three times, as repeated polling would do; a change must be told
    // once and the later rounds must add nothing.
    for (int poll = 0; poll < 3; ++poll)
        show(p, inputs, outputs, motors);
    // Put back before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the recorder installed.
    QAccessible::installUpdateHandler(previous);
    QCOMPARE(events, told);
    // For a motor the picture is looked up again, since the focus should have moved to the one now
    // on view.
    QVERIFY(onMotor ? shownMotor(f, 0)->hasFocus() : focused->hasFocus());
}

// Accessibility is on only where a reader could listen: on a display with the
// accessibility bus up. The test brings both up for itself before the toolkit starts.
int main(int argc, char** argv)
{
    // Both are declared before the application, so they are destroyed after it and the display
    // outlives its user.
    e2e::Desktop desktop;
    e2e::AccessibilityBus bus;
    QString why = desktop.startServer();
    // The bus is started on the new display, so it is tried only once the server is up; why keeps
    // the first failure.
    if (why.isEmpty())
        why = bus.start(desktop.display());
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    // The environment has to be complete before QApplication is constructed, because that is when
    // the platform plugin is chosen and connects to the display.
    qputenv("DISPLAY", desktop.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c", which matters for bus
    // addresses, since they contain equals signs themselves.
    for (const QString& entry : bus.panelEnvironment())
        qputenv(entry.section(QLatin1Char('='), 0, 0).toLocal8Bit(),
                entry.section(QLatin1Char('='), 1).toLocal8Bit());
    QApplication app(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Accessibility.moc"
