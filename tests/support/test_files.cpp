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

// Who made a folder, and so when it goes: a test's folders when the test ends
// (after its fixture is gone), a suite set-up's when the suite ends, any other
// when the program ends. A program that dies in a test leaves that test's
// folders only.
enum TempDirOwner { TEMP_DIR_TEST, TEMP_DIR_SUITE, TEMP_DIR_PROGRAM };

struct TempDir {
    std::string path;
    TempDirOwner owner;
};

std::mutex &temp_dirs_lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<TempDir> &temp_dirs()
{
    static std::vector<TempDir> dirs;
    return dirs;
}

void remove_temp_dirs(TempDirOwner up_to)
{
    std::lock_guard<std::mutex> guard(temp_dirs_lock());
    std::vector<TempDir> &dirs = temp_dirs();
    for (auto it = dirs.begin(); it != dirs.end();) {
        if (it->owner > up_to) {
            ++it;
            continue;
        }
        std::error_code ec;
        std::filesystem::remove_all(it->path, ec);
        it = dirs.erase(it);
    }
}

void remove_all_temp_dirs()
{
    remove_temp_dirs(TEMP_DIR_PROGRAM);
}

class TempDirRemover : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { remove_temp_dirs(TEMP_DIR_TEST); }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { remove_temp_dirs(TEMP_DIR_SUITE); }
    void OnTestProgramEnd(const ::testing::UnitTest &) override { remove_all_temp_dirs(); }
};

TempDirOwner current_owner()
{
    const ::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
    if (unit->current_test_info())
        return TEMP_DIR_TEST;
    if (unit->current_test_suite())
        return TEMP_DIR_SUITE;
    return TEMP_DIR_PROGRAM;
}

// A new folder owned as given.
std::string make_temp_dir(TempDirOwner owner)
{
    static std::once_flag once;
    // The list must be built before the exit handler is registered, so that it
    // is destroyed only after the handler has run. The exit handler covers a
    // program that ends without the test events' end.
    std::call_once(once, [] {
        temp_dirs_lock();
        temp_dirs();
        std::atexit(remove_all_temp_dirs);
        ::testing::UnitTest::GetInstance()->listeners().Append(new TempDirRemover);
    });
    std::string pattern = (std::filesystem::temp_directory_path() / "brimholt-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return ".";
    }
    std::lock_guard<std::mutex> guard(temp_dirs_lock());
    temp_dirs().push_back({buf.data(), owner});
    return buf.data();
}

} // namespace

std::string test_temp_dir()
{
    return make_temp_dir(current_owner());
}

std::string test_shared_temp_dir()
{
    return make_temp_dir(TEMP_DIR_PROGRAM);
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
