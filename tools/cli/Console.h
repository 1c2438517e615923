#pragma once
// The terminal side of tracewood-cli: code-page text goes out as UTF-8,
// answers on stdout, messages and progress on stderr.
#include "ingest/ErrorLog.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace tw::cli {

// Writes code-page text and a line feed. False when the stream failed.
bool PrintLine(std::FILE* stream, std::string_view text);

// A message of the tool itself (plain UTF-8), "tracewood-cli: " first.
void PrintError(const std::string& utf8);

// One self-overwriting line on stderr, only when stderr is a terminal, and
// at most ten times a second so that it costs the scan nothing.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const std::string& text);
    // Removes the line before other output goes to stderr.
    void clear();

private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point next_{};
};

// A failure that the window would announce with a balloon is printed on
// stderr; the log line is written all the same. Installed while it lives.
class ConsoleBalloon : public ErrorBalloon {
public:
    explicit ConsoleBalloon(ProgressLine* progress = nullptr);
    ~ConsoleBalloon() override;
    void showErrorBalloon(const std::string& title, const std::string& text) override;

    // Every logged failure, whichever step it struck.
    long long count() const { return count_; }

private:
    ProgressLine* progress_;
    long long count_ = 0;
};

}  // namespace tw::cli
