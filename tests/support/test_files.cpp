#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace {
std::vector<std::string> &temp_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}
void remove_temp_dirs()
{
    for (const std::string &d : temp_dirs()) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}
} // namespace

std::string test_temp_dir()
{
    static std::once_flag once;
    // The list must be built before the exit handler is registered, so that it
    // is destroyed only after the handler has run.
    std::call_once(once, [] {
        temp_dirs();
        std::atexit(remove_temp_dirs);
    });
    std::string pattern = (std::filesystem::temp_directory_path() / "brimholt-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return ".";
    }
    temp_dirs().push_back(buf.data());
    return buf.data();
}

void test_write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void test_write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    test_write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::string test_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TestWorkingDir::TestWorkingDir(const std::string &dir)
{
    saved_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

TestWorkingDir::~TestWorkingDir()
{
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
}
