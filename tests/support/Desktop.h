// A private desktop per test: its own X server, its own simulated bus and the
// built panel on it, driven from outside as a person would (xdotool for the
// mouse and keys, rlbsim for the bus, screenshots for what the eye sees).
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

#include "Deadline.h"
#include "Processes.h"

namespace e2e {

using k7test::childrenRunning;
using k7test::processRuns;

// What a finished helper process left behind; `ok` only for exit status 0.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
    bool ok() const { return finished && exitCode == 0; }
    QStringList lines() const
    {
        return QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Children die with the test process, so a test killed by its timeout leaves
// no X server or panel behind.
inline void dieWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

inline Run runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs)
{
    QProcess p;
    dieWithParent(p);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(timeoutMs)) {
        r.err = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.err = QStringLiteral("%1 %2: no answer within %3 ms")
                    .arg(program, args.join(QLatin1Char(' ')))
                    .arg(timeoutMs);
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The outside tools the tests cannot run without; empty when all are there.
inline QString missingTools()
{
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    if (missing.isEmpty())
        return {};
    return QStringLiteral("not installed: %1 (Debian packages xvfb, xdotool, imagemagick)")
        .arg(missing.join(QStringLiteral(", ")));
}

// Window titles are matched whole and literally.
inline QString exactTitle(const QString& title)
{
    return QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
}

// The centre on the screen of a control placed in twips on a dialog whose
// client area is `widthTwips` wide.
inline QPoint controlCentre(const QRect& dialog, int widthTwips, const QRect& twips)
{
    const double scale = double(dialog.width()) / widthTwips;
    const QPointF centre = QRectF(twips).center() * scale;
    return dialog.topLeft() + centre.toPoint();
}

class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop() { stop(); }

    // Everything below returns an empty text on success and the reason otherwise.
    QString start(const QString& scenario, const QStringList& panelEnv = {})
    {
        QString why = startServer();
        if (why.isEmpty())
            why = initBus(scenario);
        if (why.isEmpty())
            why = startPanel(panelEnv);
        return why;
    }

    QString startServer()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        dieWithParent(server_);
        server_.setStandardErrorFile(dir_.filePath(QStringLiteral("xvfb.log")));
        // The server picks a free display itself and writes its number to stdout.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(10000))
            return QStringLiteral("Xvfb: ") + server_.errorString();
        QElapsedTimer clock;
        clock.start();
        while (!server_.canReadLine() && server_.state() == QProcess::Running &&
               clock.elapsed() < 10000)
            server_.waitForReadyRead(200);
        const QString number = QString::fromLatin1(server_.readLine()).trimmed();
        if (number.isEmpty() || server_.state() != QProcess::Running)
            return QStringLiteral("Xvfb did not start: ") + fileText(QStringLiteral("xvfb.log"));
        display_ = QLatin1Char(':') + number;
        return {};
    }

    QString initBus(const QString& scenario)
    {
        const Run r = rlbsim({QStringLiteral("init"), scenario});
        return r.ok() ? QString() : QStringLiteral("rlbsim init failed: ") + r.err;
    }

