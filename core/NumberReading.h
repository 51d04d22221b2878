// Reading the number in what the user typed into an entry box.
#pragma once

#include <string>

namespace Declarations {

// The number at the start of the text, with blanks, tabs and line feeds
// anywhere in it ignored; 0 when the text does not start with one. Numbers too
// large for a double come back infinite, so every range check refuses them.
double ReadNumber(const std::string& text);

} // namespace Declarations
