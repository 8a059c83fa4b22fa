// Small file helpers shared by the tests: a fresh temporary folder per test and
// whole-file reads and writes, so fixtures are made by the tests themselves.
#pragma once
#include <string>
#include <vector>

// A new empty folder under the system temporary folder, removed with everything
// in it when the test that made it ends (a suite set-up's when the suite ends,
// any other when the program ends).
std::string test_temp_dir();
// A new empty folder for what a program generates once and its tests share,
// removed when the program ends.
std::string test_shared_temp_dir();
// Writes bytes (or text) to path, replacing the file; fails the test on error.
void test_write_file(const std::string &path, const std::string &bytes);
void test_write_file(const std::string &path, const std::vector<unsigned char> &bytes);
// Reads a whole file; empty when it does not exist.
std::string test_read_file(const std::string &path);

// Runs code with the process working folder set to dir, restoring it afterwards.
class TestWorkingDir {
public:
    explicit TestWorkingDir(const std::string &dir);
    ~TestWorkingDir();
    TestWorkingDir(const TestWorkingDir &) = delete;
    TestWorkingDir &operator=(const TestWorkingDir &) = delete;
private:
    std::string saved_;
};
