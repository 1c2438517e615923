// DecodeNumericEntity over arbitrary text, applied until it reports no
// replacement, as the title cleaning does: it must end, shrink the text at
// every replacement, and fail only with std::invalid_argument.
#include "ingest/PageText.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        for (;;) {
            size_t before = text.size();
            if (!tw::DecodeNumericEntity(text))
                break;
            if (text.size() + 2 > before)
                std::abort();
        }
    } catch (const std::invalid_argument&) {
    }
    try {
        tw::CleanPageText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
