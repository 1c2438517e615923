/*
 * Gives the test program a private temporary root and points HOME, the XDG folders, the Firebird
 * lock and temp folders and TMPDIR inside it, with a fixed locale and no session bus.
 * SetUpTestEnvironment must run first, since MakeTempDir and TestRoot build on the root it sets,
 * and TearDownTestEnvironment removes the root. The other functions handle files, commands run
 * through a shell, and WaitUntil, which polls a condition while Qt events are processed.
 */
#include "support/TestEnvironment.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {
namespace {

std::filesystem::path& root()
{
    // Empty until SetUpTestEnvironment sets it.
    static std::filesystem::path path;
    return path;
}

}  // namespace

void SetUpTestEnvironment()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "tracewood-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; without a root no test can run, so the program exits
    // with status 2.
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    root() = tmpl;
    auto set = [](const char* name, const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    };
    set("HOME", root() / "home");
    set("XDG_CONFIG_HOME", root() / "home/.config");
    set("XDG_DATA_HOME", root() / "home/.local/share");
    set("XDG_CACHE_HOME", root() / "home/.cache");
    set("XDG_STATE_HOME", root() / "home/.local/state");
    set("XDG_RUNTIME_DIR", root() / "runtime");
    // Owner-only access, as the XDG runtime folder requires.
    std::filesystem::permissions(root() / "runtime", std::filesystem::perms::owner_all);
    set("FIREBIRD_LOCK", root() / "firebird");
    set("FIREBIRD_TMP", root() / "firebird");
    set("TMPDIR", root() / "tmp");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The embedded browser's engine refuses its sandbox to root.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("TRACEWOOD_CODEPAGE");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TearDownTestEnvironment()
{
    std::error_code ec;
    // TRACEWOOD_KEEP_TEST_ROOT leaves the folder for inspection.
    if (!root().empty() && !std::getenv("TRACEWOOD_KEEP_TEST_ROOT"))
        std::filesystem::remove_all(root(), ec);
}

const std::filesystem::path& TestRoot() { return root(); }

std::filesystem::path MakeTempDir(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    // Names run prefix-1, prefix-2 and so on across all prefixes; the counter is atomic, so
    // threads get distinct folders.
    auto dir = root() / (prefix + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void WriteFile(const std::filesystem::path& file, const std::string& content)
{
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::filesystem::path BinDir() { return TRACEWOOD_BIN_DIR; }

int RunCommand(const std::string& command, std::string* output)
{
    // Error output is merged into what is read back.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    std::string text;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        text.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (output)
        *output = text;
    // A signal death maps to 128 plus its number, as shells report it, e.g. 137 for SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tw::test

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tw::test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Without the timer, WaitForMoreEvents could block with no event arriving; it fires every 20
    // ms.
    QTimer tick;  // wakes the blocking wait so the condition is seen in time
    tick.start(20);
    while (!condition()) {
        // The condition is tested before the clock, so a condition met at the deadline still
        // counts as success.
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace tw::test
