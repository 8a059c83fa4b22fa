// A network game of two processes on 127.0.0.1: the test driver (the whole
// program under a key script) runs once as host and once as client, each in
// its own copy of the generated data tree. Both play level 0, each walks its
// hero and sees the other's hero move, both leave the level with Escape, go
// back to the menu, quit and exit with status 0. The game's port is fixed, so
// this test runs alone; every wait is bounded and a process that outlives it
// is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than a run takes, even under the sanitizers on a machine loaded
// several times over (a sanitizer start-up took more than 90 s there); only a
// process that hangs reaches them.
constexpr auto kHostLevelLimit = std::chrono::seconds(200);
constexpr auto kRunLimit = std::chrono::seconds(320);

// One driver process, its output (stdout and stderr) in a file of its folder.
class Driver {
public:
    Driver(const std::string &role, const std::string &dir) : output_(dir + "/driver_output.txt")
    {
        pid_ = fork();
        if (pid_ != 0)
            return;
        const int fd = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The graphics driver's own allocations are not ours to report.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(BRIMHOLT_NETGAME_DRIVER, BRIMHOLT_NETGAME_DRIVER, role.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ~Driver()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    std::string output() const { return test_read_file(output_); }

    // Polls until `line` is in the output or the process has ended; false at
    // the limit.
    bool wait_for(const std::string &line, Clock::time_point limit)
    {
        while (Clock::now() < limit) {
            if (output().find(line) != std::string::npos)
                return true;
            if (poll_end())
                return output().find(line) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // True once the process has ended (within the limit); killed otherwise.
    bool wait_end(Clock::time_point limit)
    {
        while (!poll_end() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended_)
            return true;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
        return false;
    }
    bool exited_with_zero() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

    // A value of the summary line ("summary key=value ..."), -1 when absent.
    double summary(const std::string &key) const
    {
        const std::string text = output();
        const size_t line = text.rfind("summary ");
        if (line == std::string::npos)
            return -1.0;
        const size_t at = text.find(" " + key + "=", line);
        if (at == std::string::npos)
            return -1.0;
        double value = -1.0;
        std::istringstream in(text.substr(at + key.size() + 2));
        in.imbue(std::locale::classic());
        in >> value;
        return value;
    }

private:
    bool poll_end()
    {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }

    std::string output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

void copy_tree(const std::string &from, const std::string &to)
{
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

TEST(NetgameTwoProcess, HostAndClientSeeEachOthersHeroWalkAndQuit)
{
    const std::string root = test_temp_dir();
    ASSERT_TRUE(sample_write_tree(root + "/tree"));
    ASSERT_NE(test_read_file(root + "/tree/config.txt").find("SERVER=\"127.0.0.1\""), std::string::npos);
    for (const char *side : {"/host", "/client"}) {
        copy_tree(root + "/tree", root + side);
        // A small window keeps the software rasteriser quick.
        test_write_file(root + side + "/config.txt",
                        "CONFIG\r\n{\r\nSCREENX=320\r\nSCREENY=240\r\nSERVER=\"127.0.0.1\"\r\n}\r\n");
    }

    const auto start = Clock::now();
    Driver host("host", root + "/host");
    Driver client("client", root + "/client");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(client.started());
    // The host listens once its level has loaded; the client, waiting in its
    // menu until then, joins after that.
    ASSERT_TRUE(host.wait_for("level 0 loaded", start + kHostLevelLimit)) << host.output();
    test_write_file(root + "/client/host_ready", "");
    // The client walks once the host has seen its hero stand in its place.
    ASSERT_TRUE(host.wait_for("the other hero settled", start + kRunLimit)) << host.output();
    test_write_file(root + "/client/walk", "");

    const bool client_ended = client.wait_end(start + kRunLimit);
    const bool host_ended = host.wait_end(start + kRunLimit);
    const std::string both = "host:\n" + host.output() + "\nclient:\n" + client.output();
    ASSERT_TRUE(client_ended) << "the client hung\n" << both;
    ASSERT_TRUE(host_ended) << "the host hung\n" << both;

    for (const Driver *d : {&host, &client}) {
        const char *who = d == &host ? "host" : "client";
        EXPECT_TRUE(d->exited_with_zero()) << who << "\n" << both;
        EXPECT_EQ(d->summary("level0"), 1.0) << who << " reached level 0\n" << both;
        EXPECT_EQ(d->summary("registered"), 1.0) << who << ": the client registered\n" << both;
        EXPECT_GT(d->summary("own_moved"), 1.0) << who << " walked its hero\n" << both;
        EXPECT_GT(d->summary("other_moved"), 1.0) << who << " saw the other hero move\n" << both;
        EXPECT_EQ(d->summary("menu"), 1.0) << who << " went back to the menu\n" << both;
    }
}

} // namespace
