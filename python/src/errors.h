// libk7's errors raised as the k7 package's own exception classes.
#pragma once

#include <pybind11/pybind11.h>

namespace k7py {

void RegisterErrors(pybind11::module_& module);

} // namespace k7py
