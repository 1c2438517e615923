#include "app/StartUpPreload.h"

#include "platform/CodePage.h"

#include <fontconfig/fontconfig.h>

namespace tw {

// FcInit publishes the configuration it read for every later caller, and
// the code page is made once for the process: the window's thread then
// finds both there (or waits for the one still being made).
StartUpPreload::StartUpPreload(bool readFonts)
    : worker_([readFonts] {
          if (readFonts)
              FcInit();
          CodePage::current();
      })
{
}

StartUpPreload::~StartUpPreload() { wait(); }

void StartUpPreload::wait()
{
    if (worker_.joinable())
        worker_.join();
}

}  // namespace tw
