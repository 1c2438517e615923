#include "ingest/ErrorLog.h"

#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"

#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tw {
namespace {

constexpr const char* kLogFileName = "___errors___.log";
constexpr size_t kBalloonContextLength = 115;

ErrorBalloon* balloon = nullptr;

std::string& logFileOverride()
{
    static std::string path;
    return path;
}

bool isWritableDirectory(const std::string& directory)
{
    return !directory.empty() && ::access(fsPath(directory).c_str(), W_OK | X_OK) == 0;
}

std::string stateDirectory()
{
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local/state";
    else
        base = std::filesystem::temp_directory_path();
    std::filesystem::path directory = base / "tracewood";
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    return fromFsPath(directory) + "/";
}

// The user's short date format, a space, the long time format.
std::string localDateTime()
{
    QLocale locale = QLocale::system();
    QDateTime now = QDateTime::currentDateTime();
    return fromQt(locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
                  locale.toString(now.time(), QLocale::LongFormat));
}

void appendLine(const std::string& path, const std::string& line)
{
    int fd = ::open(fsPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open the error log " + path);
    size_t written = 0;
    int error = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error)
        throw std::system_error(error, std::generic_category(), "cannot write the error log " + path);
}

}  // namespace

void SetErrorBalloon(ErrorBalloon* newBalloon) { balloon = newBalloon; }

void SetErrorLogFile(const std::string& path) { logFileOverride() = path; }

std::string ErrorLogPathFor(const std::string& programDirectory)
{
    if (isWritableDirectory(programDirectory))
        return programDirectory + kLogFileName;
    return stateDirectory() + kLogFileName;
}

std::string ErrorLogPath()
{
    if (!logFileOverride().empty())
        return logFileOverride();
    return ErrorLogPathFor(ProgramDirectory());
}

std::string ShortErrorContext(const std::string& context)
{
    if (context.size() >= kBalloonContextLength)
        return context.substr(0, kBalloonContextLength) + "...";
    return context;
}

void LogError(const std::string& code, const std::string& message, const std::string& context)
{
    std::string logPath = ErrorLogPath();
    if (balloon) {
        balloon->showErrorBalloon(Msg("Msg.Error2") + " " + code + ": " + message,
                                  ShortErrorContext(context) + "\r\n" + Msg("Msg.LogInFile") + " <" + logPath + ">");
    }
    appendLine(logPath, localDateTime() + ": " + Msg("Msg.Error2") + " " + code + " --- " + message + " ---  " +
                            context + "\r\n");
}

}  // namespace tw
