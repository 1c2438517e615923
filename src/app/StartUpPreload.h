#pragma once
// Work the window's thread would otherwise do just before its first widget
// with a caption, done on another processor while Qt starts: fontconfig
// reads its configuration (a few dozen XML files and its caches, which takes
// longer than building all of the History tab) and the program's code page
// builds its tables (loading the system's converters for it). The window
// waits for it before its first widget, which is never longer than doing
// the work itself would take.
#include <thread>

namespace tw {

class StartUpPreload {
public:
    // Without `readFonts`, only the code page: the caller has fontconfig's
    // configuration read already.
    explicit StartUpPreload(bool readFonts);
    ~StartUpPreload();
    StartUpPreload(const StartUpPreload&) = delete;
    StartUpPreload& operator=(const StartUpPreload&) = delete;

    // Returns once the work is done.
    void wait();

private:
    std::thread worker_;
};

}  // namespace tw
