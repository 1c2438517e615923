/*
 * Sends the tool's text to the terminal. Code-page text is converted to UTF-8 before it is
 * written, and the tool's own messages carry its name. A progress line on stderr is redrawn at
 * most every 100 ms and wiped before failures are printed. A ConsoleBalloon registers itself
 * through SetErrorBalloon for as long as it lives, counts each failure it receives, and clears the
 * progress line it was given before printing.
 */
#include "Console.h"

#include "common/Text.h"
#include "platform/CodePage.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tw::cli {
namespace {

size_t terminalWidth()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

// The first `columns` characters of UTF-8 text, never cutting a character.
std::string firstColumns(const std::string& utf8, size_t columns)
{
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // A byte whose top two bits are 10 continues a character, so only lead bytes are counted.
        // For six Cyrillic letters (12 bytes) and 3 columns, the cut falls at byte 6.
        bool starts = (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
        if (starts && count++ == columns)
            return utf8.substr(0, i);
    }
    return utf8;
}

}  // namespace

bool PrintLine(std::FILE* stream, std::string_view text)
{
    std::string line = CodePage::current().toUtf8(text);
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stream) == line.size();
}

void PrintError(const std::string& utf8) { std::fprintf(stderr, "tracewood-cli: %s\n", utf8.c_str()); }

ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const std::string& text)
{
    if (!enabled_)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return;
    next_ = now + std::chrono::milliseconds(100);
    std::string line = firstColumns(CodePage::current().toUtf8(text), terminalWidth() - 1);
    // \r returns to the start of the line, and \033[K erases whatever a longer earlier text left
    // to the right.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

ConsoleBalloon::ConsoleBalloon(ProgressLine* progress) : progress_(progress) { SetErrorBalloon(this); }

ConsoleBalloon::~ConsoleBalloon() { SetErrorBalloon(nullptr); }

void ConsoleBalloon::showErrorBalloon(const std::string& title, const std::string& text)
{
    ++count_;
    if (progress_)
        progress_->clear();
    PrintLine(stderr, Trim(title));
    // Only breaks written as CRLF become indented continuation lines: "a\r\nb" prints as "  a" and
    // then "  b".
    PrintLine(stderr, "  " + ReplaceAll(text, "\r\n", "\n  "));
}

}  // namespace tw::cli
