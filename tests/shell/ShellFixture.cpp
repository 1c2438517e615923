/*
 * Prepares each shell test: a fresh registry, scripted dialogs, three temporary folders stored as
 * BinPath, CachePath and DataPath, and CloseToTray off. It records the process's nice value and
 * scheduling policy first, so TearDown can put them back on every thread.
 */
#include "ShellFixture.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace tw::test {
namespace {

void setNiceOfEveryThread(int nice)
{
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        // The "." and ".." entries give 0 from atol and are skipped by the check below.
        long tid = std::atol(entry->d_name);
        if (tid > 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    }
    ::closedir(dir);
}

}  // namespace

void ShellFixture::SetUp()
{
    errno = 0;
    startNice_ = ::getpriority(PRIO_PROCESS, 0);
    startPolicy_ = ::sched_getscheduler(0);
    registryFile = UseFreshRegistry();
    dialogs = &ScriptedDialogs::Install();
    bin = MakeTempDir("bin");
    cache = MakeTempDir("cache");
    data = MakeTempDir("data");
    set("BinPath", bin.string());
    set("CachePath", cache.string());
    set("DataPath", data.string());
    set("CloseToTray", 0);
}

void ShellFixture::TearDown()
{
    // setpriority with a thread id acts on that thread alone on Linux, so every thread is reset,
    // not just the main one.
    setNiceOfEveryThread(startNice_);
    // A zeroed sched_param gives priority 0, as SCHED_OTHER requires; a failed read of the policy
    // earlier falls back to SCHED_OTHER.
    sched_param param{};
    ::sched_setscheduler(0, startPolicy_ < 0 ? SCHED_OTHER : startPolicy_, &param);
}

void ShellFixture::writeHintTexts()
{
    WriteFile(bin / "Test.lng", "[TMain]\nMsg.App=App line\nMsg.LowPriority=Low\nMsg.NormalPriority=Normal\n");
}

}  // namespace tw::test
