// Tracewood: a searchable history of the pages in a caching proxy's cache.
// The program reads no arguments of its own.
//
// This small program starts fontconfig reading its configuration (a few
// dozen XML files, which the window's first text needs) and meanwhile loads
// the window's code, libtracewood-window.so beside it, with Qt and the
// rest it links: the loading takes most of the time to the first paint,
// and the configuration is then there when the window asks for it.
//
// It uses the C library alone, so that it starts at once and the C++
// library loads with the window's, while the configuration is being read.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kWindowLibrary = "libtracewood-window.so";
constexpr const char* kEntry = "tw_run_window";
using RunWindow = int (*)(int, char**, void (*)());
using FontconfigInit = int (*)();

pthread_t fontsThread;
bool fontsThreadRuns = false;
bool fontsThreadOnOthers = false;  // kept off the processor that started it

void* readFontConfiguration(void* init)
{
    reinterpret_cast<FontconfigInit>(init)();
    return nullptr;
}

// A new thread is often left on the processor of the thread that made it,
// where the two then take turns while another processor idles: the
// configuration is read on another processor while there is one, and may
// use any again once the window waits for it (the thread may have ended
// by then: the mask given is the one the program has anyway).
cpu_set_t allowedProcessors;

bool allowOthersOnly(pthread_attr_t& attributes)
{
    CPU_ZERO(&allowedProcessors);
    if (::sched_getaffinity(0, sizeof allowedProcessors, &allowedProcessors) != 0 ||
        CPU_COUNT(&allowedProcessors) < 2)
        return false;
    cpu_set_t others = allowedProcessors;
    int current = ::sched_getcpu();
    if (current < 0 || !CPU_ISSET(current, &others))
        return false;
    CPU_CLR(current, &others);
    return ::pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
}

// fontconfig is loaded here rather than linked, so that it and the
// libraries it brings stay out of the global scope: loading the window's
// library looks up some ten thousand symbols, each first in that scope.
void startReadingFonts()
{
    void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    void* init = fontconfig ? ::dlsym(fontconfig, "FcInit") : nullptr;
    if (!init)
        return;
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    fontsThreadOnOthers = allowOthersOnly(attributes);
    fontsThreadRuns = ::pthread_create(&fontsThread, &attributes, readFontConfiguration, init) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!fontsThreadRuns && fontsThreadOnOthers) {
        fontsThreadOnOthers = false;
        fontsThreadRuns = ::pthread_create(&fontsThread, nullptr, readFontConfiguration, init) == 0;
    }
}

void waitForFonts()
{
    if (!fontsThreadRuns)
        return;
    if (fontsThreadOnOthers)
        ::pthread_setaffinity_np(fontsThread, sizeof allowedProcessors, &allowedProcessors);
    ::pthread_join(fontsThread, nullptr);
    fontsThreadRuns = false;
}

// The window's library, beside this program file; false when the path
// does not fit.
bool windowLibraryPath(char* path, size_t size)
{
    ssize_t length = ::readlink("/proc/self/exe", path, size);
    if (length <= 0 || static_cast<size_t>(length) >= size)
        return false;
    path[length] = 0;
    char* name = std::strrchr(path, '/');
    if (!name || static_cast<size_t>(name + 1 - path) + std::strlen(kWindowLibrary) >= size)
        return false;
    std::strcpy(name + 1, kWindowLibrary);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    startReadingFonts();
    char library[4096];
    const char* why = "the program's own folder cannot be found";
    void* window = nullptr;
    RunWindow run = nullptr;
    if (windowLibraryPath(library, sizeof library)) {
        window = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL);
        run = window ? reinterpret_cast<RunWindow>(::dlsym(window, kEntry)) : nullptr;
        why = run ? nullptr : ::dlerror();
    }
    if (!run) {
        std::fprintf(stderr, "tracewood: cannot start: %s\n", why ? why : "unknown error");
        waitForFonts();
        return 1;
    }
    int exitCode = run(argc, argv, waitForFonts);
    waitForFonts();
    return exitCode;
}
