/*
 * Builds test data and drives the program's own executables. Databases come from the
 * tracewood-initdb tool or from rows inserted through HistoryDatabase, and registries are fresh
 * files that Registry::user() points to. The GUI program is started with the test's registry and
 * watched from outside: through the registry file, its error output, or the files it holds open
 * under /proc. Commands run through RunCommand and executables are found through BinDir. Every
 * wait goes through WaitUntil, so the Qt event loop keeps turning while the test waits.
 */
#include "support/Fixtures.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryRecord.h"
#include "platform/CodePage.h"
#include "platform/FileAttributes.h"
#include "platform/Registry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <zlib.h>

namespace tw::test {

void FillRows(const std::filesystem::path& dir, int count, const std::function<std::string(int)>& titleOf,
              const std::function<std::string(int)>& dtOf)
{
    HistoryDatabase db;
    ASSERT_TRUE(db.OpenHistoryDatabase(dir.string()));
    db.EnsureTransaction();
    for (int i = 0; i < count; ++i) {
        std::string url = "http://host" + std::to_string(i) + ".example/";
        std::string dt = dtOf(i);
        db.InsertRecord(i + 1000, dt, ComposeItem(url, titleOf(i), dt), static_cast<int>(url.size()), 0, 1);
    }
    db.CommitHistory();
}

void MakeDatabase(const std::filesystem::path& dir, bool legacy)
{
    std::string output;
    // The folder is quoted with single quotes so that spaces in it survive the shell.
    std::string command = (BinDir() / "tracewood-initdb").string() + (legacy ? " --legacy " : " ") + "'" +
                          dir.string() + "'";
    int status = RunCommand(command, &output);
    // The tool's merged output is shown when it fails.
    ASSERT_EQ(status, 0) << output;
}

std::filesystem::path UseFreshRegistry()
{
    // The file sits two levels below its config folder; StartProgramWindow recovers that folder
    // from the path, so this layout is required.
    auto file = MakeTempDir("config") / "tracewood" / "registry.reg";
    Registry::setUser(std::make_unique<Registry>(file));
    return file;
}

std::filesystem::path CopyCliToOwnFolder(const std::string& prefix)
{
    std::filesystem::path folder = MakeTempDir(prefix);
    for (const char* name : {"tracewood-cli", "libUrlCvt.so"})
        std::filesystem::copy_file(BinDir() / name, folder / name);
    return folder;
}

void WriteCompressedPage(const std::string& file, const std::string& content)
{
    std::filesystem::create_directories(fsPath(file).parent_path());
    gzFile out = gzopen(fsPath(file).c_str(), "wb");
    ASSERT_NE(out, nullptr) << file;
    // gzwrite takes an unsigned length.
    gzwrite(out, content.data(), static_cast<unsigned>(content.size()));
    gzclose(out);
    EXPECT_TRUE(SetSystemFile(file, true)) << file;
}

std::string Cp(const std::string& utf8) { return CodePage::current().fromUtf8(utf8); }

bool StartProgramWindow(QProcess& program, const std::filesystem::path& registryFile, std::string& failure)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // For ".../config/tracewood/registry.reg" this gives ".../config", so the program reads the
    // same registry file the test uses.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(registryFile.parent_path().parent_path().string()));
    program.setProcessEnvironment(env);
    program.start(QString::fromStdString((BinDir() / "tracewood").string()), {});
    if (!program.waitForStarted()) {
        failure = "the program did not start";
        return false;
    }
    // Polls for up to 20 seconds, reopening the registry file on every check so it sees what the
    // program has written.
    bool creating = WaitUntil(
        [&] { return Registry(registryFile).keyExists("\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"); },
        20000);
    if (!creating)
        failure = "the program never created its window";
    return creating;
}

bool WaitForMessageBox(QProcess& program, int timeoutMs)
{
    QByteArray errors;
    return WaitUntil(
        [&] {
            // readAllStandardError drains the pipe, so the error output is collected across polls;
            // otherwise a marker split over two reads would be missed.
            errors += program.readAllStandardError();
            return errors.contains("tracewood: ");
        },
        timeoutMs);
}

bool WaitForOpenFile(QProcess& program, const std::filesystem::path& file, int timeoutMs)
{
    // Each entry under /proc/<pid>/fd links to an absolute path; the wanted file is canonicalised
    // so the two compare equal.
    std::filesystem::path fds = "/proc/" + std::to_string(program.processId()) + "/fd";
    std::filesystem::path wanted = std::filesystem::weakly_canonical(file);
    return WaitUntil(
        [&] {
            std::error_code error;
            // The error_code overloads make a vanished process or folder a false poll rather than
            // an exception.
            for (const auto& entry : std::filesystem::directory_iterator(fds, error))
                if (std::filesystem::read_symlink(entry.path(), error) == wanted)
                    return true;
            return false;
        },
        timeoutMs);
}

int RunCli(const std::string& cache, const std::string& data, const std::string& command, std::string* output)
{
    // Both folders are passed with a trailing slash; the data folder gets one added if it lacks
    // it.
    std::string dataFolder = data.ends_with('/') ? data : data + "/";
    return RunCommand("'" + (BinDir() / "tracewood-cli").string() + "' --cache '" + cache + "' --data '" + dataFolder +
                          "' --bin '" + BinDir().string() + "/' " + command,
                      output);
}

}  // namespace tw::test
