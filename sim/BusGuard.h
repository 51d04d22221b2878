// Copies between the mapped bus file and memory of our own, surviving a file
// cut short underneath. Another program may truncate or rewrite the bus file
// without taking its lock (cp, truncate, an editor); touching a mapped page
// that no longer has a file behind it raises SIGBUS, which would end the
// whole program. A guarded copy turns that into a failed copy instead.
#pragma once

#include <cstddef>

namespace rlbsim {

// False when part of `from` or `to` vanished from under the copy; the
// destination then holds an unknown mix and must not be used.
bool GuardedCopy(void* to, const void* from, size_t size);

// Runs body(context), which reads or writes a few fields of `region`, and
// answers false when part of the region vanished under it. The body is then
// left where the fault hit, so it must hold nothing that needs undoing.
bool Guarded(const void* region, size_t size, void (*body)(void*), void* context);

} // namespace rlbsim
