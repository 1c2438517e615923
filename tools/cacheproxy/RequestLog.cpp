#include "RequestLog.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace tw::proxy {
namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(100);
constexpr size_t kMaxPendingBytes = 4 * 1024 * 1024;

}  // namespace

RequestLog::RequestLog(int fd) : fd_(fd), writer_([this] { run(); }) {}

RequestLog::~RequestLog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    flush();
}

// The writer wakes at once, so a line shows within moments; under load the
// lines that come while it writes go out together in its next write.
void RequestLog::write(const std::string& line)
{
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() + line.size() > kMaxPendingBytes) {
            ++dropped_;
            return;
        }
        pending_ += line;
        pending_ += '\n';
    }
    wake_.notify_one();
}

void RequestLog::flush()
{
    // One writer at a time, so lines keep their order.
    std::lock_guard writing(writing_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text.swap(pending_);
        if (dropped_ > 0)
            text += "tracewood-cacheproxy: " + std::to_string(std::exchange(dropped_, 0)) +
                    " log lines lost (the log was not read fast enough)\n";
    }
    writeOut(text);
}

void RequestLog::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kFlushInterval, [this] { return stopping_ || !pending_.empty() || dropped_ > 0; });
        lock.unlock();
        flush();
        lock.lock();
    }
}

void RequestLog::writeOut(std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

}  // namespace tw::proxy
