#pragma once
// The embedded browser's module, loaded when the browser is first created
// (after the window's first paint) and then kept: the web engine it brings
// cannot be unloaded from a running process.
#include "viewer/BrowserControl.h"

#include <string>

namespace tw {

constexpr const char* kBrowserModuleName = "libtracewood-browser.so";

// The module beside the program file (code-page path).
std::string DefaultBrowserModuleFile();

// Creates a control whose view fills `panel` and whose pages fetch through
// `proxy`, from the module `file`
// (code-page path); nullptr with `error` (code page) saying why when the
// module cannot be loaded or does not fit this program.
BrowserControl* CreateBrowserControl(const std::string& file, QWidget* panel, const BrowserControl::Proxy& proxy,
                                     std::string& error);

}  // namespace tw
