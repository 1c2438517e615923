#include "app/FontConfigPreload.h"

#include <fontconfig/fontconfig.h>

namespace tw {

// FcInit publishes the configuration it read for every later caller: Qt's
// own call then finds it there.
FontConfigPreload::FontConfigPreload() : reader_([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait()
{
    if (reader_.joinable())
        reader_.join();
}

}  // namespace tw