    // `extra` holds NAME=VALUE entries for the panel's environment only.
    QString startPanel(const QStringList& extra = {})
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        // The toolkit's own allocations are not ours to judge.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty()
                                                       ? QStringLiteral("detect_leaks=0")
                                                       : asan + QStringLiteral(":detect_leaks=0"));
        for (const QString& entry : extra)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        dieWithParent(panel_);
        panel_.setProcessEnvironment(env);
        panel_.setWorkingDirectory(QStringLiteral(K7_RESOURCES_DIR));
        panel_.setStandardOutputFile(dir_.filePath(QStringLiteral("panel.log")));
        panel_.setStandardErrorFile(dir_.filePath(QStringLiteral("panel.log")), QIODevice::Append);
        // K7_E2E_PANEL names another build of the panel to drive instead, such
        // as a launcher of the Windows build under wine.
        panel_.start(qEnvironmentVariable("K7_E2E_PANEL", QStringLiteral(K7SAMPLE_PROGRAM)), {});
        return panel_.waitForStarted(10000) ? QString()
                                            : QStringLiteral("k7sample: ") + panel_.errorString();
    }

    void stop()
    {
        for (QProcess* p : {&panel_, &server_})
            k7test::stopProcess(*p);
    }

    QProcess& panel() { return panel_; }
    QString display() const { return display_; }
    QString panelOutput() const { return fileText(QStringLiteral("panel.log")); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Still running, or ended by itself without a sanitizer's report.
    bool panelHealthy() const
    {
        const QString out = panelOutput();
        const bool reported = out.contains(QStringLiteral("Sanitizer")) ||
                              out.contains(QStringLiteral("runtime error:"));
        return !reported &&
               (panel_.state() == QProcess::Running || panel_.exitStatus() == QProcess::NormalExit);
    }

    Run rlbsim(const QStringList& args) const
    {
        return runTool(QStringLiteral(RLBSIM_COMMAND), args, environment(), 10000);
    }

    // One number printed by `rlbsim get ...`; -1 when it could not be read.
    int get(const QStringList& what) const
    {
        const Run r = rlbsim(QStringList{QStringLiteral("get")} + what);
        bool number = false;
        const int value = r.out.trimmed().toInt(&number);
        return r.ok() && number ? value : -1;
    }

    QStringList log(const QString& function = {}) const
    {
        QStringList args{QStringLiteral("log")};
        if (!function.isEmpty())
            args << function;
        return rlbsim(args).lines();
    }

    bool clearLog() const
    {
        return rlbsim({QStringLiteral("log"), QStringLiteral("--clear")}).ok();
    }

    Run xdotool(const QStringList& args, int timeoutMs = 5000) const
    {
        return runTool(QStringLiteral("xdotool"), args, environment(), timeoutMs);
    }

    // The visible windows whose title matches `pattern`, by id. A window that
    // goes away during the search ends xdotool with an X error: search again.
    QStringList search(const QString& pattern) const
    {
        const QStringList args{QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), pattern};
        Run r;
        for (int attempt = 0; attempt < 5; ++attempt) {
            r = xdotool(args);
            if (!r.err.contains(QLatin1String("X Error")))
                break;
        }
        return r.lines();
    }

    QStringList windows(const QString& title) const { return search(exactTitle(title)); }

    // Every visible window, named or not: menus pop up as windows of their own.
    QSet<QString> allWindows() const
    {
        const QStringList ids = search(QString());
        return QSet<QString>(ids.begin(), ids.end());
    }

    // Waits for a visible window titled `title` and returns its id, or empty.
    // A window may be replaced just after it is mapped, so the id must hold still.
    QString waitForWindow(const QString& title, int timeoutMs = 5000) const
    {
        timeoutMs = k7test::Deadline(timeoutMs);
        QElapsedTimer clock;
        clock.start();
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--name"), exactTitle(title)},
                timeoutMs);
        // The search ends early on an X error; the id is confirmed below either way.
        QString previous;
        while (clock.elapsed() < timeoutMs + 500) {
            const QStringList ids = windows(title);
            if (ids.size() == 1 && ids.first() == previous)
                return previous;
            previous = ids.size() == 1 ? ids.first() : QString();
            QTest::qWait(50);
        }
        return {};
    }

    bool isVisible(const QString& id, const QString& title) const
    {
        return windows(title).contains(id);
    }

    // The panel's main window once it has found the K7, or empty. With
    // RLB_DRIVER_HOST set the driver must be in a host process, not the panel.
    QString mainWindow() const
    {
        const QString id = waitForWindow(QStringLiteral("RLB-K7 #417"), 15000);
        const QString host = panel_.processEnvironment().value(QStringLiteral("RLB_DRIVER_HOST"));
        if (id.isEmpty() || host.isEmpty() || !driverHosts().isEmpty())
            return id;
        qWarning("RLB_DRIVER_HOST is set, yet the panel runs no driver host");
        return {};
    }

    // The process ids of the driver hosts the panel runs now.
    QStringList driverHosts() const
    {
        const QString host = panel_.processEnvironment().value(QStringLiteral("RLB_DRIVER_HOST"));
        return host.isEmpty() ? QStringList() : childrenRunning(panel_.processId(), host);
    }

    // Opens a menu by its access key and waits for it to pop up as a window of its own.
    bool openMenu(const QString& window, const QString& accessKey) const
    {
        const QSet<QString> before = allWindows();
        if (!focus(window) || !keys({accessKey}))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < k7test::Deadline(5000)) {
            if (!(allWindows() - before).isEmpty())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Window position and size on the screen; without a window manager there
    // is no frame, so this is the client area.
    QRect geometry(const QString& id) const
    {
        const Run r = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        QRect rect;
        for (const QString& line : r.lines()) {
            const int value = line.section(QLatin1Char('='), 1).toInt();
            if (line.startsWith(QLatin1String("X=")))
                rect.moveLeft(value);
            else if (line.startsWith(QLatin1String("Y=")))
                rect.moveTop(value);
            else if (line.startsWith(QLatin1String("WIDTH=")))
                rect.setWidth(value);
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                rect.setHeight(value);
        }
        return r.ok() ? rect : QRect();
    }

    // Keys reach a window only once it has the input focus.
    bool focus(const QString& id) const
    {
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}).ok();
    }

    // Typed into whatever has the focus, as a keyboard does. Not aimed at a
    // window: xdotool would send the release of a key that closes it nowhere.
    bool keys(const QStringList& names) const
    {
        return xdotool(QStringList{QStringLiteral("key")} + names).ok();
    }

    bool type(const QString& text) const { return xdotool({QStringLiteral("type"), text}).ok(); }

    bool click(const QPoint& at) const
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                        QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                        QStringLiteral("1")})
            .ok();
    }

    QImage screenshot() const
    {
        const Run r =
            runTool(QStringLiteral("import"),
                    {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("ppm:-")},
                    environment(), 10000);
        return r.ok() ? QImage::fromData(r.out, "PPM") : QImage();
    }

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("RLBSIM_BUS"), dir_.filePath(QStringLiteral("bus")));
        return env;
    }

    QString fileText(const QString& name) const
    {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QTemporaryDir dir_;
    QProcess server_;
    QProcess panel_;
    QString display_;
};

