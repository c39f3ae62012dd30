// stop_signals.cpp: one handler for the four stop signals (see
// stop_signals.h). Everything the handler touches is a sig_atomic_t or a
// fixed buffer, and it calls only async-signal-safe functions (getpid,
// unlink, signal, raise).
#include "flight/stop_signals.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tavro {

namespace {

constexpr int SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile sig_atomic_t received_signal = 0;  // the last one recorded
volatile sig_atomic_t recording = 0;        // a StopOnSignal stands
bool handled[sizeof SIGNALS / sizeof SIGNALS[0]] = {};  // per signal: the handler is on it

// One registered temporary; `used` is set last and cleared first, with the
// stop signals blocked, so the handler never reads a half-written name.
struct Temporary {
    volatile sig_atomic_t used = 0;
    pid_t owner = 0;  // the process that made it: a forked worker leaves it alone
    char path[PATH_MAX] = {};
};
Temporary temporaries[STOP_TEMPORARIES];

void remove_temporaries() {
    const pid_t self = getpid();
    for (Temporary &t : temporaries)
        if (t.used && t.owner == self) unlink(t.path);
}

void on_stop_signal(int sig) {
    if (recording) {
        received_signal = sig;
        return;
    }
    remove_temporaries();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as this handler returns: the process ends by it
}

// The handler on the four signals. A signal ignored from the start stays
// ignored: for the removal of temporaries alone, any of them (a command
// started in the background ignores SIGINT and SIGQUIT); for a command
// that stops on them, only SIGHUP (nohup), since SIGINT and SIGTERM have
// always stopped its flights, from a script's background too.
void install(bool to_stop) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : SIGNALS) sigaddset(&action.sa_mask, sig);  // one handler at a time
    for (size_t k = 0; k < sizeof SIGNALS / sizeof SIGNALS[0]; k++) {
        const int sig = SIGNALS[k];
        if (handled[k]) continue;
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0) continue;
        const bool ignored = old.sa_handler == SIG_IGN;
        if (ignored && (!to_stop || sig == SIGHUP)) continue;
        if (!ignored && old.sa_handler != SIG_DFL) continue;  // someone else's handler
        if (sigaction(sig, &action, nullptr) == 0) handled[k] = true;
    }
}

// Blocks the stop signals for its lifetime.
class Blocked {
public:
    Blocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : SIGNALS) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

}  // namespace

bool is_stop_signal(int sig) {
    for (int s : SIGNALS)
        if (s == sig) return true;
    return false;
}

StopOnSignal::StopOnSignal() {
    recording = 1;
    install(true);
}

// Once a signal is recorded the command is on its way out by it: later ones
// are recorded too, until end_by_stop_signal.
StopOnSignal::~StopOnSignal() {
    if (received_signal == 0) recording = 0;
}

const volatile sig_atomic_t *StopOnSignal::flag() { return &received_signal; }

void end_by_stop_signal() {
    const int sig = received_signal;
    if (sig == 0) return;
    recording = 0;
    remove_temporaries();
    signal(sig, SIG_DFL);
    raise(sig);
}

HostedStop::HostedStop() {
    static_assert(sizeof SIGNALS / sizeof SIGNALS[0] == sizeof saved_ / sizeof saved_[0], "one saved handler a signal");
    const Blocked blocked;
    for (size_t k = 0; k < sizeof SIGNALS / sizeof SIGNALS[0]; k++) {
        if (handled[k] || sigaction(SIGNALS[k], nullptr, &saved_[k]) != 0) continue;
        if (saved_[k].sa_handler == SIG_DFL || saved_[k].sa_handler == SIG_IGN) continue;
        signal(SIGNALS[k], SIG_DFL);  // for StopOnSignal's install to take
        taken_[k] = true;
    }
}

HostedStop::~HostedStop() {
    const Blocked blocked;
    recording = 0;
    received_signal = 0;
    for (size_t k = 0; k < sizeof SIGNALS / sizeof SIGNALS[0]; k++)
        if (taken_[k]) {
            sigaction(SIGNALS[k], &saved_[k], nullptr);
            handled[k] = false;
        }
}

void register_temporary(const std::string &path) {
    if (path.size() >= PATH_MAX) return;
    const Blocked blocked;
    install(false);
    for (Temporary &t : temporaries)
        if (!t.used) {
            memcpy(t.path, path.c_str(), path.size() + 1);
            t.owner = getpid();
            t.used = 1;
            return;
        }
}

int create_temporary(std::string &name_template) {
    std::vector<char> buf(name_template.begin(), name_template.end());
    buf.push_back('\0');
    const Blocked blocked;
    install(false);
    const int fd = mkstemp(buf.data());
    if (fd < 0) return -1;
    name_template = buf.data();
    register_temporary(name_template);
    return fd;
}

void forget_temporary(const std::string &path) {
    const Blocked blocked;
    const pid_t self = getpid();
    for (Temporary &t : temporaries)
        if (t.used && t.owner == self && path == t.path) {
            t.used = 0;
            return;
        }
}

}  // namespace tavro
