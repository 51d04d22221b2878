#include <QApplication>
#include <QMessageBox>

#include "DriverChoice.h"
#include "QtUserInterface.h"
#include "frmK7Main.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("K7 Sample Application"));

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
