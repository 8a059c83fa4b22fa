// The physics log file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <filesystem>

#include "physics/physics_log.h"
#include "support/test_files.h"

namespace {

// A fresh folder for the log, removed with the fixture.
class PhysicsLog : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brimholt-physlog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/" + PHYS_LOG_FILE_NAME;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir, path;
};

void free_line(char **line) { free(*line); }

TEST_F(PhysicsLog, EmptyLogGivesAnEmptyFile) {
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    phys_write_log(file);  // closes the file
    FILE *check = fopen(path.c_str(), "rb");
    ASSERT_NE(check, nullptr);
    fclose(check);
    EXPECT_EQ(test_read_file(path), "");
}

TEST_F(PhysicsLog, LinesAreWrittenInOrderWithNewlines) {
    list_append(&physics_log_lines, strdup("first line"));
    list_append(&physics_log_lines, strdup("second"));
    phys_write_log(fopen(path.c_str(), "w"));
    EXPECT_EQ(test_read_file(path), "first line\nsecond\n");
    list_clear(&physics_log_lines, free_line);
    phys_write_log(nullptr);  // no file: nothing happens
}

}  // namespace
