// The Motor Control dialog: the picture it shows for each state and the
// states its buttons hand over. Each test plays the main window's part by
// clearing StateSelected itself.
#include <QApplication>
#include <QtTest>

#include "Declarations.h"
#include "LoadedDialog.h"
#include "frmK7MotorCtrl.h"

namespace {

// The one image shown, or -1 when none is.
int ShownImage(const frmK7MotorCtrl& dialog)
{
    // The result is the index of the single image shown, -1 for none and -2 for several, so an
    // image left over from an earlier state can never pass as a correct answer.
    int shown = -1;
    for (int i = 0; i < 4; ++i) {
        // isHidden() looks at the image's own flag. isVisible() would be false for every image
        // here, since most tests never show the dialog itself.
        if (dialog.imgMotorStatus[static_cast<std::size_t>(i)]->isHidden())
            continue;
        if (shown != -1)
            return -2; // more than one
        shown = i;
    }
    return shown;
}

QImage Picture(const QString& path)
{
    // The icon is rendered at 32 by 32 with a device pixel ratio of 1, the size expected of the
    // drawn image, and turned into a QImage because pixmaps have no pixel comparison.
    return QIcon(path).pixmap(QSize(32, 32), 1.0).toImage();
}

} // namespace

class TestFrmK7MotorCtrl : public QObject {
    Q_OBJECT
private slots:
    void init() { Declarations::ResetSharedState(); }

    void loadStep();
    void updateShowsOnePicture_data();
    void updateShowsOnePicture();
    void buttonsHandOver_data();
    void buttonsHandOver();
    void closing_data();
    void closing();
    void tabReachesEveryControl();
};

void TestFrmK7MotorCtrl::loadStep()
{
    LoadedDialog<frmK7MotorCtrl> dialog;
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Motor Control"));
    // No picture is shown until Update has been told a state.
    QCOMPARE(ShownImage(*dialog), -1);
    QVERIFY(!dialog->StateSelected);
    QVERIFY(dialog->tmrAlign.isActive());
}

void TestFrmK7MotorCtrl::updateShowsOnePicture_data()
{
    // "before" always differs from "state", so each row also checks that the earlier picture is
    // taken away. States 0 to 3 show the image of the same index; 7 and -1 follow a valid state
    // and must leave none.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("picture");

    QTest::newRow("OFF: down") << 2 << 0 << 0 << ":/icons/arrow_down.ico";
    QTest::newRow("forward: right") << 0 << 1 << 1 << ":/icons/arrow_right.ico";
    QTest::newRow("reverse: left") << 1 << 2 << 2 << ":/icons/arrow_left.ico";
    QTest::newRow("both lines: up") << 0 << 3 << 3 << ":/icons/arrow_up.ico";
    QTest::newRow("state 7: none") << 3 << 7 << -1 << "";
    QTest::newRow("state -1: none") << 1 << -1 << -1 << "";
}

void TestFrmK7MotorCtrl::updateShowsOnePicture()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(int, shown);
    QFETCH(QString, picture);

    LoadedDialog<frmK7MotorCtrl> dialog;
    dialog->MotorState = static_cast<int16_t>(before);
    dialog->Update();
    dialog->MotorState = static_cast<int16_t>(state);
    dialog->Update();
    QCOMPARE(ShownImage(*dialog), shown);
    // With no image expected there is nothing to compare, and -1 must not be used as an index
    // below.
    if (shown < 0)
        return;

    // Fails with the path itself when the resource is missing, instead of with a puzzling picture
    // mismatch.
    QVERIFY2(QFile::exists(picture), qPrintable(picture));
    const toolkit::ImageBox* image = dialog->imgMotorStatus[static_cast<std::size_t>(shown)];
    const QPixmap drawn = image->pixmap();
    QCOMPARE(drawn.size(), QSize(32, 32));
    QCOMPARE(drawn.toImage(), Picture(picture));
}

void TestFrmK7MotorCtrl::buttonsHandOver_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<QString>("presses"); // F forward, R reverse, O off
    // A row must expect at least one state, because the test calls last() on this list.
    QTest::addColumn<QList<int>>("handedOver");

    QTest::newRow("Forward") << 0 << "F" << QList<int>{1};
    QTest::newRow("Reverse") << 0 << "R" << QList<int>{2};
    QTest::newRow("OFF") << 1 << "O" << QList<int>{0};
    QTest::newRow("Forward twice") << 0 << "FF" << QList<int>{1, 1};
    QTest::newRow("Forward, then Reverse") << 0 << "FR" << QList<int>{1, 2};
    QTest::newRow("both lines, then OFF") << 3 << "O" << QList<int>{0};
}

void TestFrmK7MotorCtrl::buttonsHandOver()
{
    QFETCH(int, initial);
    QFETCH(QString, presses);
    QFETCH(QList<int>, handedOver);

    LoadedDialog<frmK7MotorCtrl> dialog;
    dialog->MotorState = static_cast<int16_t>(initial);
    dialog->Update();

    QList<int> seen;
    for (const QChar press : presses) {
        // Any letter other than F or R presses the OFF button.
        QPushButton* button = press == QLatin1Char('F')   ? dialog->cmdForward
                              : press == QLatin1Char('R') ? dialog->cmdReverse
                                                          : dialog->cmdOff;
        button->click();
        // The flag is read right after the click and then cleared, so every press has to set it
        // afresh. "FF" must give {1, 1}: a repeated state is handed over again, and a press that
        // was ignored would leave the list short.
        if (dialog->StateSelected)
            seen.append(dialog->MotorState);
        dialog->StateSelected = false;
    }
    QCOMPARE(seen, handedOver);
    // The buttons also redraw the picture without a separate call to Update from the test; after
    // "FR" it is image 2.
    QCOMPARE(ShownImage(*dialog), handedOver.last());
}

void TestFrmK7MotorCtrl::closing_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("OK button") << "ok";
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "escape";
}

void TestFrmK7MotorCtrl::closing()
{
    QFETCH(QString, how);

    // Set by hand, so that the check below sees the dialog clear it.
    Declarations::MotorDialogOpen = true;
    LoadedDialog<frmK7MotorCtrl> dialog;
    dialog->show();
    if (how == QLatin1String("ok"))
        dialog->cmdOK->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        QVERIFY(dialog->close());
    QVERIFY(!Declarations::MotorDialogOpen);
    QVERIFY(dialog->IsUnloaded());
    QVERIFY(!dialog->isVisible());
    // The timer must be stopped by the closing itself. The dialog may outlive the close until the
    // event loop runs, and the last line waits for that.
    QVERIFY(!dialog->tmrAlign.isActive());
    QTRY_VERIFY(dialog.gone());
}

// Tab runs through every button, and round again.
void TestFrmK7MotorCtrl::tabReachesEveryControl()
{
    LoadedDialog<frmK7MotorCtrl> dialog;
    dialog->show();
    dialog->activateWindow();
    // Without an active window there is no focus widget to start from.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QSet<QWidget*> reached;
    // Eight presses make two rounds of the four buttons, whichever one has the focus first. An
    // image box that took the focus would turn up as an extra entry and fail the comparison.
    for (int press = 0; press < 8; ++press) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(reached, (QSet<QWidget*>{dialog->cmdReverse, dialog->cmdForward, dialog->cmdOff,
                                      dialog->cmdOK}));
}

QTEST_MAIN(TestFrmK7MotorCtrl)
#include "tst_frmK7MotorCtrl.moc"
