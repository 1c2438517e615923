/*
 * Runs test code in a forked child that drops to the nobody user when the parent is root, and
 * hands the child's text answer back through a pipe. In the child, prepare runs first, then the
 * drop of privileges, then the body, and the first non-empty answer stops the chain. The parent
 * reads the pipe to its end, reaps the child and turns a death by signal into a failure text.
 * LetUnprivilegedReach adds search permission on the folders that child must pass through.
 */
#include "Unprivileged.h"

#include "support/TestEnvironment.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {
namespace {

// Reads the capability sets with the raw capget system call, version 3, which holds two 32-bit
// words; pid 0 in the header means the caller.
bool hasAnyCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // A failed query counts as holding capabilities, so the caller never assumes an unprivileged
    // child without proof.
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    return data[0].effective || data[1].effective;
}

std::string becomeNobody()
{
    // Not root: an ordinary user with no capabilities already has the wanted premise; one with
    // capabilities is skipped, since it cannot drop them here.
    if (::geteuid() != 0)
        return hasAnyCapability() ? "SKIP: this user holds capabilities" : "";
    // Groups must be dropped before the user: once setresuid leaves root, setgroups and setresgid
    // would no longer be permitted.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return std::string("SKIP: cannot become nobody: ") + std::strerror(errno);
    // Leaving root for a non-zero uid in all three ids should clear every capability, so any left
    // is a failure, not a skip.
    return hasAnyCapability() ? "capabilities survived the change of user" : "";
}

void writeAll(int fd, const std::string& text)
{
    // write may take fewer bytes than asked, so it loops; an error or a zero-byte write gives up.
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string RunUnprivileged(const std::function<std::string()>& body, const std::function<std::string()>& prepare)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        // Without prepare the chain starts with an empty answer and goes straight on to dropping
        // privileges.
        std::string result = prepare ? prepare() : "";
        if (result.empty())
            result = becomeNobody();
        if (result.empty())
            result = body();
        // _exit skips the exit handlers and destructors inherited from the test process, which
        // belong to the parent.
        writeAll(fds[1], result);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[256];
    // Reads until end of file, which comes when the child exits and its write end closes; reads
    // interrupted by a signal are retried.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Reaps the child so no zombie is left, retrying when interrupted.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported even if part of an answer had been read.
    if (WIFSIGNALED(status))
        return "the child died of signal " + std::to_string(WTERMSIG(status));
    return result;
}

void LetUnprivilegedReach(const std::filesystem::path& path)
{
    using std::filesystem::perm_options;
    using std::filesystem::perms;
    // The child runs as nobody and needs search permission on every folder from the test root down
    // to path; a final component that is not a folder is left unchanged.
    std::filesystem::path root = TestRoot();
    std::filesystem::permissions(root, perms::others_exec, perm_options::add);
    std::filesystem::path current = root;
    for (const auto& part : path.lexically_relative(root)) {
        current /= part;
        if (std::filesystem::is_directory(current))
            std::filesystem::permissions(current, perms::others_exec, perm_options::add);
    }
}

}  // namespace tw::test
