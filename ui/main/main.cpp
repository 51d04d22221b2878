#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DriverChoice.h"
#include "K7Version.h"
#include "QtUserInterface.h"
#include "frmK7Main.h"

namespace {

// The panel takes no command line of its own; these two answer before the
// toolkit starts, so they work without a display. Anything else goes to the
// toolkit as before.
bool AnsweredAlone(int argc, char* argv[])
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("k7sample %s\n", K7_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: k7sample [--version | --help]\n"
                    "The K7 operator panel: watches and drives one K7 module on an RLB bus.\n"
                    "It also takes the toolkit's options, such as -platform NAME.\n"
                    "See man k7sample.\n");
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (AnsweredAlone(argc, argv))
        return 0;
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
        // The sentence names the prefix's folder: wrapped, the window fits
        // the screen instead of running off its edge.
        note->setWordWrap(true);
        const QRect screen = note->screen()->availableGeometry();
        note->setFixedWidth(std::min(480, screen.width()));
        note->adjustSize();
        note->move(screen.center() - note->rect().center());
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
