// The worker pool under tavro-batch mc and tavro-tune: tasks and messages
// of any size arrive whole and in order, the workers run in processes of
// their own, the parent's other descriptors do not stay open in them, a
// paused worker does nothing until it goes on, and a worker that dies is
// reported with its status.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "flight/workers.h"

using namespace tavro;

namespace {

constexpr int WAIT_MS = 1000;        // ms: one wait of the parent
constexpr int WAITS_MAX = 60;        // waits before a test gives up (a minute)
constexpr size_t BIG = 1 << 20;      // bytes: far more than a pipe holds
constexpr int DIED_STATUS = 3;       // exit status of the worker made to die
constexpr int PAUSED_MS = 300;       // ms: a paused worker is watched this long for an answer it must not give

// Every event until `messages` messages have come, or the waits run out.
std::vector<WorkerEvent> gather(WorkerPool &pool, size_t messages) {
    std::vector<WorkerEvent> all;
    size_t got = 0;
    for (int k = 0; k < WAITS_MAX && got < messages; k++)
        for (WorkerEvent &e : pool.wait(WAIT_MS)) {
            got += e.kind == WorkerEvent::MESSAGE;
            all.push_back(std::move(e));
        }
    return all;
}

// Every byte of the task, changed: the message depends on all of them.
std::string scrambled(const std::string &task) {
    std::string a;
    for (char ch : task) a += static_cast<char>(ch ^ 0x5a);
    return a;
}

// What worker `worker` in process `pid` answers to a task.
std::string answer(int worker, pid_t pid, const std::string &task) {
    return std::to_string(worker) + ":" + std::to_string(pid) + ":" + scrambled(task);
}

TEST(WorkerPool, TasksAndMessagesOfAnySizeArriveWholeAndInOrder) {
    struct Case {
        int workers;
        std::vector<size_t> sizes;  // bytes of each task, dealt round the workers
    };
    const Case cases[] = {
        {1, {0, 1, 7}},
        {2, {BIG, 3, BIG + 1, 0}},
        {3, {5, BIG, 17, 1, BIG / 3, 2}},
    };
    const pid_t me = getpid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workers);
        WorkerPool pool(c.workers, [](int w, const std::string &task, const WorkerSend &send) {
            // Two messages a task: their order must survive.
            EXPECT_TRUE(send(answer(w, getpid(), task)));
            EXPECT_TRUE(send("end of " + std::to_string(task.size())));
        });
        // A round of tasks, one a worker, then their messages: a worker
        // answering a big task holds its next one up until it is read.
        std::map<int, std::vector<std::string>> sent;  // per worker, its tasks in order
        std::map<int, std::vector<std::string>> got;
        for (size_t first = 0; first < c.sizes.size(); first += static_cast<size_t>(c.workers)) {
            size_t dealt = 0;
            for (size_t k = first; k < c.sizes.size() && k < first + static_cast<size_t>(c.workers); k++, dealt++) {
                std::string task(c.sizes[k], '\0');
                for (size_t i = 0; i < task.size(); i++) task[i] = static_cast<char>((i * 31 + k) & 0xff);
                const int w = static_cast<int>(k % static_cast<size_t>(c.workers));
                ASSERT_TRUE(pool.send(w, task));
                sent[w].push_back(task);
            }
            for (WorkerEvent &e : gather(pool, 2 * dealt)) {
                ASSERT_EQ(e.kind, WorkerEvent::MESSAGE);
                got[e.worker].push_back(std::move(e.message));
            }
        }
        for (const auto &[w, tasks] : sent) {
            ASSERT_EQ(got[w].size(), 2 * tasks.size()) << "worker " << w;
            for (size_t k = 0; k < tasks.size(); k++) {
                const std::string &a = got[w][2 * k];
                const std::string prefix = std::to_string(w) + ":";
                ASSERT_EQ(a.compare(0, prefix.size(), prefix), 0);
                const pid_t pid = std::stoi(a.substr(prefix.size()));
                EXPECT_NE(pid, me);  // served in a process of its own
                EXPECT_EQ(a, answer(w, pid, tasks[k]));
                EXPECT_EQ(got[w][2 * k + 1], "end of " + std::to_string(tasks[k].size()));
            }
        }
        pool.finish(false);
        EXPECT_FALSE(pool.open(0));
    }
}

// The set-up runs in the worker, once, before its tasks: what it changes
// is the worker's, not the parent's.
int set_up_by = -1;