// Reads until the reading equals `expected` or `timeoutMs` (scaled) of wall time pass,
// once per round (a reading may take a screenshot), and gives the last one.
template <typename Read, typename Value>
auto waitFor(Read read, const Value& expected, int timeoutMs) -> decltype(read())
{
    QElapsedTimer clock;
    clock.start();
    auto value = read();
    while (!(value == expected) && clock.elapsed() < k7test::Deadline(timeoutMs)) {
        QTest::qWait(50);
        value = read();
    }
    return value;
}

// Stops the desktop and says what went wrong with the panel on the way, if anything.
inline QString endDesktop(std::unique_ptr<Desktop>& desktop)
{
    if (!desktop)
        return {};
    const bool healthy = desktop->panelHealthy();
    const QString output = desktop->panelOutput();
    desktop.reset();
    return healthy ? QString()
                   : QStringLiteral("the panel crashed or a sanitizer reported:\n") + output;
}

} // namespace e2e

// Wait on a condition with a wall-clock deadline; a failure shows the last reading.
#define E2E_TRY_COMPARE(expr, expected, timeoutMs)                                                 \
    QCOMPARE(e2e::waitFor([&] { return (expr); }, (expected), (timeoutMs)), (expected))
#define E2E_TRY_VERIFY(expr, timeoutMs)                                                            \
    QVERIFY2(e2e::waitFor([&] { return bool(expr); }, true, (timeoutMs)), #expr)

// Fails the test with the reason when a desktop step returns one.
#define E2E_OK(step)                                                                               \
    do {                                                                                           \
        const QString why_ = (step);                                                               \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                \
    } while (false)
