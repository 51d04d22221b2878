// A main window on a fresh simulated bus, with every message box recorded and
// the program's end observed instead of done.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "Bus.h"
#include "Deadline.h"
#include "Declarations.h"
#include "LibraryDriver.h"
#include "ScriptedUserInterface.h"
#include "frmK7Main.h"

struct Panel {
    QTemporaryDir dir;
    rlbsim::Bus bus;
    DriverLoadResult loaded;
    toolkit::ScriptedMessageBoxes messages;
    toolkit::RecordingProgramEnd programEnd;
    std::unique_ptr<frmK7Main> form;

    explicit Panel(const char* scenario = "default")
    {
        Declarations::ResetSharedState();
        qputenv("RLBSIM_BUS", dir.filePath(QStringLiteral("bus")).toUtf8());
        // The panel's owner lock lives beside the bus, not in the user's own folder.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        const std::string path = dir.filePath(QStringLiteral("bus")).toStdString();
        check(bus.Open(path));
        check(bus.Init(scenario));
        loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
        if (!loaded.driver)
            qFatal("%s", loaded.error.c_str());
        form = std::make_unique<frmK7Main>(*loaded.driver, messages, programEnd);
    }

    ~Panel()
    {
        form.reset();
        Declarations::ResetSharedState();
    }

    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Starts the program as main() does and forgets the start-up calls.
    void startAndClearLog()
    {
        form->Form_Load();
        check(bus.ClearLog());
        messages.shown.clear();
    }

    static void check(const rlbsim::Status& status)
    {
        if (!status.ok())
            qFatal("simulated bus: %s", status.error.c_str());
    }

    // The driver calls made since the log was last cleared, as `rlbsim log` prints them.
    std::vector<std::string> calls(std::optional<rlbsim::Function> only = std::nullopt)
    {
        auto log = bus.Log(only);
        check(log.status);
        std::vector<std::string> lines;
        for (const rlbsim::LogEntry& e : log.value)
            lines.push_back(e.Text());
        return lines;
    }

    int count(rlbsim::Function f) { return static_cast<int>(calls(f).size()); }

    int32_t value(rlbsim::Result<int32_t> r)
    {
        check(r.status);
        return r.value;
    }

    // Message boxes as "title|icon|text" lines, the shape the tests compare.
    QStringList boxes() const
    {
        QStringList lines;
        for (const toolkit::ShownBox& b : messages.shown)
            lines << describe(b);
        return lines;
    }

    static QString describe(const toolkit::ShownBox& b)
    {
        if (b.kind == toolkit::ShownBox::Kind::Input)
            return QStringLiteral("input:%1|%2")
                .arg(QString::fromStdString(b.title), QString::fromStdString(b.defaultText));
        static const char* const icons[] = {"error", "warning", "information"};
        return QStringLiteral("%1|%2|%3")
            .arg(QString::fromStdString(b.title),
                 QString::fromLatin1(icons[static_cast<int>(b.icon)]),
                 QString::fromStdString(b.text));
    }
};

inline QStringList toQt(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& l : lines)
        out << QString::fromStdString(l);
    return out;
}

// A person at a dialog, played from inside a click handler's wait loop: one
// step a tick, each once its condition holds. After five seconds (scaled) `rescue`
// runs (it presses OK, say, and tells whether it had to), so a handler that
// never returns fails its test instead of hanging the run.
class DialogUser : public QObject {
public:
    DialogUser(std::function<bool()> rescue, int tickMs) : rescue_(std::move(rescue))
    {
        timer_.setInterval(tickMs);
        connect(&timer_, &QTimer::timeout, this, &DialogUser::tick);
        clock_.start();
        timer_.start();
    }

    DialogUser& then(std::function<void()> act) { return when(nullptr, std::move(act)); }
    DialogUser& when(std::function<bool()> ready, std::function<void()> act)
    {
        steps_.push_back({std::move(ready), std::move(act)});
        return *this;
    }

    bool finished() const { return next_ == steps_.size(); }
    bool rescued() const { return rescued_; }
    // Every step ran and the handler returned without the rescue.
    bool ok() const { return finished() && !rescued_; }
    QByteArray where() const
    {
        if (!finished())
            return "the script stalled at step " + QByteArray::number(qulonglong(next_));
        return "the handler returned only when the script closed its dialog";
    }

private:
    void tick()
    {
        if (clock_.elapsed() > k7test::Deadline(5000)) {
            timer_.stop();
            rescued_ = rescue_();
        } else if (!finished() && (!steps_[next_].ready || steps_[next_].ready())) {
            steps_[next_++].act();
        }
    }

    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::function<bool()> rescue_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool rescued_ = false;
};

// The offscreen platform cannot raise windows, and every open dialog asks it to
// ten times a second; this keeps that warning out of a test's output.
inline void dropRaiseWarnings()
{
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, text);
        });
}
