#pragma once
// Packing the cache into an archive and unpacking it again through an
// outside archiver, from the command-line templates of the settings. A
// template is split into arguments first (blanks separate, double quotes
// group and are removed), then the placeholders are replaced inside each
// argument; the archiver is started directly, never through a shell, so a
// cache path with blanks or shell characters stays one plain argument.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class CacheNaming;
class HistoryDatabase;
struct Settings;

struct ArchiverCommand {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory;  // empty: the caller's
    // Not empty: the program may write only beneath this folder, where
    // the kernel can enforce it.
    std::string writableFolder;
};

std::vector<std::string> SplitCommandLine(std::string_view text);

// Splits `templateText` and replaces each placeholder in turn with
// ReplaceAll inside every argument.
std::vector<std::string> FillTemplate(std::string_view templateText,
                                      const std::vector<std::pair<std::string, std::string>>& placeholders);

// The packer's command: CompressParams with %CacheArcFileName% and
// %CachePath%.
ArchiverCommand BackupCommand(const Settings& settings);
// The unpacker's command, run in BinPath: DecompressParams1 with
// %CacheArcFileName% for everything (`cacheFile` empty), else
// DecompressParams2 with %CacheArcFileName% and %FileName% (the file's path
// without its leading "/").
ArchiverCommand RestoreCommand(const Settings& settings, const std::string& cacheFile);

// Starts a program and returns at once; false when it could not start.
bool StartDetached(const ArchiverCommand& command);
// Makes the archive's folder: an archiver does not make it.
void PrepareBackup(const Settings& settings);
// BackupCache: prepares, then starts the packer without waiting for it.
bool StartBackup(const Settings& settings);

// Runs the archiver to its end, blocking: -1 when it could not be started,
// else its exit status (a crash counts as 128). `stopRequested` is asked
// every tenth of a second; once it says yes the archiver is killed and the
// answer is kArchiverStopped.
constexpr int kArchiverStopped = -2;
int RunAndWait(const ArchiverCommand& command, const std::function<bool()>& stopRequested = {});

// After one page was unpacked: when its file is back (a regular file
// inside the cache, not behind a link that leads out), the page's old row
// (`oldCrc`) goes and the file is read into the history again as the scan
// reads it. True when a new row was added.
bool RebuildRestoredPage(HistoryDatabase& database, const CacheNaming& naming, const Settings& settings,
                         const std::string& cacheFile, std::int32_t oldCrc);

}  // namespace tw
