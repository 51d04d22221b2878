#include "QtUserInterface.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "Twips.h"

namespace toolkit {

namespace {

QMessageBox::Icon toQtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

// Texts may separate lines by a bare carriage return; Qt only breaks on line feeds.
QString displayText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// The window a box concerns, so that the box is transient for it: a box
// already up, else the window the user works in, else the main window.
QWidget* ownerWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

void QtMessageBoxes::MsgBox(const std::string& text, MsgIcon icon, const std::string& title)
{
    // Owned by its window, so it may go with it; the pointer tells.
    QPointer<QMessageBox> box = new QMessageBox(toQtIcon(icon), QString::fromStdString(title),
                                                displayText(text), QMessageBox::Ok, ownerWindow());
    // Texts are shown as written, the driver's included: no markup is guessed.
    box->setTextFormat(Qt::PlainText);
    box->exec();
    delete box;
}

std::string QtMessageBoxes::InputBox(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText)
{
    QPointer<QInputDialog> dialog = new QInputDialog(ownerWindow());
    dialog->setWindowTitle(QString::fromStdString(title));
    // The prompt's label takes an ampersand for an access-key mark; doubled, each shows as written.
    dialog->setLabelText(displayText(prompt).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (auto* label = dialog->findChild<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        // A long one-line prompt wraps inside the box instead of widening it past the screen.
        label->setWordWrap(true);
    }
    dialog->setMinimumWidth(TwipsToPixels(5400));
    dialog->setTextValue(QString::fromStdString(defaultText));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const std::string typed =
        dialog && accepted ? dialog->textValue().toStdString() : std::string();
    delete dialog;
    return typed;
}

void QtProgramEnd::End(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WakeUp()
{
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QThread::currentThread()))
        dispatcher->wakeUp();
}

QCursor LoadCursorFile(const QString& path, int hotX, int hotY)
{
    const QPixmap picture(path);
    if (picture.isNull())
        return QCursor(Qt::PointingHandCursor);
    return QCursor(picture, hotX, hotY);
}

void PlaceClientArea(QWidget* window, double leftTwips, double topTwips, double widthTwips,
                     double heightTwips)
{
    PlaceTwips(window, leftTwips, topTwips, widthTwips, heightTwips);
}

} // namespace toolkit
