#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <memory>

#include "DriverChoice.h"
#include "QtUserInterface.h"
#include "frmK7Main.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("K7 Sample Application"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(K7_APP_ID));

    // Making wine's prefix for a Windows driver library takes a while, once:
    // a small window says so, under the busy pointer.
    std::unique_ptr<QLabel> note;
    wine::StepNotice notice;
    notice.begin = [&note](const std::string& text) {
        note = std::make_unique<QLabel>(QString::fromStdString(text));
        note->setWindowTitle(QStringLiteral("K7 Sample Application"));
        note->setMargin(20);
        note->show();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    };
    notice.waiting = [] { QCoreApplication::processEvents(); };
    notice.end = [&note] {
        QApplication::restoreOverrideCursor();
        note.reset();
    };
    DriverLoadResult loaded =
        OpenDriver(QCoreApplication::applicationDirPath().toStdString(), notice);
    if (!loaded.driver) {
        QMessageBox::critical(nullptr, QStringLiteral("K7 Sample Application"),
                              QString::fromStdString(loaded.error));
        return 1;
    }

    toolkit::QtMessageBoxes messages;
    toolkit::QtProgramEnd programEnd;
    frmK7Main window(*loaded.driver, messages, programEnd);
    window.Form_Load();
    return QApplication::exec();
}