TEST(WorkerPool, EachWorkerIsSetUpInItsOwnProcess) {
    WorkerPool pool(
        2, [](int, const std::string &, const WorkerSend &send) { send(std::to_string(set_up_by)); },
        [](int w) { set_up_by = w; });
    ASSERT_TRUE(pool.send(0, ""));
    ASSERT_TRUE(pool.send(1, ""));
    std::map<int, std::string> got;
    for (const WorkerEvent &e : gather(pool, 2)) got[e.worker] = e.message;
    EXPECT_EQ(got[0], "0");
    EXPECT_EQ(got[1], "1");
    EXPECT_EQ(set_up_by, -1);
}

// An output file of the parent's, held open by a worker, would keep its
// reader waiting for an end that never comes.
TEST(WorkerPool, WorkersDoNotHoldTheParentsDescriptors) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    WorkerPool pool(2, [](int, const std::string &, const WorkerSend &send) { send("idle"); }, nullptr, {fds[1]});
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, WAIT_MS), 1);  // a worker holding it open keeps it silent
    char byte;
    EXPECT_EQ(read(fds[0], &byte, 1), 0);  // the end of the pipe: nobody else writes to it
    close(fds[0]);
}

TEST(WorkerPool, AWorkerThatDiesIsReportedWithItsStatus) {
    WorkerPool pool(2, [](int w, const std::string &, const WorkerSend &send) {
        if (w == 1) _exit(DIED_STATUS);
        send("alive");
    });
    ASSERT_TRUE(pool.send(0, "x"));
    ASSERT_TRUE(pool.send(1, "x"));
    bool ended = false, alive = false;
    for (int k = 0; k < WAITS_MAX && !(ended && alive); k++)
        for (const WorkerEvent &e : pool.wait(WAIT_MS)) {
            if (e.kind == WorkerEvent::ENDED) {
                EXPECT_EQ(e.worker, 1);
                ASSERT_TRUE(WIFEXITED(e.status));
                EXPECT_EQ(WEXITSTATUS(e.status), DIED_STATUS);
                EXPECT_FALSE(e.cut);
                ended = true;
            } else {
                EXPECT_EQ(e.worker, 0);
                EXPECT_EQ(e.message, "alive");
                alive = true;
            }
        }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(alive);
    EXPECT_FALSE(pool.open(1));
    EXPECT_TRUE(pool.open(0));
    EXPECT_FALSE(pool.send(1, "x"));  // it takes no more tasks
}

// A paused worker serves nothing until it goes on; one still paused when
// the pool finishes, killed or not, is let go on, so finishing does not
// wait for it for ever.
TEST(WorkerPool, APausedWorkerServesNothingUntilItGoesOn) {
    for (bool kill_first : {false, true}) {
        SCOPED_TRACE(kill_first);
        WorkerPool pool(1, [](int, const std::string &task, const WorkerSend &send) { send(task); });
        ASSERT_TRUE(pool.pause(0));
        ASSERT_TRUE(pool.send(0, "a"));
        EXPECT_TRUE(pool.wait(PAUSED_MS).empty());
        ASSERT_TRUE(pool.resume(0));
        const std::vector<WorkerEvent> got = gather(pool, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, "a");
        ASSERT_TRUE(pool.pause(0));
        pool.finish(kill_first);
        EXPECT_FALSE(pool.open(0));
        EXPECT_FALSE(pool.pause(0));  // reaped: no process to stop
    }
}

// A task for a worker that has died, before the pool has heard of it, is
// refused; the parent is not killed by SIGPIPE, and the worker's end
// comes next, with its status.
TEST(WorkerPool, ATaskForAWorkerJustDeadIsRefused) {
    WorkerPool pool(1, [](int, const std::string &, const WorkerSend &) { _exit(DIED_STATUS); });
    ASSERT_TRUE(pool.send(0, "x"));
    siginfo_t info{};
    ASSERT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);  // dead, not reaped: the pool has not heard
    EXPECT_FALSE(pool.send(0, "y"));
    const std::vector<WorkerEvent> events = pool.wait(WAIT_MS);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WorkerEvent::ENDED);
    ASSERT_TRUE(WIFEXITED(events[0].status));
    EXPECT_EQ(WEXITSTATUS(events[0].status), DIED_STATUS);
}

TEST(WriteAll, FailsWhenNobodyReads) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const auto old = signal(SIGPIPE, SIG_IGN);
    const char data[] = "line";
    EXPECT_FALSE(write_all(fds[1], data, sizeof data));
    signal(SIGPIPE, old);
    close(fds[1]);
}

}  // namespace
