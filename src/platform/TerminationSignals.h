#pragma once
// SIGTERM, SIGHUP and SIGINT, the ways a Linux session (or a user at a
// terminal) asks a program to end, delivered as a Qt signal in the event
// loop, where the program can close its window, save and commit as it does
// when the user closes it.
//
// The handler only writes the signal's number into one end of a socket pair;
// a QSocketNotifier on the other end reads it in the event loop. Only one
// object is in force at a time: the newest one takes the signals over, and
// destroying it puts back what was there before it.
#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace tw {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or the handlers could not be set up; the
    // signals then keep their previous behaviour.
    bool active() const { return active_; }

    // Takes the signals back from a library that installed its own handlers
    // over ours (the database client does so when it attaches, and would
    // then shut the connection down by itself on SIGTERM, before the program
    // could commit). Does nothing when no object is in force.
    static void ReclaimHandlers();

signals:
    void terminationRequested(int signal);

private:
    void readPending();

    int readFd_ = -1;
    int writeFd_ = -1;
    int previousWriteFd_ = -1;
    bool active_ = false;
    QSocketNotifier* notifier_ = nullptr;
    std::array<struct sigaction, kSignals.size()> previousActions_{};
};

}  // namespace tw
