/*
 * Loads the naming library from a directory and resolves its two mappings, which share one
 * signature. call runs either one and frees the text it returns. Url2FileName passes failures on
 * as exceptions, while FileName2Url logs them and gives the empty text.
 */
#include "ingest/CacheNaming.h"

#include "ingest/ErrorLog.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <stdexcept>

namespace tw {
namespace {

std::string loaderError(const std::string& fallback)
{
    // dlerror gives the last loader error, or null, in which case the fallback text is used.
    const char* error = ::dlerror();
    return error ? std::string(error) : fallback;
}

}  // namespace

CacheNaming::CacheNaming(const std::string& libraryDirectory)
{
    std::string file = libraryDirectory;
    if (!file.empty() && file.back() != '/')
        file += '/';
    file += kLibraryName;
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than at its
    // first call.
    handle_ = ::dlopen(fsPath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        loadError_ = "the naming library cannot be loaded: " + loaderError(file);
        return;
    }
    url2FileName_ = reinterpret_cast<Mapping>(::dlsym(handle_, "Url2FileName"));
    fileName2Url_ = reinterpret_cast<Mapping>(::dlsym(handle_, "FileName2Url"));
    // With a symbol missing the handle stays open, and the destructor closes it.
    if (!isLoaded())
        loadError_ = "the naming library " + file + " lacks Url2FileName or FileName2Url";
}

CacheNaming::~CacheNaming()
{
    if (handle_)
        ::dlclose(handle_);
}

std::string CacheNaming::call(Mapping mapping, const std::string& cachePath, const std::string& input) const
{
    if (!isLoaded())
        throw std::runtime_error(loadError_);
    char* raw = nullptr;
    int status = mapping(&raw, cachePath.c_str(), input.c_str());
    // Owning the buffer before the status check frees it with std::free on both the throwing and
    // the returning path.
    std::unique_ptr<char, decltype(&std::free)> answer(raw, &std::free);
    // On a nonzero status the returned text is the error message; with no text, out of memory is
    // assumed.
    if (status != 0)
        throw std::runtime_error(answer ? answer.get() : "the naming library ran out of memory");
    return answer ? std::string(answer.get()) : std::string();
}

std::string CacheNaming::Url2FileName(const std::string& cachePath, const std::string& url) const
{
    return call(url2FileName_, cachePath, url);
}

std::string CacheNaming::FileName2Url(const std::string& cachePath, const std::string& path) const
{
    try {
        return call(fileName2Url_, cachePath, path);
    } catch (const std::exception& e) {
        LogError("004", e.what(), Msg("Msg.Error004") + " <" + path + cp("> в URL"));
    }
    return {};
}

}  // namespace tw
