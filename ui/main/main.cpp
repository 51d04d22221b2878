#include <QApplication>
#include <QMessageBox>

#include "DriverChoice.h"
#include "QtUserInterface.h"
#include "frmK7Main.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("K7 Sample Application"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(K7_APP_ID));

    DriverLoadResult loaded = OpenDriver(QCoreApplication::applicationDirPath().toStdString());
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
