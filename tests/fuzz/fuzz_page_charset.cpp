// The charset choice and the text decoding over arbitrary bytes: the meta
// pre-scan, the detector, decoding in the encoding found (and in a few
// others) and the decoding of title references. Nothing may crash or hang;
// decoded text must be valid UTF-8 that the code page takes.
#include "ingest/HtmlTitle.h"
#include "ingest/PageCharset.h"
#include "ingest/PageText.h"

#include <QString>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t bom = 0;
    std::optional<tw::PageEncoding> declared = tw::DeclaredEncoding(bytes, "", bom);
    if (bom > bytes.size())
        std::abort();
    tw::PageEncoding encoding = declared.value_or(tw::DetectEncoding(bytes).value_or(tw::FallbackEncoding()));
    for (const char* label : {"utf-16le", "euc-kr", "shift_jis", "iso-2022-jp", "x-user-defined"}) {
        std::string utf8 = tw::DecodeToUtf8(bytes, *tw::EncodingForLabel(label));
        if (!QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).isValidUtf16())
            std::abort();
    }
    std::string utf8 = tw::DecodeToUtf8(bytes.substr(bom), encoding);
    std::string decoded = tw::DecodeTitleText(utf8);
    std::string title = tw::CleanTitle(utf8);
    if (!title.empty() && (static_cast<unsigned char>(title.front()) <= 32 || static_cast<unsigned char>(title.back()) <= 32))
        std::abort();
    return 0;
}
