#include "ingest/QueueCheck.h"

#include "common/Paths.h"
#include "ingest/ErrorLog.h"
#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace tw {
namespace {

bool isQueueFileName(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".que") == 0;
}

std::string firstLine(const std::string& queueFile)
{
    std::ifstream in(fsPath(queueFile), std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot open the queue file");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

bool QueueCheck::RenameSwitchPresent(const std::string& binPath)
{
    return FileExists(NormalizeDirectory(binPath) + "RenameQueueFiles.txt");
}

double QueueCheck::Now()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

QueueCheck::Result QueueCheck::RunQueueCheck(int timeoutSeconds, double now)
{
    Result result;
    std::vector<std::string> work;
    {
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(fsPath(queueDirectory_).c_str()), ::closedir);
        if (!listing)
            return result;  // no queue folder: nothing to do
        while (const dirent* entry = ::readdir(listing.get())) {
            std::string name = fromFsPath(entry->d_name);
            if (!isQueueFileName(name))
                continue;
            std::string path = queueDirectory_ + name;
            try {
                struct stat st {};
                if (::stat(fsPath(path).c_str(), &st) != 0)
                    throw std::system_error(errno, std::generic_category(), "stat");
                if (S_ISDIR(st.st_mode))
                    continue;
                // Measured to the fraction of a second, as the file system
                // records it.
                double due = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 +
                             std::max(timeoutSeconds, 0);
                if (timeoutSeconds >= 0 && due > now) {
                    if (!result.nextDue || due < *result.nextDue)
                        result.nextDue = due;
                    continue;
                }
                work.push_back(path);
            } catch (const std::exception& e) {
                ++result.stats.errors;
                LogError("001", cp(e.what()), Msg("Msg.Error001") + " <" + path + ">");
            }
        }
    }
    for (const std::string& queueFile : work) {
        if (context_.letUiRun)
            context_.letUiRun();
        try {
            handle(queueFile, result);
        } catch (const std::exception& e) {
            ++result.stats.errors;
            LogError("010", cp(e.what()), Msg("Msg.Error010") + " <" + queueFile + ">");
        }
    }
    return result;
}

void QueueCheck::handle(const std::string& queueFile, Result& result)
{
    std::string cacheFile = firstLine(queueFile);  // a file that cannot be opened stays for a later check
    struct RemoveWhenDone {
        const QueueCheck& check;
        const std::string& file;
        ~RemoveWhenDone()
        {
            if (check.context_.letUiRun)
                check.context_.letUiRun();
            std::string from = fsPath(file).string();
            if (check.renameQueueFiles_)
                std::rename(from.c_str(), (from + ".-").c_str());
            else
                ::unlink(from.c_str());
        }
    } removeWhenDone{*this, queueFile};

    struct stat st {};
    if (cacheFile.empty() || ::stat(fsPath(cacheFile).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    ++result.stats.filesSeen;
    if (RecordCacheFile(context_, cacheFile, st, &result.stats))
        result.historyChanged = true;
}

}  // namespace tw
