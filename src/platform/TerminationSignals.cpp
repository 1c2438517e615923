/*
 * Turns SIGTERM, SIGHUP and SIGINT into the terminationRequested Qt signal through a socket pair.
 * The handler writes the signal number as one byte into the write end whose descriptor is held in
 * a process-wide atomic, and a notifier on the read end emits one Qt signal per byte in the event
 * loop. Each new object swaps its write end into the atomic and installs the handlers, keeping
 * what was there before; its destructor restores the earlier handlers and write end.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace tw {
namespace {

// The write end the handler uses; -1 when no object is in force.
std::atomic<int> handlerWriteFd{-1};
// The handler reads this atomic, which must be lock-free to be usable from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: one write(), errno preserved. A full buffer drops the
// byte; the ones already in it end the program all the same.
void onTerminationSignal(int signal)
{
    int savedErrno = errno;
    int fd = handlerWriteFd.load();
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool installHandler(int signal, struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, previous) == 0;
}

}  // namespace

void TerminationSignals::ReclaimHandlers()
{
    if (handlerWriteFd.load() < 0)
        return;
    for (int signal : kSignals)
        installHandler(signal, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // On failure readFd_ stays -1, active_ stays false and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    previousWriteFd_ = handlerWriteFd.exchange(writeFd_);

    active_ = true;
    for (size_t i = 0; i < kSignals.size(); ++i)
        active_ = installHandler(kSignals[i], &previousActions_[i]) && active_;
}

TerminationSignals::~TerminationSignals()
{
    if (readFd_ < 0)
        return;
    // Handlers and the previous write end are put back before the descriptors are closed.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previousActions_[i], nullptr);
    handlerWriteFd.store(previousWriteFd_);
    delete notifier_;
    ::close(readFd_);
    ::close(writeFd_);
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t n;
    // Drains the non-blocking read end until it is empty, retrying on EINTR; each byte is one
    // signal number.
    while ((n = ::read(readFd_, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i)
            emit terminationRequested(bytes[i]);
    }
}

}  // namespace tw
