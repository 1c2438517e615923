#include "Interrupt.h"

#include <ibase.h>

#include <csignal>
#include <initializer_list>

namespace tw::cli {
namespace {

volatile std::sig_atomic_t arrived = 0;

void note(int signal) { arrived = signal; }

// The embedded database engine also hears these signals and would close
// every connection at once, before the interrupted command could commit.
// Refusing its shutdown leaves the ending to the program.
int refuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = note;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, refuseSignalShutdown, fb_shut_confirmation, nullptr);
}

int InterruptSignal() { return arrived; }

}  // namespace tw::cli
