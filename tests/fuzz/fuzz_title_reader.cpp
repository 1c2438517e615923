// The title reader over arbitrary file bytes: read as a plain page, as the
// same bytes gzip-compressed, and as a "compressed" file without the gzip
// signature, which must all read alike; and the tag search against a plain
// reference. Failures are logged to /dev/null; nothing may crash, hang or
// leave a file behind.
#include "ingest/CaseFreePattern.h"
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "platform/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Setup {
    std::filesystem::path dir;
    std::string plain;
    std::string gzip;
    tw::PageReader reader{"js,ico"};

    Setup()
    {
        // Memory-backed where there is one: every run creates and removes
        // files, which a disk file system makes the slowest part by far.
        std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/fuzz-title-XXXXXX"
                                                                    : "/tmp/fuzz-title-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        plain = (dir / "page.html").string();
        gzip = (dir / "page.gz").string();
        std::filesystem::create_directories(dir / "tmp");
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        tw::SetErrorLogFile("/dev/null");
    }
    ~Setup()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The search as plainly described: upper-case each zero-terminated piece and
// look for the upper-cased pattern in it.
long long referenceFind(std::string text, const std::string& pattern)
{
    std::string upperPattern = tw::upperCase(pattern);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = tw::upperCase(std::string_view(text).substr(start, end - start));
        if (size_t hit = piece.find(upperPattern); hit != std::string::npos)
            return static_cast<long long>(start + hit);
        start = end + 1;
    }
    return -1;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void writeGzip(const std::string& path, const uint8_t* data, size_t size)
{
    gzFile gz = gzopen(path.c_str(), "wb1");
    if (size)
        gzwrite(gz, data, static_cast<unsigned>(size));
    gzclose(gz);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    writeFile(setup.plain, data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* pattern : {"<title", "</title", "charset=", "ti"})
        if (tw::CaseFreePattern(pattern).findIn(text.data(), text.size()) != referenceFind(text, pattern))
            std::abort();
    std::string title = setup.reader.ReadPageTitle(setup.plain, false);
    // A gzip file, and a "compressed" file that is none, read exactly like
    // the plain page. Bytes that begin like gzip but are broken are a
    // compressed page that cannot be read, not a plain one.
    bool looksCompressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    if (!looksCompressed && setup.reader.ReadPageTitle(setup.plain, true) != title)
        std::abort();
    writeGzip(setup.gzip, data, size);
    if (setup.reader.ReadPageTitle(setup.gzip, true) != title)
        std::abort();
    if (!std::filesystem::is_empty(setup.dir / "tmp"))
        std::abort();
    return 0;
}
