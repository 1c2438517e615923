/*
 * Records per-file failures. LogError counts every call and returns early while a QuietErrorLog
 * lives on the calling thread. Otherwise it escapes control characters, shows the installed
 * balloon and appends one UTF-8 line to the log file. The path is the SetErrorLogFile override,
 * else the program directory when writable, else a per-user state directory. The balloon pointer
 * and the count are atomics shared across threads, and a mutex keeps appends whole.
 */
#include "ingest/ErrorLog.h"

#include "lang/MessageCatalogue.h"
#include "platform/CodePage.h"
#include "platform/ProgramDirectory.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tw {
namespace {

constexpr const char* kLogFileName = "___errors___.log";
constexpr size_t kBalloonContextLength = 115;

// The worker logs beside the window: the count is shared, silence is asked
// for by one thread's work only, and lines are written whole, one at a time.
std::atomic<ErrorBalloon*> balloon = nullptr;
// Per thread, so a QuietErrorLog on the worker does not silence failures logged by the window
// thread.
thread_local int quietDepth = 0;
std::atomic<long long> loggedCount = 0;
std::mutex writeMutex;

std::string& logFileOverride()
{
    static std::string path;
    return path;
}

bool isWritableDirectory(const std::string& directory)
{
    // Creating a file in a directory needs both write and search permission on it.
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
    // A failure here is ignored on purpose: the open in appendLine then throws with the path.
    std::filesystem::create_directories(directory, ec);
    // Ends in "/" so callers can append kLogFileName directly.
    return fromFsPath(directory) + "/";
}

// A time format without its time-zone fields ("t" outside quotes).
QString withoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // A quote toggles quoting and is itself kept, so quoted literals survive. For example,
        // "HH:mm:ss t" becomes "HH:mm:ss " and is then trimmed to "HH:mm:ss".
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            out += c;
    }
    return out.trimmed();
}

// Control characters would split the line or hide what follows.
std::string escapeControls(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so multibyte code-page text survives until the UTF-8
        // conversion.
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // For example, byte 0x1B becomes the four characters "\x1B".
            static const char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

void appendLine(const std::string& path, const std::string& line)
{
    // The file is opened for each line, so a changed override takes effect on the next call.
    // O_APPEND places every write at the current end of the file.
    int fd = ::open(fsPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open the error log " + path);
    size_t written = 0;
    int error = 0;
    while (written < line.size()) {
        ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write returning 0 would otherwise loop forever, so it counts as EIO.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The fd is closed even after a write error, but the first error is the one reported.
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
    // With ">=", a context of exactly 115 characters still gets "..." although nothing is cut.
    if (context.size() >= kBalloonContextLength)
        return context.substr(0, kBalloonContextLength) + "...";
    return context;
}

std::string LogTimeStamp()
{
    QLocale locale = QLocale::system();
    QDateTime now = QDateTime::currentDateTime();
    return fromQt(locale.toString(now.date(), QLocale::ShortFormat) + ' ' +
                  locale.toString(now.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat))));
}

long long LoggedErrorCount() { return loggedCount; }

QuietErrorLog::QuietErrorLog() { ++quietDepth; }

QuietErrorLog::~QuietErrorLog() { --quietDepth; }

void LogError(const std::string& code, const std::string& rawMessage, const std::string& rawContext)
{
    // Counted before the quiet check, so LoggedErrorCount includes silenced failures.
    ++loggedCount;
    if (quietDepth > 0)
        return;
    std::string message = escapeControls(rawMessage);
    std::string context = escapeControls(rawContext);
    std::string logPath = ErrorLogPath();
    // The pointer is read once, so a concurrent SetErrorBalloon(nullptr) cannot clear it between
    // the test and the call.
    if (ErrorBalloon* shown = balloon) {
        shown->showErrorBalloon(Msg("Msg.Error2") + " " + code + ": " + message,
                                  ShortErrorContext(context) + "\r\n" + Msg("Msg.LogInFile") + " <" + logPath + ">");
    }
    std::string line = LogTimeStamp() + ": " + Msg("Msg.Error2") + " " + code + " --- " + message + " ---  " +
                       context + "\r\n";
    // Only the file write is serialized; the timestamp and the balloon run outside the lock.
    std::lock_guard lock(writeMutex);
    appendLine(logPath, CodePage::current().toUtf8(line));
}

}  // namespace tw
