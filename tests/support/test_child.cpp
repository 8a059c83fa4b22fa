/*
 * Starts a program with posix_spawn, follows it by its process id, and builds what the spawn
 * needs: an argument list, an environment and a port number. The constructor gathers all of that
 * and stores the id only on success, so the other methods read an id of -1 as no child. ended()
 * and kill_now() are where the child is reaped; both record this in ended_, and the exit status
 * they leave in status_ is what exited_with_zero() reads.
 */
#include "support/test_child.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/test_files.h"

extern char **environ;

int test_free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    // The zeroed port asks the kernel to choose a free one, which getsockname then reads back.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        socklen_t length = sizeof a;
        if (getsockname(s, reinterpret_cast<sockaddr *>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

namespace {

// The test's environment with the variables given in place of those of the
// same names.
std::vector<std::string> child_environment(const std::vector<std::string> &added)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string &a : added) {
            const size_t eq = a.find('=');
            // The compared length takes in the '=', so an added "HOME=/x" replaces "HOME=/root"
            // but leaves "HOMES=1" alone. Each added entry must therefore contain one.
            replaced = replaced || entry.compare(0, eq + 1, a, 0, eq + 1) == 0;
        }
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged while the result
// is used. The closing null marks the end of the array, as posix_spawn expects.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

} // namespace

TestChild::TestChild(const Start &start) : output_(start.output)
{
    std::vector<std::string> args = {start.program};
    args.insert(args.end(), start.args.begin(), start.args.end());
    std::vector<std::string> env = child_environment(start.env);
    std::vector<char *> argv = pointers(args), envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!start.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, start.output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added, so stdout is already the file when stderr
        // is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!start.dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, start.program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

TestChild::~TestChild() { kill_now(); }

bool TestChild::ended()
{
    // Once the child is reaped its id may be given to another process, so ended_ stops any further
    // waitpid on it.
    if (pid_ > 0 && !ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
        ended_ = true;
    return ended_;
}

bool TestChild::wait_end(Clock::time_point limit)
{
    // ended() is asked before the clock, so a child that has finished counts as ended even when
    // the limit has already passed.
    while (!ended() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended_)
        return true;
    kill_now();
    return false;
}

void TestChild::kill_now()
{
    // An id of -1 must not reach kill(), which would take it as every process the test may signal.
    if (pid_ <= 0 || ended_)
        return;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
    waitpid(pid_, &status_, 0);
    ended_ = true;
}

void TestChild::send_signal(int signal_number)
{
    if (pid_ > 0 && !ended())
        kill(pid_, signal_number);
}

bool TestChild::exited_with_zero() const { return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

std::string TestChild::output() const { return output_.empty() ? std::string() : test_read_file(output_); }

TestChild::Start test_self_start(const std::string &filter, const std::vector<std::string> &env)
{
    TestChild::Start start;
    // The absolute link names the running executable, so it holds in whatever folder the child is
    // started.
    start.program = "/proc/self/exe";
    start.args = {"--gtest_filter=" + filter};
    start.env = env;
    return start;
}
