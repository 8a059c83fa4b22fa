// A network-game driver (tests/app/netgame_driver.cpp or the flood driver) run
// as its own process for a test of two: host and client, each in its own copy
// of the generated data tree, headless, its output in a file of its folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_child.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_tree.h"

// The generated data tree under root/tree, copied to root/host and
// root/client, each with a config.txt of a small window (which keeps the
// software rasteriser quick) that names this machine as the host.
inline void netgame_driver_trees(const std::string &root)
{
    ASSERT_TRUE(sample_write_tree(root + "/tree"));
    ASSERT_NE(test_read_file(root + "/tree/config.txt").find("SERVER=\"127.0.0.1\""), std::string::npos);
    for (const char *side : {"/host", "/client"}) {
        std::filesystem::copy(root + "/tree", root + side, std::filesystem::copy_options::recursive);
        test_write_file(root + side + "/config.txt",
                        "CONFIG\r\n{\r\nSCREENX=320\r\nSCREENY=240\r\nSERVER=\"127.0.0.1\"\r\n}\r\n");
    }
}

class NetgameDriverProcess : public TestChild {
public:
    // `program` run as `role` ("host" or "client") in dir, with the variables
    // added.
    NetgameDriverProcess(const char *program, const std::string &role, const std::string &dir,
                         const std::vector<std::string> &env = {})
        : TestChild(start(program, role, dir, env)), dir_(dir)
    {
    }

    // Makes the file that the driver waits for in its folder.
    void touch(const char *file) const { test_write_file(dir_ + "/" + file, ""); }
    bool wait_for_line(const std::string &line, Clock::time_point limit)
    {
        return wait_for([&] { return output().find(line) != std::string::npos; }, limit);
    }
    // A value of the last line that starts with `prefix` ("prefix key=value
    // ..."), -1 when absent.
    double value(const std::string &prefix, const std::string &key) const
    {
        // Whole lines only: the process may be writing the last one.
        std::string text = "\n" + output();
        text.erase(text.rfind('\n') + 1);
        const size_t line = text.rfind("\n" + prefix + " ");
        if (line == std::string::npos)
            return -1.0;
        const std::string last = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
        const size_t at = last.find(" " + key + "=");
        if (at == std::string::npos)
            return -1.0;
        double v = -1.0;
        std::istringstream in(last.substr(at + key.size() + 2));
        in.imbue(std::locale::classic());
        in >> v;
        return v;
    }

private:
    static Start start(const char *program, const std::string &role, const std::string &dir,
                       const std::vector<std::string> &env)
    {
        Start s;
        s.program = program;
        s.args = {role};
        // The graphics driver's own allocations are not ours to report.
        s.env = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
        s.env.insert(s.env.end(), env.begin(), env.end());
        s.dir = dir;
        s.output = dir + "/driver_output.txt";
        return s;
    }

    std::string dir_;
};
