// This program as libk7 sees it: the folder its default driver is found
// from, and the name other programs see when it holds a K7.
#pragma once

#include <string>

namespace k7 {

std::string ProgramFolder();
std::string ProgramName();

} // namespace k7
