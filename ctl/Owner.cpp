/*
 * Ties one K7 to libk7's owner lock, keyed by the bus identity of the chosen driver library and
 * the serial. Remember has an effect only while the lock is held, so Take comes first; Known does
 * not check for that. Without K7_OWNER_LOCK, Take succeeds at once and no bytes are kept.
 */
#include "Owner.h"

#include <QCoreApplication>

#include "DriverChoice.h"

#if defined(K7_OWNER_LOCK)
#include "OwnerLock.h"
#include "k7/Error.h"
#endif

namespace ctl {

#if defined(K7_OWNER_LOCK)

struct Owner::Lock {
    Lock(const std::string& identity, int32_t serial) : lock(identity, serial) {}
    k7::OwnerLock lock;
};

Owner::Owner(int32_t serial)
    : lock_(std::make_unique<Lock>(k7::BusIdentity(ChooseDriverLibrary(
                                       QCoreApplication::applicationDirPath().toStdString())),
                                   serial))
{
}

Outcome Owner::Take()
{
    try {
        lock_->lock.Take("k7ctl");
        return {};
    } catch (const k7::Error& error) {
        return Failed(ExitHeld, error.what());
    }
}

Bytes Owner::Known() const
{
    const k7::KnownBytes known = lock_->lock.Known();
    return {known.outputs, known.motors};
}

void Owner::Remember(const Bytes& bytes) const
{
    // Without the lock, another controller's bytes could be overwritten by ours.
    if (lock_->lock.held())
        lock_->lock.Remember({bytes.outputs, bytes.motors});
}

#else

// No program takes the lock on this system yet, and no bytes are kept.
struct Owner::Lock {};

Owner::Owner(int32_t) {}

Outcome Owner::Take()
{
    return {};
}

Bytes Owner::Known() const
{
    return {};
}

void Owner::Remember(const Bytes&) const {}

#endif

// Defined here because unique_ptr needs the complete Lock to delete it.
Owner::~Owner() = default;

} // namespace ctl
