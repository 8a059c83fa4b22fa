// tools/one-world-seeds run against a stand-in for the network tests'
// program: it counts only the seeds that a process names as played, refuses a
// left-over ONE_WORLD_SEED, writes its reports where it is told without losing
// earlier ones, and a crash still fails the seed it ended while its chunk
// plays on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/test_child.h"
#include "support/test_files.h"

namespace {

// Plays the range of ONE_WORLD_SEEDS as the real program reports it, each
// seed named before and after it is played; STAND_IN_* variables make it go
// wrong in the ways the tool must see through.
const char kStandIn[] = R"SH(#!/bin/sh
range=${ONE_WORLD_SEEDS:?}
from=${range%-*} to=${range#*-}
# A chunk whose process ends before playing anything.
[ "$from" != "${STAND_IN_SILENT_FROM:-}" ] || exit 1
# A program that plays one seed whatever range it is given.
[ -z "${STAND_IN_FIXED:-}" ] || from=$STAND_IN_FIXED to=$STAND_IN_FIXED
status=0
s=$from
while [ "$s" -le "$to" ]; do
  echo "ONE_WORLD_PLAYING $s"
  [ "$s" != "${STAND_IN_CRASH:-}" ] || kill -KILL $$
  if [ "$s" = "${STAND_IN_FAIL:-}" ]; then
    echo "ONE_WORLD_FAILED_SEED $s"
    status=1
  fi
  echo "ONE_WORLD_PLAYED $s"
  s=$((s + 1))
done
[ -z "${STAND_IN_CRASH_AT_END:-}" ] || kill -KILL $$
echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
exit $status
)SH";

struct ToolRun {
    int status = -1;
    std::string output;
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class OneWorldSeedsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test_temp_dir();
        ASSERT_EQ(mkdir((dir_ + "/build").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir_ + "/build/tests").c_str(), 0755), 0);
        const std::string program = dir_ + "/build/tests/netgame_tests";
        test_write_file(program, kStandIn);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }

    // The tool in the test's folder with `-b build -j 2 -t default`, the
    // variables given and none of the caller's own ONE_WORLD_* ones. The
    // shell around it appends the tool's exit status to its output.
    ToolRun run(const std::vector<std::string> &vars, const std::vector<std::string> &args)
    {
        TestChild::Start start;
        start.program = "/bin/sh";
        start.args = {"-c", "\"$@\"; echo \"exit status $?\"", "sh",
                      "env", "-u", "ONE_WORLD_SEED", "-u", "ONE_WORLD_SEEDS", "-u", "ONE_WORLD_TIMINGS"};
        start.args.insert(start.args.end(), vars.begin(), vars.end());
        for (const char *a : {"sh", BRIMHOLT_SOURCE_DIR "/tools/one-world-seeds", "-b", "build", "-j", "2", "-t", "default"})
            start.args.push_back(a);
        start.args.insert(start.args.end(), args.begin(), args.end());
        start.dir = dir_;
        start.output = dir_ + "/tool-output.txt";
        TestChild tool(start);
        ToolRun result;
        EXPECT_TRUE(tool.started());
        EXPECT_TRUE(tool.wait_end(TestChild::Clock::now() + std::chrono::seconds(120))) << "the tool did not end";
        result.output = tool.output();
        const size_t at = result.output.rfind("exit status ");
        if (at != std::string::npos)
            result.status = std::stoi(result.output.substr(at + 12));
        return result;
    }

    bool exists(const std::string &relative) const
    {
        struct stat st;
        return stat((dir_ + "/" + relative).c_str(), &st) == 0;
    }

    std::string dir_;
};

