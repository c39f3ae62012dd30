// harness: runs one windowed program the way a person would, and measures
// the process. It feeds the set-up answers on standard input, waits for the
// key-press prompt, presses the key (a line) and notes the time, finds the
// window, lets it run, ends it with a held Escape and collects the process's
// resource usage. The frame probe (probe.cpp, preloaded) adds the time of the
// first and last frame and the CPU time of the loop alone.
//
//   tavro_bench_harness [options] -- program [args...]
//     --dir D        run in directory D (data.txt is written there); required
//     --probe LIB    preload LIB (the frame probe)
//     --answers S    write S to the program's standard input first ("\n" is a newline)
//     --key          then wait for the prompt and press the key: one more line
//     --title RE     window title to look for (xdotool search --name RE)
//     --seconds S    how long to let the program run once its window is up
//
// Prints one line of name=value pairs:
//   steps          data lines in D/data.txt (its header left out), or -1
//   frames         frames the probe counted, or -1
//   cpu_s          user + system CPU time of the whole process, s
//   maxrss_kb      peak resident set size, KiB
//   wall_s         fork to exit, s
//   loop_s         first to last frame, s
//   median_gap_ms  median time from one frame to the next (first 1024), ms
//   loop_cpu_us    CPU time of one frame of the loop, start-up and exit left out, us
//   startup_ms     key press to the end of the first frame, ms (with --key)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char *PROMPT = "Press any key";  // the key-press wait's prompt
constexpr double PROMPT_WAIT_S = 20;             // s: longest wait for the prompt
constexpr double EXIT_WAIT_S = 10;               // s: longest wait for an exit after one Escape hold
constexpr int ESCAPE_TRIES = 3;                  // Escape holds before the program is killed
constexpr int POLL_MS = 5;                       // ms: polling period

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

[[noreturn]] void die(const std::string &why) {
    fprintf(stderr, "harness: %s\n", why.c_str());
    exit(1);
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string unescape(const char *s) {
    std::string out;
    for (; *s; s++) {
        if (s[0] == '\\' && s[1] == 'n') {
            out += '\n';
            s++;
        } else {
            out += *s;
        }
    }
    return out;
}

std::string run_capture(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

long long probe_value(const std::string &text, const std::string &name) {
    const std::string key = name + "=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return atoll(text.c_str() + at + key.size());
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir, probe, answers, title = "^Tavro$";
    bool press_key = false;
    double seconds = 3;
    int i = 1;
    for (; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (i + 1 >= argc && a != "--key") die("missing value after " + a);
        if (a == "--dir") dir = argv[++i];
        else if (a == "--probe") probe = argv[++i];
        else if (a == "--answers") answers = unescape(argv[++i]);
        else if (a == "--key") press_key = true;
        else if (a == "--title") title = argv[++i];
        else if (a == "--seconds") seconds = atof(argv[++i]);
        else die("unknown option " + a);
    }
    if (i >= argc || dir.empty()) die("usage: tavro_bench_harness --dir D [options] -- program [args...]");

    const std::string out_path = dir + "/stdout.txt";
    const std::string probe_path = dir + "/probe.txt";
    unlink(probe_path.c_str());
    unlink((dir + "/data.txt").c_str());
    int in_pipe[2];
    if (pipe(in_pipe) != 0) die("pipe failed");
    signal(SIGPIPE, SIG_IGN);

    const long long start_ns = now_ns();
    const pid_t pid = fork();
    if (pid < 0) die("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(in_pipe[0], 0);
        close(in_pipe[0]);
        close(in_pipe[1]);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        close(out);
        if (!probe.empty()) setenv("LD_PRELOAD", probe.c_str(), 1);
        setenv("TAVRO_BENCH_PROBE", probe_path.c_str(), 1);
        execv(argv[i], argv + i);
        _exit(127);
    }
    close(in_pipe[0]);
    if (!answers.empty() && write(in_pipe[1], answers.data(), answers.size()) < 0) die("cannot write the answers");

    long long key_ns = 0;
    if (press_key) {
        // The dialogue is done once the prompt is out: the program then
        // blocks on the key press, so the key press is the start of the
        // start-up.
        const long long give_up = now_ns() + static_cast<long long>(PROMPT_WAIT_S * 1e9);
        while (slurp(out_path).find(PROMPT) == std::string::npos) {
            if (now_ns() > give_up) die("no key-press prompt");
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        }
        key_ns = now_ns();
        if (write(in_pipe[1], "\n", 1) < 0) die("cannot press the key");
    }
    close(in_pipe[1]);

    const std::string wid = run_capture("timeout 20 xdotool search --sync --name '" + title + "' | head -n 1");
    if (wid.empty()) {
        kill(pid, SIGKILL);
        die("no window named " + title);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

    int status = 0;
    rusage ru{};
    bool ended = false;
    for (int tries = 0; tries < ESCAPE_TRIES && !ended; tries++) {
        const std::string hold = "timeout 20 xdotool windowfocus --sync " + wid.substr(0, wid.find('\n')) +
                                 " keydown Escape sleep 0.3 keyup Escape >/dev/null 2>&1";
        if (system(hold.c_str()) != 0) fprintf(stderr, "harness: xdotool failed\n");
        const long long give_up = now_ns() + static_cast<long long>(EXIT_WAIT_S * 1e9);
        while (now_ns() < give_up) {
            const pid_t r = wait4(pid, &status, WNOHANG, &ru);
            if (r == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        }
    }
    const long long end_ns = now_ns();
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        die("the program did not end on Escape");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the program failed, status " + std::to_string(status));

    long steps = -1;
    const std::string log = slurp(dir + "/data.txt");
    if (!log.empty()) {
        steps = -1;  // the header line
        for (char c : log) steps += (c == '\n');
    }
    const std::string p = slurp(probe_path);
    const long long frames = probe_value(p, "frames");
    const long long first = probe_value(p, "first_ns"), last = probe_value(p, "last_ns");
    const long long cpu_first = probe_value(p, "cpu_first_ns"), cpu_mark = probe_value(p, "cpu_mark_ns");
    const long long mark_frames = probe_value(p, "mark_frames");
    const long long median_gap = probe_value(p, "median_gap_ns");

    const double cpu_s = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
    const double loop_s = (frames > 1) ? (last - first) * 1e-9 : -1;
    const double loop_cpu_us = (mark_frames > 0) ? (cpu_mark - cpu_first) * 1e-3 / mark_frames : -1;
    const double startup_ms = (press_key && frames > 0) ? (first - key_ns) * 1e-6 : -1;
    printf("steps=%ld frames=%lld cpu_s=%.4f maxrss_kb=%ld wall_s=%.4f loop_s=%.4f median_gap_ms=%.4f loop_cpu_us=%.3f "
           "startup_ms=%.2f\n",
           steps, frames, cpu_s, ru.ru_maxrss, (end_ns - start_ns) * 1e-9, loop_s, median_gap * 1e-6, loop_cpu_us,
           startup_ms);
    return 0;
}
