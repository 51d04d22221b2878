#include "errors.h"

#include <exception>

#include "k7/Error.h"

namespace py = pybind11;

namespace k7py {

namespace {

// The classes live in k7.errors, in Python, so they carry plain attributes
// and need no stubs of their own; looked up when first raised, because the
// package imports this module before that one may be complete.
void Raise(const char* name, const py::object& error)
{
    const py::object kind = py::module_::import("k7.errors").attr(name);
    PyErr_SetObject(kind.ptr(), error.ptr());
}

void Raise(const char* name, const std::exception& error)
{
    Raise(name, py::module_::import("k7.errors").attr(name)(error.what()));
}

void Translate(std::exception_ptr thrown)
{
    if (!thrown)
        return;
    try {
        std::rethrow_exception(thrown);
    } catch (const k7::DriverError& e) {
        const py::object errors = py::module_::import("k7.errors");
        Raise("BusError", errors.attr("BusError")(e.what(), e.call, e.code, e.text));
    } catch (const k7::SeveralDevicesError& e) {
        const py::object errors = py::module_::import("k7.errors");
        py::tuple serials(e.serials.size());
        for (std::size_t i = 0; i < e.serials.size(); ++i)
            serials[i] = py::int_(e.serials[i]);
        Raise("SeveralK7", errors.attr("SeveralK7")(e.what(), serials));
    } catch (const k7::HeldError& e) {
        const py::object errors = py::module_::import("k7.errors");
        Raise("Busy", errors.attr("Busy")(e.what(), e.program, e.pid));
    } catch (const k7::NoDeviceError& e) {
        Raise("NoK7", e);
    } catch (const k7::LoadError& e) {
        Raise("DriverError", e);
    } catch (const k7::TimeoutError& e) {
        Raise("Timeout", e);
    } catch (const k7::ClosedError& e) {
        Raise("Closed", e);
    } catch (const k7::FailedStateError& e) {
        Raise("FailedState", e);
    } catch (const k7::UnknownStateError& e) {
        Raise("UnknownState", e);
    } catch (const k7::ParseError& e) {
        Raise("ParseError", e);
    } catch (const k7::Error& e) {
        Raise("Error", e);
    }
}

} // namespace

void RegisterErrors(py::module_&)
{
    py::register_exception_translator(Translate);
}

} // namespace k7py
