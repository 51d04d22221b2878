// The panel without a mouse: Tab through the outputs to a motor, Space and
// Enter open their dialogs, the dialogs' buttons by keyboard, Escape closes a
// dialog as OK does, and the focus goes back to the indicator that opened it.
#include <QTest>

#include "Desktop.h"

using e2e::Desktop;

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outputAndMotorByKeyboard();

private:
    // Types `keys` and waits for the dialog titled `title`; its id, focused as a window manager would.
    QString openWith(const QStringList& keys, const QString& title);
    void closeWithEscape(const QString& dialog, const QString& title);
    int bus(const QString& what) const { return desktop_->get({what, QStringLiteral("417")}); }

    std::unique_ptr<Desktop> desktop_;
};

void KeyboardTest::initTestCase()
{
    const QString missing = e2e::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void KeyboardTest::init()
{
    desktop_ = std::make_unique<Desktop>();
}

void KeyboardTest::cleanup()
{
    E2E_OK(e2e::endDesktop(desktop_));
}

QString KeyboardTest::openWith(const QStringList& keys, const QString& title)
{
    if (!desktop_->keys(keys))
        return {};
    const QString dialog = desktop_->waitForWindow(title);
    if (!dialog.isEmpty() && !desktop_->focus(dialog))
        return {};
    return dialog;
}

void KeyboardTest::closeWithEscape(const QString& dialog, const QString& title)
{
    QVERIFY(desktop_->keys({QStringLiteral("Escape")}));
    E2E_TRY_VERIFY(!desktop_->isVisible(dialog, title), 3000);
}

void KeyboardTest::outputAndMotorByKeyboard()
{
    E2E_OK(desktop_->start(QStringLiteral("default")));
    const QString main = desktop_->mainWindow();
    QVERIFY2(!main.isEmpty(), qPrintable("no main window\n" + desktop_->panelOutput()));
    QVERIFY(desktop_->focus(main));
    QCOMPARE(bus(QStringLiteral("output")), 0);

    // The focus starts on output 1: two Tabs reach output 3.
    const QString output = QStringLiteral("TTL Output # 3");
    QString dialog =
        openWith({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}, output);
    QVERIFY2(!dialog.isEmpty(), "Tab, Tab, Space opened no \"TTL Output # 3\"");
    // On has the focus; Tab reaches Off.
    QVERIFY(desktop_->keys({QStringLiteral("Tab"), QStringLiteral("space")}));
    E2E_TRY_COMPARE(bus(QStringLiteral("output")), 4, 3000);
    closeWithEscape(dialog, output);
    QCOMPARE(bus(QStringLiteral("output")), 4);

    // Back on output 3 with no help: Space opens its dialog again.
    dialog = openWith({QStringLiteral("space")}, output);
    QVERIFY2(!dialog.isEmpty(), "the focus did not come back to output 3");
    closeWithEscape(dialog, output);

    // Outputs 4 to 8, then motor 1. Reverse has the focus in its dialog, and Enter presses it.
    const QString motor = QStringLiteral("Motor #1");
    QStringList tabs;
    for (int n = 0; n < 6; ++n)
        tabs << QStringLiteral("Tab");
    dialog = openWith(tabs + QStringList{QStringLiteral("Return")}, motor);
    QVERIFY2(!dialog.isEmpty(), "six Tabs and Enter opened no \"Motor #1\"");
    QVERIFY(desktop_->keys({QStringLiteral("Return")}));
    E2E_TRY_COMPARE(bus(QStringLiteral("motors")), 35, 3000);
    closeWithEscape(dialog, motor);

    // Motor 1 now shows Reverse by another picture, and still has the focus.
    dialog = openWith({QStringLiteral("Return")}, motor);
    QVERIFY2(!dialog.isEmpty(), "the focus did not come back to motor 1");
    closeWithEscape(dialog, motor);
    QCOMPARE(bus(QStringLiteral("motors")), 35);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
