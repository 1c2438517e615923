/*
 * Confines a process's writes through Landlock system calls made directly with syscall(). The
 * ruleset handles every write-like right the running kernel's ABI knows; handled rights are then
 * denied except where a rule allows them, while reading and executing, not handled, stay allowed.
 * Rules give the folder all of these rights and /dev/null only writing, and the process then
 * restricts itself.
 */
#include "platform/WriteConfinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tw {
namespace {

long landlockAbi()
{
    // With the version flag and no attributes, the call returns the highest ABI version, or a
    // negative value when Landlock is not available.
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Every right that changes the file system, as far as the kernel knows it.
std::uint64_t writeRights(long abi)
{
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                           LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    // REFER needs ABI 2 and truncation ABI 3; asking an older kernel to handle a right it does not
    // know would make it refuse the ruleset.
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= 1ULL << 14;  // LANDLOCK_ACCESS_FS_TRUNCATE, newer than some headers
    return rights;
}

bool allowBeneath(int ruleset, const char* path, std::uint64_t rights)
{
    // O_PATH opens the folder only as a reference for the rule; the descriptor is closed once the
    // rule is added.
    int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct landlock_path_beneath_attr rule {};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
    return added == 0;
}

}  // namespace

bool WriteConfinementAvailable() { return landlockAbi() >= 1; }

bool ConfineWritesBeneath(const char* folder)
{
    long abi = landlockAbi();
    if (abi < 1)
        return false;
    struct landlock_ruleset_attr attributes {};
    attributes.handled_access_fs = writeRights(abi);
    int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return false;
    // /dev/null gets only writing and, on ABI 3, truncation, so nothing can be created or removed
    // there.
    std::uint64_t fileRights = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? 1ULL << 14 : 0);
    // The steps run in order and stop at the first failure; PR_SET_NO_NEW_PRIVS must be set before
    // landlock_restrict_self unless the process is privileged.
    bool done = allowBeneath(ruleset, folder, attributes.handled_access_fs) &&
                allowBeneath(ruleset, "/dev/null", fileRights) && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return done;
}

}  // namespace tw
