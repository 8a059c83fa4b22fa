// The physics log file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "physics/physics_log.h"
#include "support/test_files.h"

namespace {

// The log in a fresh folder.
class PhysicsLog : public testing::Test {
protected:
    // Only the path is set here; each test creates the file itself by opening it with "w".
    void SetUp() override { path = test_temp_dir() + "/" + PHYS_LOG_FILE_NAME; }
    std::string path;
};

// The list hands over the address of its element, hence char **; free matches the strdup that made
// the string.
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
    // The list is global, so the list_clear below is needed: EmptyLogGivesAnEmptyFile fails if
    // lines are left over from another test.
    list_append(&physics_log_lines, strdup("first line"));
    list_append(&physics_log_lines, strdup("second"));
    phys_write_log(fopen(path.c_str(), "w"));
    EXPECT_EQ(test_read_file(path), "first line\nsecond\n");
    list_clear(&physics_log_lines, free_line);
    phys_write_log(nullptr);  // no file: nothing happens
}

}  // namespace
