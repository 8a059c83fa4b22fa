// The built program as a player starts it: without its data, without a
// display, without a window or without an OpenGL 3.3 core context it ends at
// once with one clear message and a failure status; a running program ends
// cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// Far longer than any start-up takes; only a program that hangs reaches it.
constexpr auto kHangLimit = std::chrono::seconds(60);

struct Outcome {
    bool ended = false;     // false: still running at the hang limit (then killed)
    bool exited = false;    // ended by returning from main
    int status = -1;        // exit status when it exited
    std::string errors;     // everything it wrote to stderr
};

// A variable of the program's environment; a null value removes it.
struct Variable {
    const char *name;
    const char *value;
};

class Program {
public:
    Program(const std::vector<Variable> &environment, const std::string &dir)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // Closed by a successful exec: until then the child is a copy of this
        // process, whose signal handlers (a game run in this process installed
        // them) a signal sent now would reach instead of the program's.
        int exec_fds[2];
        if (pipe2(exec_fds, O_CLOEXEC) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            close(exec_fds[0]);
            dup2(fds[1], STDERR_FILENO);
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The graphics driver's own allocations are not ours to report.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const Variable &v : environment) {
                if (v.value)
                    setenv(v.name, v.value, 1);
                else
                    unsetenv(v.name);
            }
            execl(BRIMHOLT_PROGRAM, BRIMHOLT_PROGRAM, static_cast<char *>(nullptr));
            const char failed = 1;
            (void)!write(exec_fds[1], &failed, 1);
            _exit(127);
        }
        close(fds[1]);
        close(exec_fds[1]);
        errors_fd_ = fds[0];
        fcntl(errors_fd_, F_SETFL, O_NONBLOCK);
        char failed;
        ssize_t n;
        while ((n = read(exec_fds[0], &failed, 1)) < 0 && errno == EINTR) {
        }
        close(exec_fds[0]);
        if (pid_ > 0 && n != 0) { // the program could not be started
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            pid_ = -1;
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (errors_fd_ >= 0)
            close(errors_fd_);
    }
    bool started() const { return pid_ > 0 && errors_fd_ >= 0; }

    // True once the program has put its handler on SIGTERM (its window system
    // is up), false when it ended or hung before that.
    bool wait_until_it_handles_sigterm()
    {
        return wait_until([this] { return (caught_signals() & (1ull << (SIGTERM - 1))) != 0; });
    }
    void signal(int number) { kill(pid_, number); }

    // True once the program has written `text` to standard error, false when
    // it ended or hung before that.
    bool wait_for_error(const std::string &text)
    {
        return wait_until([this, &text] { return errors_.find(text) != std::string::npos; });
    }

    Outcome wait()
    {
        Outcome o;
        const auto limit = std::chrono::steady_clock::now() + kHangLimit;
        while (!reaped_ && std::chrono::steady_clock::now() < limit) {
            drain();
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                o.ended = true;
                o.exited = WIFEXITED(status);
                o.status = o.exited ? WEXITSTATUS(status) : -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        drain();
        o.errors = errors_;
        return o;
    }

private:
    // Polls `reached` while the program runs: true once it holds, false when
    // the program ended or hung before that.
    bool wait_until(const std::function<bool()> &reached)
    {
        const auto limit = std::chrono::steady_clock::now() + kHangLimit;
        while (std::chrono::steady_clock::now() < limit) {
            drain();
            if (reached())
                return true;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void drain()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(errors_fd_, buffer, sizeof buffer)) > 0)
            errors_.append(buffer, static_cast<size_t>(n));
    }
    unsigned long long caught_signals() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0)
                return std::strtoull(line.c_str() + 7, nullptr, 16);
        return 0;
    }

    pid_t pid_ = -1;
    int errors_fd_ = -1;
    bool reaped_ = false;
    std::string errors_;
};

