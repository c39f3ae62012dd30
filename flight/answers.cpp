// answers.cpp: the dialogue tried on answers in a child process.
#include "flight/answers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include "flight/error.h"
#include "flight/headless.h"

namespace tavro {

namespace {
constexpr int CHILD_FAILED = 3;  // exit status of a child that could not silence its output
}

bool answers_complete(const std::string &answers) {
    fflush(nullptr);  // nothing buffered may be written twice
    const pid_t child = fork();
    if (child < 0) throw Error(std::string("cannot start a process: ") + std::strerror(errno));
    if (child == 0) {
        // The dialogue's prompts go to a string; its end-of-input message
        // to nowhere.
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(CHILD_FAILED);
        load_answers(answers);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw Error(std::string("cannot wait for a process: ") + std::strerror(errno));
    }
    if (WIFSIGNALED(status))
        throw Error(std::string("the dialogue died of signal ") + std::to_string(WTERMSIG(status)));
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_FAILED)
        throw Error("cannot open /dev/null for the dialogue's messages");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tavro
