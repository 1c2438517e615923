#pragma once
// The error log: every per-file failure while building the history is
// appended as one line to "___errors___.log" and announced by a balloon.
// Codes "001" to "010" name the failing step; callers compose the context
// as a catalogue text, " <", the object concerned and ">".
#include <string>

namespace tw {

// The tray shows the balloon of a logged failure (error icon, 10 seconds);
// tests record it. Without one installed no balloon is shown.
class ErrorBalloon {
public:
    virtual ~ErrorBalloon() = default;
    // Called on the thread that logs (the worker too).
    virtual void showErrorBalloon(const std::string& title, const std::string& text) = 0;
};

// Not owned; nullptr removes it.
void SetErrorBalloon(ErrorBalloon* balloon);

// The log file: "___errors___.log" in the program's directory, or, where
// that directory is not writable (an installed program), in
// $XDG_STATE_HOME/tracewood/ (default ~/.local/state/tracewood/), which is
// then created.
std::string ErrorLogPath();
// The same choice for a given program directory (ending in "/").
std::string ErrorLogPathFor(const std::string& programDirectory);
// Sends the log to another file (tools, tests); empty restores the default.
void SetErrorLogFile(const std::string& path);

// The context as the balloon shows it: 115 characters or more are cut to
// their first 115 followed by "...".
std::string ShortErrorContext(const std::string& context);

// Shows the balloon, then appends the line. The file is UTF-8 (the texts
// are converted from the code page); control characters in the message and
// the context are written escaped ("\n", "\x01"), so that one failure is
// always one line. A log file that cannot be opened or written throws
// std::system_error to the caller.
void LogError(const std::string& code, const std::string& message, const std::string& context);

// The date and time that starts a log line: the user's short date format, a
// space, the long time format without its time zone.
std::string LogTimeStamp();

// The number of failures reported to LogError so far in this process,
// quiet ones included.
long long LoggedErrorCount();

// While one lives, LogError writes nothing and shows nothing: a failure
// that was reported once is retried quietly. Nests.
class QuietErrorLog {
public:
    QuietErrorLog();
    ~QuietErrorLog();
    QuietErrorLog(const QuietErrorLog&) = delete;
    QuietErrorLog& operator=(const QuietErrorLog&) = delete;
};

}  // namespace tw
