// The factory record of a device and the ten lines it is shown as, the same
// words wherever it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "RlbDriver.h"

namespace k7::rules {

// The eight values the driver fills, in the order of its out-arguments.
struct FactoryRecord {
    int32_t type = 0;
    int32_t serial = 0;
    int32_t version = 0;
    int32_t address = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t year = 0;
    int32_t config = 0;

    bool operator==(const FactoryRecord&) const = default;
};

// The result is not examined: a failed read leaves what the zeroed outs hold.
FactoryRecord ReadFactoryRecord(RlbDriver& driver, int32_t index);

// Major part, ".", minor part with at least two digits: 261 reads "1.05",
// 456 "1.200"; a negative minor keeps its sign in front: -5 reads "0.-05".
std::string VersionText(int32_t value);

struct CalendarDate {
    int32_t year;
    int32_t month;   // 1..12
    int32_t day;     // 1..31
    int32_t weekday; // 1 Monday .. 7 Sunday
};

// Year, month and day composed the way a date serial does: months and days
// outside their range carry into years and months; years 0 to 99 are
// two-digit years (0-29 the 2000s, 30-99 the 1900s). Nothing for values
// beyond 16 bits or a date outside the years 100 to 9999.
std::optional<CalendarDate> ManufactureDate(int32_t year, int32_t month, int32_t day);

// The words and digits of the user's locale, so the record reads in them.
struct DateNames {
    std::array<std::string, 7> weekdays;     // full names, Monday first
    std::array<std::string, 12> shortMonths; // abbreviated names, January first
    std::array<std::string, 10> digits;      // 0 to 9
};

const DateNames& EnglishDateNames();

inline constexpr const char* NoValidDate = "(no valid date)";

// "Thursday, Mar 14 2024": weekday, abbreviated month, day, four-digit year;
// NoValidDate when ManufactureDate finds none.
std::string ManufactureDateText(int32_t year, int32_t month, int32_t day, const DateNames& names);

// Model, blank, serial, address, blank, "Manufactured on", date, blank,
// version, configuration.
std::array<std::string, 10> FactoryLines(const std::string& model, const FactoryRecord& record,
                                         const DateNames& names);

} // namespace k7::rules
