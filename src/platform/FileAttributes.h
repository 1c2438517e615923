#pragma once
// The Windows "system" and "hidden" file attributes on Linux.
//
// A file is a system file when it carries the extended attribute
// "user.system" with the value "1" (setfattr -n user.system -v 1 FILE); the
// proxy marks the pages it stored compressed that way. A file system without
// extended attributes has no system files. A symbolic link is judged by its
// target. Hidden files are those whose name begins with ".".
//
// Paths are code-page text.
#include <string>
#include <string_view>

namespace tw {

bool IsSystemFile(const std::string& path);

// Sets or clears the attribute. Clearing succeeds where there is nothing to
// clear, also on a file system without extended attributes; setting fails
// there.
bool SetSystemFile(const std::string& path, bool on);

// `fileName` is a name without its folder.
bool IsHiddenName(std::string_view fileName);

}  // namespace tw
