// _k7: libk7's Device and vocabulary for the k7 package. Every call that may
// wait or reach the driver lets go of the interpreter, so other Python
// threads run meanwhile; nothing here calls back into Python from libk7's
// threads.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "errors.h"
#include "k7/k7.h"
#include "recording.h"

namespace py = pybind11;
using namespace std::chrono;

namespace {

// Set as the interpreter ends: a waiter woken then must not take the GIL
// again, since a thread that does so while the interpreter finalizes is ended
// by unwinding through frames that cannot unwind.
// The thread that ends the interpreter goes on waiting as before.
std::atomic<bool> ending{false};
// Written before `ending` is set, and read in Parked only after `ending` is seen true, so the
// atomic also orders this plain id between threads. Swapping either order would let a waiter
// compare itself with an empty or half-written id.
std::thread::id endingThread;

bool Parked()
{
    return ending && std::this_thread::get_id() != endingThread;
}

// Keeps the thread and its stack frames as they are until the process exits. The caller must have
// let go of the GIL first, as both calls in Wait do, or the thread that ends the interpreter could
// never get it.
[[noreturn]] void Park()
{
    for (;;)
        std::this_thread::sleep_for(hours(24));
}

// Python receives the fields by position, so adding or reordering one changes what each caller
// unpacks. The kind goes out as a plain int, which spares the module a Python type for the enum.
// Needs the GIL.
py::tuple ToTuple(const k7::Event& e)
{
    return py::make_tuple(static_cast<int>(e.kind), e.line, e.on, e.value, e.timestampNs,
                          e.sequence, e.lineSequence, e.call, e.code, e.text);
}

// Creates Python objects, so the GIL must be held: convert only once a wait has taken it back, not
// inside Free.
py::list ToList(const std::vector<k7::Event>& events)
{
    py::list list;
    for (const k7::Event& e : events)
        list.append(ToTuple(e));
    return list;
}

// One K7 owned from Python. `closed` is kept here as well so a call after
// close() is refused before it reaches libk7, whichever thread closed it.
class PyDevice {
public:
    // Turns the Python arguments into k7::Options and opens the device. `outputs` counts only with
    // start "outputs", and just its low 8 bits are kept; a start other than "outputs" or "none"
    // leaves the default of k7::Options in place.
    PyDevice(std::optional<int32_t> serial, double poll, const std::string& start, int outputs,
             bool control, std::size_t queueSize, const std::string& program,
             const std::string& driver)
    {
        if (!std::isfinite(poll))
            throw k7::Error("the poll period must be a number of seconds");
        k7::Options options;
        options.serial = serial;
        // Rounded to whole milliseconds: 0.02 s gives 20 ms, 0.0004 s gives 0 ms. The finite check
        // above has to come first, since rounding a NaN or an infinity gives no defined number.
        options.period = milliseconds(std::llround(poll * 1000.0));
        if (start == "outputs")
            options.start = k7::StartState::Outputs(static_cast<uint8_t>(outputs));
        else if (start == "none")
            options.start = k7::StartState::None();
        options.control = control;
        options.queueSize = queueSize;
        options.program = program;
        options.driver = driver;
        // From here on only C++ values are used. If opening throws, the guard's destructor takes
        // the GIL back before pybind11 turns the exception into a Python one.
        const py::gil_scoped_release free;
        device_ = std::make_unique<k7::Device>(options);
    }

    PyDevice(const PyDevice&) = delete;
    PyDevice& operator=(const PyDevice&) = delete;
    ~PyDevice()
    {
        // The recording hands the device back before the device goes.
        if (recording_)
            recording_->Stop();
    }

    void Close()
    {
        // Set before the slow part, so calls from other threads are refused by Open while the
        // recording is still being ended. The Device is closed but not destroyed here: a thread
        // that got its reference from Open just before, such as one inside Wait, still refers to a
        // live object.
        closed_ = true;
        const py::gil_scoped_release free;
        // A recording ends whole before the device it records.
        if (recording_)
            recording_->Stop();
        device_->Close();
    }

    // Allows one recording at a time, because a recording takes the device's event sink. One that
    // ended by itself no longer counts as running and is replaced; the caller shares ownership of
    // the new one with this object.
    std::shared_ptr<k7py::Recording> Record(k7py::RecordingOptions options)
    {
        k7::Device& device = Open();
        if (recording_ && recording_->running())
            throw k7::Error("this K7 is being recorded already; stop that recording first");
        const py::gil_scoped_release free;
        // A recording that ended by itself still has its thread to join and its sink in place. It
        // must stop before the new one is built: Stop clears the device's sink, which done later
        // would cut off the new recording's events. When the assignment below drops the old
        // object, its destructor finds the thread already joined and leaves the sink alone.
        if (recording_)
            recording_->Stop();
        recording_ = std::make_shared<k7py::Recording>(device, std::move(options));
        return recording_;
    }
    bool closed() const { return closed_; }

