// The simulated driver library, loaded by the program's own loader.
#pragma once

#include <QFileInfo>
#include <QString>

#include <memory>
#include <string>

#include "LibraryDriver.h"

// Null, with the reason in `error`, when the library is not built or not whole.
inline std::unique_ptr<RlbDriver> LoadSimDriver(std::string& error)
{
    if (!QFileInfo::exists(RLBSIM_LIBRARY)) {
        error = "the simulated driver library is not built: " RLBSIM_LIBRARY;
        return nullptr;
    }
    DriverLoadResult loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
    error = loaded.error;
    return std::move(loaded.driver);
}

inline QString LastErrorText(RlbDriver& driver)
{
    ErrorTextBuffer buffer{};
    driver.GetLastErrorText(buffer);
    return QString::fromLatin1(buffer.data());
}
