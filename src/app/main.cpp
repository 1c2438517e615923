// Tracewood: a searchable history of the pages in a caching proxy's cache.
// The program reads no arguments of its own.
//
// This small program starts fontconfig reading its configuration (a few
// dozen XML files, which the window's first text needs) and meanwhile loads
// the window's code, libtracewood-window.so beside it, with Qt and the
// rest it links: the loading takes most of the time to the first paint,
// and the configuration is then there when the window asks for it.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kWindowLibrary = "libtracewood-window.so";
constexpr const char* kEntry = "tw_run_window";
using RunWindow = int (*)(int, char**, void (*)());

std::thread fontsThread;

void waitForFonts()
{
    if (fontsThread.joinable())
        fontsThread.join();
}

// fontconfig is loaded here rather than linked, so that it and the
// libraries it brings stay out of the global scope: loading the window's
// library looks up some ten thousand symbols, each first in that scope.
using FontconfigInit = int (*)();
FontconfigInit loadFontconfig()
{
    void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    return fontconfig ? reinterpret_cast<FontconfigInit>(::dlsym(fontconfig, "FcInit")) : nullptr;
}

// The folder of this program file, with its "/".
std::string programFolder()
{
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (FontconfigInit init = loadFontconfig())
        fontsThread = std::thread(init);
    std::string library = programFolder() + kWindowLibrary;
    void* window = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    auto run = window ? reinterpret_cast<RunWindow>(::dlsym(window, kEntry)) : nullptr;
    if (!run) {
        std::fprintf(stderr, "tracewood: cannot start: %s\n", ::dlerror());
        waitForFonts();
        return 1;
    }
    int exitCode = run(argc, argv, waitForFonts);
    waitForFonts();
    return exitCode;
}