    // The gate for calls from Python: it throws ClosedError once Close has begun. The reference
    // stays valid as long as this PyDevice lives, since device_ is never reset.
    k7::Device& Open() const
    {
        if (closed_)
            throw k7::ClosedError("the K7 is closed");
        return *device_;
    }

    // Runs a call that reaches the driver with the interpreter free.
    template <typename Call>
    auto Free(Call call) const
    {
        // Open runs with the GIL still held, so a closed device is refused before anything is
        // released. `call` runs without the GIL and must not touch Python objects; its result
        // comes back by value, and the GIL is held again when the caller gets it.
        k7::Device& device = Open();
        const py::gil_scoped_release free;
        return call(device);
    }

    // Waits for events with the GIL released by hand. A gil_scoped_release would take the GIL back
    // in its destructor on every way out, and a thread that has to be parked must not do that.
    std::vector<k7::Event> Wait(std::optional<double> timeout, std::size_t max) const
    {
        std::optional<nanoseconds> bound;
        if (timeout) {
            if (!std::isfinite(*timeout) || *timeout < 0)
                throw k7::Error("a timeout is 0 or more seconds, or None");
            // None leaves `bound` empty, while 0.25 s becomes 250000000 ns. A fraction of a
            // nanosecond is cut off.
            bound = duration_cast<nanoseconds>(duration<double>(*timeout));
        }
        // A watcher between two waits when the interpreter ends is parked too.
        if (Parked()) {
            // Gives up the GIL before parking, so the interpreter can finish. The thread state it
            // returns is dropped, because this thread never goes back to Python.
            PyEval_SaveThread();
            Park();
        }
        k7::Device& device = Open();
        std::vector<k7::Event> events;
        std::exception_ptr failed;
        PyThreadState* const saved = PyEval_SaveThread();
        try {
            events = device.WaitEvents(bound, max);
        } catch (...) {
            // Held back instead of thrown on: pybind11 turns it into a Python exception, which
            // needs the GIL, and the GIL is only restored below.
            failed = std::current_exception();
        }
        // Has to stand between the wait and PyEval_RestoreThread. If interpreter_ending ran while
        // a watcher waited, the watcher stays here, and the events or the exception it woke with
        // are dropped.
        if (Parked())
            Park();
        PyEval_RestoreThread(saved);
        if (failed)
            std::rethrow_exception(failed);
        return events;
    }

private:
    // Declared before recording_ and therefore destroyed after it, since a Recording keeps only a
    // plain reference to the device.
    std::unique_ptr<k7::Device> device_;
    std::shared_ptr<k7py::Recording> recording_;
    // Goes from false to true and never back: a closed PyDevice cannot be opened again, Python has
    // to make a new one.
    std::atomic<bool> closed_{false};
};

// k7ctl record's options, as the k7 package passes them on.
k7py::RecordingOptions RecordingOptionsOf(const std::string& path, const std::string& format,
                                          const std::string& vcd, const std::string& timescale,
                                          int64_t rate, double duration, const std::string& trigger,
                                          int preTrigger, bool waitTrigger, uint64_t rotateBytes,
                                          double rotateSeconds)
{
    // Checks every option and throws ParseError at the first bad one. No Recording exists yet at
    // this point, so a refused call has not touched the device's sink.
    k7py::RecordingOptions o;
    if (path.empty())
        throw k7::ParseError("record: give a file to write");
    o.output.path = path;
    // For csv the rate picks the kind: 0 writes rows by event, 100 writes rows at a fixed 100 Hz.
    if (format == "vcd")
        o.kind = k7rec::FormatKind::Vcd;
    else if (format == "csv")
        o.kind = rate > 0 ? k7rec::FormatKind::RateCsv : k7rec::FormatKind::EventCsv;
    else if (format == "jsonl")
        o.kind = k7rec::FormatKind::Jsonl;
    else
        throw k7::ParseError("record: format \"" + format + "\" is not vcd, csv or jsonl");
    // A rate given with vcd or jsonl is refused rather than ignored.
    if (rate < 0 || rate > 1000000 || (rate > 0 && format != "csv"))
        throw k7::ParseError("record: rate is 1 to 1000000 Hz, for the fixed-rate csv");
    // Rate 0 means none was given, so CaptureInfo's default stays and rateHz is never 0.
    o.info.rateHz = rate > 0 ? rate : o.info.rateHz;
    if (vcd != "full" && vcd != "plain")
        throw k7::ParseError("record: vcd \"" + vcd + "\" is not full or plain");
    o.info.plainVcd = vcd == "plain";
    const std::optional<k7rec::Timescale> scale = k7rec::Timescale::Parse(timescale);
    if (!scale)
        throw k7::ParseError("record: timescale \"" + timescale +
                             "\" is not 1, 10 or 100 of s, ms, us or ns");
    o.info.timescale = *scale;
    o.info.program = "k7 (Python)";
    o.info.version = K7_VERSION;
    // Guards both llround calls below, which have no defined result for NaN or infinity.
    if (!std::isfinite(duration) || duration < 0 || !std::isfinite(rotateSeconds) ||
        rotateSeconds < 0)
        throw k7::ParseError("record: a duration is 0 or more seconds");
    // 2.5 s becomes 2500000000 ns. 0 sets no time limit.
    o.capture.durationNs = std::llround(duration * 1e9);
    // An empty string means no trigger. Otherwise the parser's own reason goes into the
    // exception's text.
    if (!trigger.empty()) {
        std::string error;
        o.capture.trigger = k7rec::Trigger::Parse(trigger, &error);
        if (!o.capture.trigger)
            throw k7::ParseError("record: trigger: " + error);
    }
    if (preTrigger < 0 || preTrigger > 100)
        throw k7::ParseError("record: pre_trigger is 0 to 100 (%)");
    // Comes after the trigger is parsed, because it tests the parsed trigger and not the string.
    if ((preTrigger > 0 || waitTrigger) && !o.capture.trigger)
        throw k7::ParseError("record: pre_trigger and wait_trigger need a trigger");
    // With a duration of 10 s, 25 means a share of 2.5 s. The rounded nanoseconds are tested, so a
    // duration too small to make one nanosecond is refused as well.
    if (preTrigger > 0 && o.capture.durationNs == 0)
        throw k7::ParseError("record: pre_trigger is a share of the duration: give one");
    o.capture.preTriggerPercent = preTrigger;
    o.capture.waitTrigger = waitTrigger;
    // 0 passes for either limit and stands for not given; 0.5 s or 1000 bytes is refused.
    if ((rotateBytes > 0 && rotateBytes < 4096) || (rotateSeconds > 0 && rotateSeconds < 1))
        throw k7::ParseError("record: rotate after 4096 bytes or more, or 1 s or more");
    o.output.rotateBytes = rotateBytes;
    o.output.rotateNs = std::llround(rotateSeconds * 1e9);
    return o;
}

void DefineRecording(py::module_& m)
{
    using k7py::Recording;
    // Held by shared_ptr because Python and PyDevice own the same object: dropping the Python
    // handle does not end the recording.
    py::class_<Recording, std::shared_ptr<Recording>>(m, "Recording",
                                                      "A recording; the k7 package wraps it.")
        .def("stop",
             [](Recording& r) {
                 // Stop joins the writer thread and closes the file, which can take a while, so
                 // other Python threads run meanwhile.
                 const py::gil_scoped_release free;
                 return r.Stop();
             })
        .def_property_readonly("running", &Recording::running)
        .def_property_readonly("error", &Recording::error)
        .def_property_readonly("files", &Recording::files);
}

py::tuple Factory(const k7::FactoryRecord& f)
{
    return py::make_tuple(f.type, f.serial, k7::VersionText(f.version), f.address, f.month, f.day,
                          f.year, k7::VersionText(f.config));
}

// None while nothing has failed, else a tuple of call, code and text.
py::object Failure(const std::optional<k7::Failure>& failure)
{
    if (!failure)
        return py::none();
    return py::make_tuple(failure->call, failure->code, failure->text);
}

void DefineDevice(py::module_& m)
{
    // The constructor's arguments have names but no defaults, so the Python side must pass every
    // one.
    py::class_<PyDevice>(m, "Device", "One K7 through libk7; the k7 package wraps it.")
        .def(py::init<std::optional<int32_t>, double, const std::string&, int, bool, std::size_t,
                      const std::string&, const std::string&>(),
             py::arg("serial"), py::arg("poll"), py::arg("start"), py::arg("outputs"),
             py::arg("control"), py::arg("queue_size"), py::arg("program"), py::arg("driver"))
        .def("close", &PyDevice::Close)
        .def_property_readonly("closed", &PyDevice::closed)
        .def_property_readonly("inputs", [](const PyDevice& p) { return p.Open().inputs(); })
        .def_property_readonly("failed", [](const PyDevice& p) { return p.Open().failed(); })
        .def("state",
             [](const PyDevice& p) {
                 // The State is fetched without the GIL and the tuple built after Free has taken
                 // it back. Outputs or motors that are not known go out as None.
                 const k7::State s = p.Free([](k7::Device& d) { return d.state(); });
                 return py::make_tuple(s.inputs, s.outputs, s.motors, Failure(s.failure));
             })
        .def_property_readonly("serial", [](const PyDevice& p) { return p.Open().serial(); })
        .def_property_readonly("address", [](const PyDevice& p) { return p.Open().address(); })
        .def_property_readonly("factory",
                               [](const PyDevice& p) { return Factory(p.Open().factory()); })
        .def_property_readonly("driver_path",
                               [](const PyDevice& p) { return p.Open().driverPath(); })
        .def("set_outputs", [](const PyDevice& p,
                               uint8_t raw) { p.Free([&](k7::Device& d) { d.SetOutputs(raw); }); })
        .def("set_output", [](const PyDevice& p, int line,
                              bool on) { p.Free([&](k7::Device& d) { d.SetOutput(line, on); }); })
        .def("pulse",
             [](const PyDevice& p, int line) { p.Free([&](k7::Device& d) { d.Pulse(line); }); })
        .def("set_motors", [](const PyDevice& p,
                              uint8_t raw) { p.Free([&](k7::Device& d) { d.SetMotors(raw); }); })
        .def("set_motor",
             [](const PyDevice& p, int motor, int state) {
                 // The cast to the enum below would take any int, so the range is checked here;
                 // two bits per motor give 0 to 3.
                 if (state < 0 || state > 3)
                     throw k7::ParseError("a motor state is 0 to 3");
                 p.Free([&](k7::Device& d) { d.SetMotor(motor, static_cast<k7::Motor>(state)); });
             })
        .def("restart", [](const PyDevice& p) { p.Free([](k7::Device& d) { d.Restart(); }); })
        .def("reset_bus", [](const PyDevice& p) { p.Free([](k7::Device& d) { d.ResetBus(); }); })
        .def("last_error_text",
             [](const PyDevice& p) {
                 return p.Free([](k7::Device& d) { return d.LastErrorText(); });
             })
        .def("read_events",
             [](const PyDevice& p, std::size_t max) { return ToList(p.Open().ReadEvents(max)); })
        .def(
            "wait_events",
            [](const PyDevice& p, std::optional<double> timeout, std::size_t max) {
                return ToList(p.Wait(timeout, max));
            },
            py::arg("timeout"), py::arg("max"))
        .def("fileno", [](const PyDevice& p) { return p.Open().descriptor(); })
        .def(
            "record",
            [](PyDevice& p, const std::string& path, const std::string& format,
               const std::string& vcd, const std::string& timescale, int64_t rate, double duration,
               const std::string& trigger, int preTrigger, bool waitTrigger, uint64_t rotateBytes,
               double rotateSeconds) {
                // The options are checked before Record looks at the device, so a bad option is
                // reported even on a closed K7. The keep_alive below ties the Device object to the
                // returned Recording, which refers to the device without owning it.
                return p.Record(RecordingOptionsOf(path, format, vcd, timescale, rate, duration,
                                                   trigger, preTrigger, waitTrigger, rotateBytes,
                                                   rotateSeconds));
            },
            py::arg("path"), py::arg("format"), py::arg("vcd"), py::arg("timescale"),
            py::arg("rate"), py::arg("duration"), py::arg("trigger"), py::arg("pre_trigger"),
            py::arg("wait_trigger"), py::arg("rotate_bytes"), py::arg("rotate_seconds"),
            py::keep_alive<0, 1>())
        .def("set_queue_size",
             [](const PyDevice& p, std::size_t size) { p.Open().SetQueueSize(size); })
        .def_property_readonly("overflows", [](const PyDevice& p) { return p.Open().overflows(); });
}

} // namespace

PYBIND11_MODULE(_k7, m)
{
    m.doc() = "libk7 for the k7 package; use k7, not this module.";
    m.attr("__version__") = K7_VERSION;
    k7py::RegisterErrors(m);
    // Before the device, so that the signature pybind11 writes for `record` can name the Recording
    // type.
    DefineRecording(m);
    DefineDevice(m);
    m.def("interpreter_ending", [] {
        // Must be called on the thread that ends the interpreter, before it finalizes: every other
        // thread that waits from then on is parked for good.
        endingThread = std::this_thread::get_id();
        ending = true;
    });
    m.def("bit_string", &k7::BitString);
    m.def("parse_bit_string", [](const std::string& t) { return k7::ParseBitString(t); });
    m.def("output_string", &k7::OutputString);
    m.def("motor_of",
          [](uint8_t raw, int motor) { return static_cast<int>(k7::MotorOf(raw, motor)); });
    m.def("with_motor", [](uint8_t raw, int motor, int state) {
        return k7::WithMotor(raw, motor, static_cast<k7::Motor>(state));
    });
    m.def("parse_output_string", [](const std::string& t) { return k7::ParseOutputString(t); });
}