TEST_F(OneWorldSeedsTool, CountsOnlyTheSeedsThatItsProcessesNamePlayed)
{
    struct Case {
        const char *what;
        std::vector<std::string> vars;
        int status;
        std::vector<std::string> lines;   // each in the output
    };
    const Case cases[] = {
        {"an honest program, whatever ONE_WORLD_SEEDS the caller left exported",
         {"ONE_WORLD_SEEDS=500-501"},
         0,
         {"one world: 250 seeds (1-250, timings default) in build: none failed"}},
        {"a program that plays one seed whatever its range",
         {"STAND_IN_FIXED=5"},
         1,
         {"seeds 101-200: the test program passed having played 0 of them",
          "one world: only 1 of 250 seeds played (1-250, timings default) in build: no seed named as failed",
          "not played: 1-4 6-250"}},
        {"a chunk whose process ends before playing a seed",
         {"STAND_IN_SILENT_FROM=101"},
         1,
         {"seeds 101-200: the test program ended before playing a seed",
          "one world: only 150 of 250 seeds played (1-250, timings default) in build: no seed named as failed",
          "not played: 101-200"}},
        {"a crash mid-chunk and a failed seed after it in the same chunk",
         {"STAND_IN_CRASH=7", "STAND_IN_FAIL=12"},
         1,
         {"seed 7: the test program ended while playing it",
          "one world: 250 seeds (1-250, timings default) in build: failed: 7 12"}},
        {"a crash after the last game, every seed finished",
         {"STAND_IN_CRASH_AT_END=1"},
         1,
         {"seeds 101-200: the test program ended after finishing seed 200, naming no seed",
          "one world: 250 seeds (1-250, timings default) in build: no seed named as failed"}},
    };
    for (const Case &c : cases) {
        const ToolRun r = run(c.vars, {"1", "250"});
        EXPECT_EQ(r.status, c.status) << c.what << ":\n" << r.output;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(contains(r.output, line + "\n") || contains(r.output, line + " (see"))
                << c.what << ": no line \"" << line << "\" in:\n" << r.output;
    }
}

TEST_F(OneWorldSeedsTool, RefusesALeftOverOneWorldSeed)
{
    const ToolRun r = run({"ONE_WORLD_SEED=5"}, {"1", "250"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "ONE_WORLD_SEED=5 is set")) << r.output;
    EXPECT_FALSE(exists("build/one-world-seeds")) << "it played:\n" << r.output;
    // An empty one names no seed, and the range plays.
    EXPECT_EQ(run({"ONE_WORLD_SEED="}, {"1", "20"}).status, 0);
}

TEST_F(OneWorldSeedsTool, WritesItsReportsToANewOrEmptyChosenFolderOnly)
{
    ToolRun r = run({"STAND_IN_FAIL=3"}, {"-o", "mine", "1", "20"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "(reports in mine)")) << r.output;
    const std::string report = test_read_file(dir_ + "/mine/chunk-1.txt");
    EXPECT_TRUE(contains(report, "ONE_WORLD_FAILED_SEED 3")) << report;
    EXPECT_FALSE(exists("build/one-world-seeds"));

    // Again into the same folder: refused, its report kept.
    r = run({}, {"-o", "mine", "1", "20"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "mine is not an empty folder")) << r.output;
    EXPECT_EQ(test_read_file(dir_ + "/mine/chunk-1.txt"), report);

    ASSERT_EQ(mkdir((dir_ + "/empty").c_str(), 0755), 0);
    EXPECT_EQ(run({}, {"-o", "empty", "1", "20"}).status, 0);

    // The default folder is the tool's own for the range: a new run replaces
    // its reports, and says so.
    EXPECT_EQ(run({"STAND_IN_FAIL=3"}, {"1", "20"}).status, 1);
    EXPECT_TRUE(exists("build/one-world-seeds/1-20.default/chunk-1.txt"));
    r = run({}, {"1", "20"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "one world: replacing the earlier reports in build/one-world-seeds/1-20.default"))
        << r.output;
    EXPECT_FALSE(exists("build/one-world-seeds/1-20.default/chunk-1.txt"));
}

} // namespace
