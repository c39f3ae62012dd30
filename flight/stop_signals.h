// stop_signals.h: the signals that end a companion command, and the
// temporaries that must not outlive it.
//
// SIGHUP, SIGINT, SIGQUIT and SIGTERM end a command (a closing terminal,
// Ctrl-C, Ctrl-\, kill, a batch system's cancel), whichever of them comes:
// - By default, from the first temporary a command registers on: the
//   command's temporaries are removed and the command ends by the signal
//   (status 128 + signal), as it would have without a handler.
// - While a StopOnSignal stands (a flight, a Monte Carlo run): the signal is
//   only recorded; the command stops at its next step, keeps what it has
//   done, removes its temporaries itself and then ends by the signal with
//   end_by_stop_signal().
// A SIGHUP that was ignored when the command started (nohup) stays ignored;
// so do SIGINT and SIGQUIT when ignored (a command started in the
// background) except while a StopOnSignal stands, as a Monte Carlo run and
// a flight have always stopped on them.
#ifndef TAVRO_FLIGHT_STOP_SIGNALS_H
#define TAVRO_FLIGHT_STOP_SIGNALS_H

#include <csignal>
#include <string>

namespace tavro {

// Whether sig is one of the four signals above.
bool is_stop_signal(int sig);

// While one stands, the four signals are recorded rather than acted on.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();  // back to the default: temporaries removed, the command ended
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

    // The last signal recorded, 0 for none; a flight polls it at each step.
    static const volatile sig_atomic_t *flag();
    static int received() { return *flag(); }
};

// For a process that outlives a stopped run and has stop handlers of its
// own (the Python package, whose SIGINT is its KeyboardInterrupt): while
// one stands, a StopOnSignal records the four signals whatever handled
// them before; at its end their handlers are put back as they were and the
// signal recorded is forgotten. Outlives the StopOnSignal it stands for.
class HostedStop {
public:
    HostedStop();
    ~HostedStop();
    HostedStop(const HostedStop &) = delete;
    HostedStop &operator=(const HostedStop &) = delete;

private:
    struct sigaction saved_[4];
    bool taken_[4] = {};  // per signal: its host's handler set aside
};

// After a stopped command has said why it stopped: end the process by the
// signal recorded, its default action restored (status 128 + signal).
// Does nothing when none was recorded.
void end_by_stop_signal();

// A temporary of this process that a stop signal must remove (a file that
// is renamed into place once whole). Registered from its creation until it
// is renamed or removed; at most STOP_TEMPORARIES at once (those beyond are
// left, as before). Forked workers inherit the list but never act on it.
constexpr int STOP_TEMPORARIES = 16;
void register_temporary(const std::string &path);
void forget_temporary(const std::string &path);
// mkstemp(3) of name_template (its last six characters XXXXXX), the file
// registered before a stop signal can end the command; returns the
// descriptor and sets name_template to the name, or -1 with errno.
int create_temporary(std::string &name_template);

}  // namespace tavro

#endif
