#pragma once
// Unpacking an archive never writes into the cache directly. The unpacker
// runs in a new staging folder beside the cache (on the same file system),
// kept by the kernel from writing anywhere else where it can; then only
// regular files whose names map inside the cache are moved into place,
// without following any link at the destination, and the staging folder
// goes. Whatever the archive holds and whatever the templates say, nothing
// outside the cache changes and no link is left in it that was not there.
#include <functional>
#include <string>
#include <vector>

namespace tw {

struct ArchiverCommand;
struct Settings;

// What came of placing the unpacked files.
struct RestoreReport {
    int placed = 0;
    int refused = 0;                         // entries that were not placed
    std::vector<std::string> refusedNames;   // the first few, as unpacked
    std::string failure;                     // the staging folder could not be made

    // The one text that tells the user about refused entries or a failure;
    // empty when everything went into place.
    std::string text() const;
};

// A staging folder, removed with everything in it when the object goes.
class RestoreStaging {
public:
    explicit RestoreStaging(const std::string& cachePath);
    ~RestoreStaging();
    RestoreStaging(const RestoreStaging&) = delete;
    RestoreStaging& operator=(const RestoreStaging&) = delete;

    // Empty when it could not be made (see failure()).
    const std::string& folder() const { return folder_; }
    const std::string& failure() const { return failure_; }

    // Moves what was unpacked into the cache. The archive holds each file
    // under its full path without the leading "/", so an entry maps to the
    // cache when that path begins with the cache's. With `onlyNewer`, a
    // file already in the cache is replaced only by a newer one.
    RestoreReport Place(bool onlyNewer);

private:
    std::string cachePath_;
    std::string folder_;
    std::string failure_;
};

struct RestoreOutcome {
    int status = -1;  // the unpacker's, as RunAndWait answers it
    RestoreReport report;
};

// The whole restore of everything newer (`cacheFile` empty) or of one page:
// the staging folder, the unpacker's command (run through `run`, in the
// staging folder and confined to it), the placing and the clean-up.
RestoreOutcome RestoreIntoCache(const Settings& settings, const std::string& cacheFile,
                                const std::function<int(const ArchiverCommand&)>& run);

}  // namespace tw