// A working folder that holds a data tree as far as the start-up check
// looks: the program goes on to its window.
std::string folder_with_data()
{
    const std::string dir = test_temp_dir();
    std::filesystem::create_directory(dir + "/data");
    test_write_file(dir + "/data/defines.txt", std::string("# no definitions\n"));
    return dir;
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct NoWindowCase {
    const char *video_driver;
    const char *config;   // null: no config.txt
    const char *cause;    // a part of the video system's words
};

class ProgramWithoutWindow : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(ProgramWithoutWindow, EndsWithOneMessageAndAFailureStatus)
{
    const NoWindowCase &c = GetParam();
    const std::string dir = folder_with_data();
    if (c.config)
        test_write_file(dir + "/config.txt", std::string(c.config));
    Program program({{"SDL_VIDEODRIVER", c.video_driver}}, dir);
    ASSERT_TRUE(program.started());
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << "the program hung without a window";
    ASSERT_TRUE(o.exited);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(count_of(o.errors, "app: cannot open the game window"), 1u) << o.errors;
    EXPECT_NE(o.errors.find(c.cause), std::string::npos) << o.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ProgramWithoutWindow,
    ::testing::Values(NoWindowCase{"dummy", nullptr, "OpenGL"},
                      NoWindowCase{"no-such-driver", nullptr, "video start-up failed"},
                      NoWindowCase{"offscreen", "CONFIG\n{\nSCREENX=800\nSCREENY=100000\n}\n", "too large"}));

TEST(Program, WithoutOpenGl33CoreSaysSoOnceAndFails)
{
    Program program({{"SDL_VIDEODRIVER", "offscreen"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}}, folder_with_data());
    ASSERT_TRUE(program.started());
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << "the program hung without a device";
    ASSERT_TRUE(o.exited);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(count_of(o.errors, "OpenGL 3.3 core is required: "), 1u) << o.errors;
    // The layer's reason comes once, inside that message, not once per attempt.
    EXPECT_EQ(count_of(o.errors, "no GL 3.3 core context"), 1u) << o.errors;
}

// Started from a folder without the game's data (another folder, or before
// `make play` wrote it): one line naming the folder and how to get the data,
// a failure status, and nothing opened or written there.
TEST(Program, WithoutItsDataSaysWhereItLookedAndCreatesNothing)
{
    const std::string dir = test_temp_dir();
    Program program({{"SDL_VIDEODRIVER", "offscreen"}}, dir);
    ASSERT_TRUE(program.started());
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.errors, "\n"), 1u) << o.errors;
    EXPECT_EQ(o.errors.rfind("app: no game data in \"", 0), 0u) << o.errors;
    EXPECT_NE(o.errors.find(dir), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("make play"), std::string::npos) << o.errors;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the folder is left as it was";
}

// Data that is there but cannot be read is not called missing: one line names
// the file and why (a folder where the file should be stands for any reason,
// the tests running with every permission).
TEST(Program, WithUnreadableDataSaysWhyAndCreatesNothing)
{
    const std::string dir = test_temp_dir();
    ASSERT_EQ(mkdir((dir + "/data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/data/defines.txt").c_str(), 0755), 0);
    Program program({{"SDL_VIDEODRIVER", "offscreen"}}, dir);
    ASSERT_TRUE(program.started());
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended);
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.errors, "\n"), 1u) << o.errors;
    EXPECT_EQ(o.errors.rfind("app: the game data in \"" + dir + "\" cannot be read: data/defines.txt: not a regular "
                             "file\n", 0),
              0u)
        << o.errors;
    EXPECT_EQ(o.errors.find("missing"), std::string::npos) << o.errors;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/data/defines.txt")) << "nothing is written";
}

// No display and no video driver asked for: the video system falls back to a
// headless driver, where the game would run unseen. One line says so.
TEST(Program, WithoutADisplaySaysSoInOneLine)
{
    Program program({{"SDL_VIDEODRIVER", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
                    folder_with_data());
    ASSERT_TRUE(program.started());
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << "the program ran on without a display";
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.errors, "\n"), 1u) << o.errors;
    EXPECT_NE(o.errors.find("app: cannot open the game window of "), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("no display"), std::string::npos) << o.errors;
}

// No sound device: the sound libraries' own reports stay out of the
// terminal, and the game says once that it runs without sound. (ALSA with a
// configuration it cannot read fails on any machine, with a report per try.)
TEST(Program, WithoutASoundDeviceSaysSoOnceAndPlaysOn)
{
    const std::string dir = test_temp_dir();
    ASSERT_TRUE(sample_write_tree(dir));
    Program program({{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "alsa"},
                     {"ALSA_CONFIG_PATH", "/nonexistent/alsa.conf"}},
                    dir);
    ASSERT_TRUE(program.started());
    const std::string said = "sound: no sound device could be opened: the game runs without sound\n";
    ASSERT_TRUE(program.wait_for_error(said)) << "no word about the sound";
    ASSERT_TRUE(program.wait_until_it_handles_sigterm());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.signal(SIGTERM);
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.errors, said);
}

TEST(Program, EndsCleanlyOnSigterm)
{
    Program program({{"SDL_VIDEODRIVER", "offscreen"}}, folder_with_data());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_until_it_handles_sigterm());
    program.signal(SIGTERM);
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << "SIGTERM did not end the program";
    EXPECT_TRUE(o.exited) << "killed by the signal instead of ending its run";
    EXPECT_EQ(o.status, 0) << o.errors;
}

} // namespace
