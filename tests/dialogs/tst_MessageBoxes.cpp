// The real message and input boxes beside the dialogs: a box waiting for the
// user is never covered by a dialog keeping itself in front, and it is
// transient for the window it concerns.
#include <QExposeEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QtTest>
#include <QTextDocument>
#include <functional>

#include "Declarations.h"
#include "QtUserInterface.h"
#include "frmDigital.h"
#include "frmFactoryInfo.h"
#include "frmK7MotorCtrl.h"

namespace {

// Counts the times a window is raised in the window order.
struct RaiseCounter : QObject {
    int raised = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raised;
        return false;
    }
};

// The modal box that is up, if any: looked for among the visible windows, as
// a platform may show a box before (or without) making it the active one.
QDialog* ModalBoxUp()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible() && dialog->isModal())
            return dialog;
    }
    return nullptr;
}

// Runs `whileUp` once the box that `show` opens is up, then closes the box.
// A box that comes up late is closed all the same, so a slow platform fails
// the test instead of leaving it waiting on a box nobody closes.
void WhileBoxIsUp(const std::function<void()>& show, const std::function<void(QWidget*)>& whileUp)
{
    QTimer closer;
    closer.setInterval(20);
    bool seen = false;
    bool busy = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QDialog* box = busy ? nullptr : ModalBoxUp();
        if (!box)
            return;
        if (!seen) {
            seen = true;
            busy = true;
            whileUp(box);
            busy = false;
        }
        box->reject();
    });
    closer.start();
    show();
    QVERIFY2(seen, "the box closed before it was seen");
}

// The text a box's label shows, as the label itself has laid it out.
QString ShownText(QLabel* label)
{
    if (label->text().isEmpty())
        return {};
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->grab();
    const QTextDocument* shown = label->findChild<QTextDocument*>();
    return shown ? shown->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
                 : QStringLiteral("(no text laid out)");
}

struct OpenDialog {
    dialogs::DialogForm* form;
    QTimer* keepInFront;
};

using DialogMaker = std::function<OpenDialog(QWidget*)>;

// The three dialogs with a keep-in-front timer, each opened over `main`.
const DialogMaker outputDialog = [](QWidget* main) {
    auto* d = new frmDigital(main);
    return OpenDialog{d, &d->tmrMain};
};
const DialogMaker motorDialog = [](QWidget* main) {
    auto* d = new frmK7MotorCtrl(main);
    return OpenDialog{d, &d->tmrAlign};
};
const DialogMaker factoryDialog = [](QWidget* main) {
    auto* d = new frmFactoryInfo(main);
    return OpenDialog{d, &d->tmrMain};
};

} // namespace

Q_DECLARE_METATYPE(DialogMaker)

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Declarations::ResetSharedState(); }

    void boxStaysInFront_data();
    void boxStaysInFront();
    void raisedAgainOnlyWhenCovered_data();
    void raisedAgainOnlyWhenCovered();
    void textsShownAsWritten_data();
    void textsShownAsWritten();

private:
    toolkit::QtMessageBoxes boxes_;
};

void TestMessageBoxes::initTestCase()
{
    // The offscreen platform cannot raise windows and says so on every raise.
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, text);
        });
}

void TestMessageBoxes::boxStaysInFront_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::addColumn<bool>("input");
    QTest::addColumn<bool>("dialogActive"); // else the main window is the active one

    QTest::newRow("output dialog, message box over it") << outputDialog << false << true;
    QTest::newRow("motor dialog, message box over it") << motorDialog << false << true;
    QTest::newRow("factory dialog, input box over it") << factoryDialog << true << true;
    QTest::newRow("output dialog, message box over the main window")
        << outputDialog << false << false;
    QTest::newRow("motor dialog, input box over the main window") << motorDialog << true << false;
}

// The dialog raises itself while no box is up; while one is, it does not, over
// several of its ticks. The box belongs to the window the user was working in.
void TestMessageBoxes::boxStaysInFront()
{
    QFETCH(DialogMaker, make);
    QFETCH(bool, input);
    QFETCH(bool, dialogActive);

    QMainWindow main;
    main.show();
    const OpenDialog dialog = make(&main);
    RaiseCounter counter;
    dialog.form->installEventFilter(&counter);
    dialog.form->show();
    QWidget* active = dialogActive ? static_cast<QWidget*>(dialog.form) : &main;
    active->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(active));
    QTRY_VERIFY(counter.raised > 0);

    int raisedWhileUp = -1;
    QWidget* owner = nullptr;
    WhileBoxIsUp(
        [&] {
            if (input)
                boxes_.InputBox("Prompt", "Set Address", "0");
            else
                boxes_.MsgBox("The K7 Failed", MsgIcon::Information, "Failed");
        },
        [&](QWidget* box) {
            owner = box->parentWidget();
            counter.raised = 0;
            QSignalSpy ticks(dialog.keepInFront, &QTimer::timeout);
            if (QTest::qWaitFor([&] { return ticks.size() >= 3; }))
                raisedWhileUp = counter.raised;
        });

    QCOMPARE(raisedWhileUp, 0);
    QCOMPARE(owner, active);
    // Once the box is gone the dialog keeps itself in front again.
    QTRY_VERIFY(counter.raised > 0);
}

