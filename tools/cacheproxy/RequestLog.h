#pragma once
// The proxy's log: one line per request, gathered in memory and written out
// by a thread of its own a few times a second, so no request waits for the
// terminal or a log file. A log that cannot be written fast enough loses
// lines (and says how many) rather than memory.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tw::proxy {

class RequestLog {
public:
    explicit RequestLog(int fd);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Adds a line (without its line feed).
    void write(const std::string& line);
    // Writes out everything gathered so far before returning.
    void flush();

private:
    void run();
    void writeOut(std::string& text);

    int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;
    unsigned long long dropped_ = 0;
    bool stopping_ = false;
    std::mutex writing_;
    std::thread writer_;
};

}  // namespace tw::proxy
