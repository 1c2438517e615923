#include "viewer/BrowserModule.h"

#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"

#include <dlfcn.h>

namespace tw {

std::string DefaultBrowserModuleFile() { return ProgramDirectory() + kBrowserModuleName; }

// The module stays loaded for the rest of the process: its handle is never
// closed, and loading it again only finds it.
BrowserControl* CreateBrowserControl(const std::string& file, QWidget* panel, const BrowserControl::Proxy& proxy,
                                     std::string& error)
{
    void* module = ::dlopen(fsPath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto create = module ? reinterpret_cast<BrowserFactory>(::dlsym(module, kBrowserFactoryName)) : nullptr;
    if (!create) {
        const char* reason = ::dlerror();
        error = reason ? cp(reason) : "the module " + file + " lacks " + kBrowserFactoryName;
        return nullptr;
    }
    BrowserControl* control = create(kBrowserInterfaceVersion, panel, proxy);
    if (!control)
        error = "the module " + file + " belongs to another version of the program";
    return control;
}

}  // namespace tw
