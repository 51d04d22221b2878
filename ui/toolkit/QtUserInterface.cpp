#include "QtUserInterface.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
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

} // namespace

void QtMessageBoxes::MsgBox(const std::string& text, MsgIcon icon, const std::string& title)
{
    QMessageBox box(toQtIcon(icon), QString::fromStdString(title), displayText(text),
                    QMessageBox::Ok);
    box.exec();
}

std::string QtMessageBoxes::InputBox(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText)
{
    QInputDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setLabelText(displayText(prompt));
    // A long one-line prompt wraps inside the box instead of widening it past the screen.
    if (auto* label = dialog.findChild<QLabel*>())
        label->setWordWrap(true);
    dialog.setMinimumWidth(TwipsToPixels(5400));
    dialog.setTextValue(QString::fromStdString(defaultText));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue().toStdString();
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
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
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