enum class Cover { Nothing, FocusToMainWindow, MainWindowClicked, MainWindowUncovered };
Q_DECLARE_METATYPE(Cover)

void TestMessageBoxes::raisedAgainOnlyWhenCovered_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::addColumn<Cover>("cover");

    QTest::newRow("output dialog, nothing over it") << outputDialog << Cover::Nothing;
    QTest::newRow("output dialog, main window clicked") << outputDialog << Cover::MainWindowClicked;
    QTest::newRow("motor dialog, focus to the main window")
        << motorDialog << Cover::FocusToMainWindow;
    QTest::newRow("motor dialog, main window uncovered")
        << motorDialog << Cover::MainWindowUncovered;
    QTest::newRow("factory dialog, nothing over it") << factoryDialog << Cover::Nothing;
    QTest::newRow("factory dialog, main window clicked")
        << factoryDialog << Cover::MainWindowClicked;
}

// A dialog in front is raised once, then again only after something that may
// have brought a window of the program over it; meanwhile its ticks ask the
// window system for nothing.
void TestMessageBoxes::raisedAgainOnlyWhenCovered()
{
    QFETCH(DialogMaker, make);
    QFETCH(Cover, cover);

    QMainWindow main;
    main.resize(300, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const OpenDialog dialog = make(&main);
    RaiseCounter counter;
    dialog.form->installEventFilter(&counter);
    dialog.form->show();
    dialog.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.form));
    QTRY_VERIFY(counter.raised > 0);

    const auto raisedOverTicks = [&](int ticks) {
        counter.raised = 0;
        QSignalSpy spy(dialog.keepInFront, &QTimer::timeout);
        return QTest::qWaitFor([&] { return spy.size() >= ticks; }) ? counter.raised : -1;
    };
    QCOMPARE(raisedOverTicks(3), 0);

    switch (cover) {
    case Cover::Nothing:
        break;
    case Cover::FocusToMainWindow:
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        break;
    case Cover::MainWindowClicked:
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        break;
    case Cover::MainWindowUncovered: {
        QExposeEvent uncovered(QRegion(0, 0, 100, 100));
        QCoreApplication::sendEvent(main.windowHandle(), &uncovered);
        break;
    }
    }
    QCOMPARE(raisedOverTicks(3), cover == Cover::Nothing ? 0 : 1);
    delete dialog.form;
}

void TestMessageBoxes::textsShownAsWritten_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<QString>("text");

    const QString latin1 = QString::fromLatin1("Kabel gest\xf6rt \xb1 5 \xb5"
                                               "A, \xff\xa0\x80");
    const QString longest = QStringLiteral("Cable cut. ").repeated(47).left(511);
    for (const bool input : {false, true}) {
        const char* kind = input ? "input box" : "message box";
        QTest::addRow("%s, markup", kind) << input << QStringLiteral("<b>Cable</b> cut &amp; gone");
        QTest::addRow("%s, ampersands", kind)
            << input << QStringLiteral("Reset & restart && &Retry");
        QTest::addRow("%s, characters of bytes 0x80 to 0xFF", kind) << input << latin1;
        QTest::addRow("%s, empty", kind) << input << QString();
        QTest::addRow("%s, 511 characters", kind) << input << longest;
    }
}

void TestMessageBoxes::textsShownAsWritten()
{
    QFETCH(bool, input);
    QFETCH(QString, text);

    QString shown;
    WhileBoxIsUp(
        [&] {
            if (input)
                boxes_.InputBox(text.toStdString(), "Set Address", "0");
            else
                boxes_.MsgBox(text.toStdString(), MsgIcon::Warning, "Error Code 7");
        },
        [&](QWidget* box) {
            auto* label = input ? box->findChild<QLabel*>()
                                : box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown = label ? ShownText(label) : QStringLiteral("(no label)");
        });
    QCOMPARE(shown, text);
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_MessageBoxes.moc"
