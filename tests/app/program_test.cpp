// The built program as a player starts it: without its data, without a
// display, without a window or without an OpenGL 3.3 core context it ends at
// once with one clear message and a failure status; a running program ends
// cleanly on SIGTERM, one in the middle of the graphics driver's start-up as
// soon as the start-up returns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than the program's own start-up or end takes even on a machine
// whose processors are all busy (on 2 processors shared by a dozen busy
// processes its start-up up to the sound device once took over a minute);
// only a program that hangs reaches it.
// The graphics driver's start-up, made with the window, is not counted: on a
// loaded machine it alone can take minutes (the software rasteriser moves its
// thread onto each processor in turn to learn their caches, and each move
// waits for that processor), which says nothing about the program. The
// program marks it on standard error (BRIMHOLT_TEST_MARK_DRIVER_START), and
// each wait counts its limit from its own start or from the end of the
// driver's start-up, whichever is later; inside the start-up, the start-up's
// own limit holds.
constexpr auto kHangLimit = std::chrono::minutes(5);
// Counted from the start-up's beginning: only a driver start-up that never
// returns reaches it.
constexpr auto kDriverStartLimit = std::chrono::minutes(20);

// The lines of the program's marks, which are kept out of its errors.
const char kDriverStartMark[] = "test: driver start-up ";

struct Outcome {
    bool ended = false;     // false: still running at the hang limit (then killed)
    bool exited = false;    // ended by returning from main
    int status = -1;        // exit status when it exited
    bool in_driver_start = false;   // given up inside the driver's start-up
    std::string errors;     // everything it wrote to stderr but the marks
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
            setenv("BRIMHOLT_TEST_MARK_DRIVER_START", "1", 1);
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
        started_at_ = Clock::now();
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

    // True once the program has gone into the graphics driver's start-up
    // (is past it), false when it ended or hung before that.
    bool wait_for_driver_start()
    {
        return wait_until([this] { return driver_begun_; });
    }
    bool wait_past_driver_start()
    {
        return wait_until([this] { return driver_ended_; });
    }

    // True once the program has written `text` to standard error, false when
    // it ended or hung before that.
    bool wait_for_error(const std::string &text)
    {
        return wait_until([this, &text] { return errors_.find(text) != std::string::npos; });
    }

    // Where the program stands, for a failure's message: whether it ended,
    // when its driver's start-up began and ended, what it wrote.
    std::string where() const
    {
        auto seconds = [this](Clock::time_point t) {
            return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - started_at_).count() /
                                  1000.0) + " s";
        };
        std::string text = reaped_ ? "it ended" : "it still ran " + seconds(Clock::now()) + " after its start";
        text += driver_begun_ ? "; the driver's start-up began at " + seconds(driver_begun_at_) : "; no driver start-up";
        if (driver_ended_)
            text += " and ended at " + seconds(driver_ended_at_);
        return text + "; it wrote: \"" + errors_ + line_ + "\"";
    }

    Outcome wait()
    {
        Outcome o;
        const auto since = Clock::now();
        while (!reaped_ && Clock::now() < limit_from(since)) {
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
        o.in_driver_start = in_driver_start();
        o.errors = errors_ + line_;
        return o;
    }

private:
    // Polls `reached` while the program runs: true once it holds, false when
    // the program ended or hung before that.
    bool wait_until(const std::function<bool()> &reached)
    {
        const auto since = Clock::now();
        while (Clock::now() < limit_from(since)) {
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
    bool in_driver_start() const { return driver_begun_ && !driver_ended_; }
    Clock::time_point limit_from(Clock::time_point since) const
    {
        if (in_driver_start())
            return driver_begun_at_ + kDriverStartLimit;
        return (driver_ended_ ? std::max(since, driver_ended_at_) : since) + kHangLimit;
    }
    void drain()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = read(errors_fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t i = 0; i < n; ++i) {
                line_ += buffer[i];
                if (buffer[i] == '\n')
                    take_line();
            }
    }
    void take_line()
    {
        if (line_.rfind(kDriverStartMark, 0) != 0) {
            errors_ += line_;
        } else if (line_.find("begins", sizeof kDriverStartMark - 1) != std::string::npos) {
            driver_begun_ = true;
            driver_begun_at_ = Clock::now();
        } else {
            driver_ended_ = true;
            driver_ended_at_ = Clock::now();
        }
        line_.clear();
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
    Clock::time_point started_at_;
    int errors_fd_ = -1;
    bool reaped_ = false;
    std::string errors_;
    std::string line_;   // the line being read
    bool driver_begun_ = false, driver_ended_ = false;
    Clock::time_point driver_begun_at_, driver_ended_at_;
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
    ASSERT_TRUE(program.wait_for_error(said)) << "no word about the sound: " << program.where();
    ASSERT_TRUE(program.wait_until_it_handles_sigterm()) << program.where();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.signal(SIGTERM);
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << program.where();
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.errors, said);
}

// When SIGTERM comes: as soon as the program handles it (in practice in the
// middle of the graphics driver's start-up, the first thing that takes long),
// inside the driver's start-up, held there until the signal has come, or once
// the program is past the start-up and runs the game.
enum class SignalTime { AsSoonAsItIsHandled, InTheDriverStartUp, PastTheDriverStartUp };

const char *signal_time_name(SignalTime when)
{
    switch (when) {
    case SignalTime::AsSoonAsItIsHandled: return "AsSoonAsItIsHandled";
    case SignalTime::InTheDriverStartUp: return "InTheDriverStartUp";
    case SignalTime::PastTheDriverStartUp: return "PastTheDriverStartUp";
    }
    return "?";
}

void PrintTo(SignalTime when, std::ostream *out)
{
    *out << signal_time_name(when);
}

class ProgramSignalled : public ::testing::TestWithParam<SignalTime> {};

TEST_P(ProgramSignalled, EndsCleanlyOnSigterm)
{
    const SignalTime when = GetParam();
    std::vector<Variable> environment = {{"SDL_VIDEODRIVER", "offscreen"}};
    if (when == SignalTime::InTheDriverStartUp)
        environment.push_back({"BRIMHOLT_TEST_HOLD_DRIVER_START", "1"});
    Program program(environment, folder_with_data());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_until_it_handles_sigterm()) << program.where();
    if (when == SignalTime::InTheDriverStartUp) {
        ASSERT_TRUE(program.wait_for_driver_start()) << program.where();
    } else if (when == SignalTime::PastTheDriverStartUp) {
        ASSERT_TRUE(program.wait_past_driver_start()) << program.where();
    }
    program.signal(SIGTERM);
    const Outcome o = program.wait();
    ASSERT_TRUE(o.ended) << (o.in_driver_start ? "the graphics driver's start-up never returned: "
                                                : "SIGTERM did not end the program: ")
                         << program.where();
    EXPECT_TRUE(o.exited) << "killed by the signal instead of ending its run";
    EXPECT_EQ(o.status, 0) << o.errors;
    // Asked to end before it had a window, the program starts nothing of
    // the game (each step of which says here what it misses).
    if (when == SignalTime::InTheDriverStartUp) {
        EXPECT_EQ(o.errors, "") << "the game started after the signal";
    }
}

INSTANTIATE_TEST_SUITE_P(Times, ProgramSignalled,
                         ::testing::Values(SignalTime::AsSoonAsItIsHandled, SignalTime::InTheDriverStartUp,
                                           SignalTime::PastTheDriverStartUp),
                         [](const ::testing::TestParamInfo<SignalTime> &info) {
                             return std::string(signal_time_name(info.param));
                         });

} // namespace
