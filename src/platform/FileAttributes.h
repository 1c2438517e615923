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
// The same for an open file.
bool IsSystemFile(int fd);

// The charset of the Content-Type header the proxy received with a page,
// kept as the extended attribute "user.charset" beside the cache file
// (moved, archived and restored with it, like "user.system"). Empty when
// none was sent or recorded.
std::string RecordedCharset(const std::string& path);
std::string RecordedCharset(int fd);
// Records it (an empty charset removes the attribute). False when the file
// system keeps no extended attributes.
bool SetRecordedCharset(const std::string& path, std::string_view charset);

// Sets or clears the attribute. Clearing succeeds where there is nothing to
// clear, also on a file system without extended attributes; setting fails
// there.
bool SetSystemFile(const std::string& path, bool on);

// `fileName` is a name without its folder.
bool IsHiddenName(std::string_view fileName);

}  // namespace tw
