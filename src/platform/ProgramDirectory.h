#pragma once
#include <string>

namespace tw {

// The folder of the running program file, with a trailing "/", as code-page
// text: the default BinPath, where the language files lie, and the folder of
// the error log. Empty when it cannot be found.
std::string ProgramDirectory();

}  // namespace tw
