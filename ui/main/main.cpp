#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "DriverChoice.h"
#include "K7Version.h"
#include "QtUserInterface.h"
#include "frmK7Main.h"

namespace {

// The toolkit's own options, which QApplication takes from the command line
// later: the parser lets them pass without listing them in the help.
const char* const ToolkitWithValue[] = {"platform",
                                        "platformpluginpath",
                                        "platformtheme",
                                        "plugin",
                                        "display",
                                        "style",
                                        "stylesheet",
                                        "geometry",
                                        "qwindowgeometry",
                                        "qwindowicon",
                                        "qwindowtitle",
                                        "session",
                                        "name",
                                        "title",
                                        "visual",
                                        "fontengine",
                                        "qmljsdebugger"};
const char* const ToolkitSwitch[] = {"reverse", "nograb",      "dograb",
                                     "sync",    "widgetcount", "reverse-layout"};

// The panel's two options and the toolkit's, read before the toolkit starts
// so that help and version need no display. An exit status when the program
// has answered (0) or was called wrongly (2); nothing when it should start.
std::optional<int> AnsweredAlone(int argc, char* argv[])
{
    // The usage line names the program as people type it, wherever it lies.
    static char programName[] = "k7sample";
    std::vector<char*> words(argv, argv + argc);
    words[0] = programName;
    int count = argc;
    QCoreApplication probe(count, words.data());
    QCommandLineParser parser;
    // -platform and its kin are one word after one dash, as the toolkit reads them.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("The K7 operator panel: watches and drives one K7 module on an RLB bus.\n"
                       "It also takes the toolkit's options, such as -platform NAME.\n"
                       "See man k7sample."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Print the program's name and version."));
    parser.addOption(version);
    for (const char* name : ToolkitWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : ToolkitSwitch) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const auto refuse = [](const QString& why) {
        std::fprintf(stderr, "k7sample: %s\nTry k7sample --help.\n", qPrintable(why));
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments()))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("takes no arguments: ") +
                      parser.positionalArguments().join(QLatin1Char(' ')));
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("k7sample %s\n", K7_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = AnsweredAlone(argc, argv))
        return *status;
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
