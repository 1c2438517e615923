#pragma once
#include <string>
#include <string_view>

namespace tw {

// Trims blanks and control characters and makes a non-empty directory end
// in "/".
std::string NormalizeDirectory(std::string_view path);

// An absolute path without its root "/": the form an archive stores it in,
// where a Windows path loses its drive.
std::string WithoutRoot(std::string_view path);

bool DirectoryExists(std::string_view path);
bool FileExists(std::string_view path);

}  // namespace tw
