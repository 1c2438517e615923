#pragma once
// Fontconfig reads its configuration (a few dozen XML files and its caches)
// the first time Qt measures any text, which on the window's thread would
// come just before the first widget with a caption, and takes longer than
// building all of the History tab. It is read on another processor while Qt
// starts instead; the window waits for it before its first widget, which is
// never longer than reading it itself would take.
#include <thread>

namespace tw {

class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Returns once the configuration is read.
    void wait();

private:
    std::thread reader_;
};

}  // namespace tw
