// The layer order of docs/layers.txt, checked on every include of the source
// tree: a folder includes only its own headers and those of lower layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Folders of the tree that hold no layered code.
const char *const kOutsideLayers[] = {"tests", "bench", "tools", "docs", "data", "build"};

// Tells whether a top folder is left out of the check. Hidden folders such as ".git" are left out
// along with the named ones.
bool outside_layers(const std::string &folder)
{
    if (folder.empty() || folder[0] == '.')
        return true;
    // Build trees (build, build-asan, ...) hold generated files, not layers.
    if (folder.compare(0, 5, "build") == 0)
        return true;
    for (const char *name : kOutsideLayers)
        if (folder == name)
            return true;
    return false;
}

// Two folders may include each other only when their units are equal. An equal level alone makes
// them peers, which may not.
struct LayerPlace {
    int level = 0;    // 0 lowest
    std::string unit; // folders of one unit may include each other
};

// Folder -> its place, from the text of the order file.
std::map<std::string, LayerPlace> parse_layers(const std::string &text)
{
    std::map<std::string, LayerPlace> level_of;
    std::istringstream lines(text);
    std::string line;
    int level = 0;
    while (std::getline(lines, line)) {
        // Cuts off a comment. Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string unit;
        bool any = false;
        while (words >> unit) {
            std::istringstream parts(unit);
            std::string folder;
            // Each folder of a joined word keeps the whole word as its unit: "pair+twin" gives
            // both pair and twin the unit "pair+twin" at the same level. A folder written alone is
            // its own unit.
            while (std::getline(parts, folder, '+'))
                if (!folder.empty())
                    level_of[folder] = LayerPlace{level, unit};
            any = true;
        }
        // Only a line that names something takes up a level, so blank and comment lines can be
        // added to the order file without shifting the layers.
        if (any)
            ++level;
    }
    return level_of;
}

bool is_source(const fs::path &p)
{
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".c";
}

// Every include that breaks the order, as "file: includes x (reason)", and
// every folder with code that the order does not name.
std::vector<std::string> layer_violations(const fs::path &root, const std::string &order)
{
    const std::map<std::string, LayerPlace> level_of = parse_layers(order);
    // Captures the first folder of a quoted include: "mid/a.h" gives "mid". Includes in angle
    // brackets, and quoted names without a slash, do not match and are not checked.
    const std::regex include_line(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
    std::vector<std::string> found;
    std::vector<fs::path> folders;
    for (const fs::directory_entry &e : fs::directory_iterator(root))
        if (e.is_directory() && !outside_layers(e.path().filename().string()))
            folders.push_back(e.path());
    // Directory iteration has no set order. Sorting the folders here, and the files below, gives
    // the same list on each run, which a test compares as exact text.
    std::sort(folders.begin(), folders.end());
    for (const fs::path &dir : folders) {
        const std::string folder = dir.filename().string();
        std::vector<fs::path> files;
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && is_source(e.path()))
                files.push_back(e.path());
        // A folder without source files needs no place in the order, as with one that holds only
        // notes.
        if (files.empty())
            continue;
        // A folder missing from the order is reported once and its includes are skipped, since
        // there is no level to compare them with.
        const auto own = level_of.find(folder);
        if (own == level_of.end()) {
            found.push_back(folder + "/ holds code but has no place in the layer order");
            continue;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include_line))
                    continue;
                const std::string target = m[1].str();
                if (target == folder)
                    continue;
                const std::string where = fs::relative(file, root).string() + ": includes " + target + "/";
                const auto other = level_of.find(target);
                // An unlisted target counts only if it is a folder of this tree. Otherwise the
                // include is taken to lead elsewhere, such as to a library's headers, and is
                // passed over.
                if (other == level_of.end()) {
                    if (fs::is_directory(root / target))
                        found.push_back(where + " (not a layer)");
                } else if (other->second.unit == own->second.unit) {
                    // The unit is compared before the level, because folders of one unit share a
                    // level and would otherwise be reported as peers. A target at a lower level
                    // matches no branch and passes.
                    continue;
                } else if (other->second.level == own->second.level) {
                    found.push_back(where + " (same layer)");
                } else if (other->second.level > own->second.level) {
                    found.push_back(where + " (a higher layer)");
                }
            }
        }
    }
    return found;
}

// One line of text for each violation, so that a failing check prints them all and a test can
// compare them at once.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    return text;
}

TEST(LayerOrder, TheSourceTreeKeepsTheWrittenOrder)
{
    const fs::path root = BRIMHOLT_SOURCE_DIR;
    const std::string order = test_read_file((root / "docs/layers.txt").string());
    // A missing file reads as empty text, so this stops the test before at() throws on the first
    // name it cannot find.
    ASSERT_FALSE(order.empty()) << "docs/layers.txt is missing";
    const std::map<std::string, LayerPlace> level_of = parse_layers(order);
    // These checks pin the main order in code as well, so rearranging the order file to make a
    // wrong include pass fails here. at() also fails the test if one of the names is dropped from
    // the file.
    EXPECT_EQ(level_of.at("platform").level, 0);
    EXPECT_LT(level_of.at("base").level, level_of.at("geometry").level);
    EXPECT_LT(level_of.at("geometry").level, level_of.at("physics").level);
    EXPECT_LT(level_of.at("physics").level, level_of.at("render").level);
    EXPECT_LT(level_of.at("render").level, level_of.at("scene").level);
    EXPECT_LT(level_of.at("scene").level, level_of.at("gamedata").level);
    EXPECT_LT(level_of.at("gamedata").level, level_of.at("world").level);
    EXPECT_EQ(level_of.at("world").unit, level_of.at("characters").unit);
    for (const char *above_world : {"netgame", "gamerender"}) {
        EXPECT_LT(level_of.at("world").level, level_of.at(above_world).level) << above_world;
        EXPECT_LT(level_of.at(above_world).level, level_of.at("game").level) << above_world;
    }
    EXPECT_LT(level_of.at("game").level, level_of.at("app").level);
    const std::vector<std::string> violations = layer_violations(root, order);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

// A small tree with one include of every kind.
class LayerCheck : public ::testing::Test {
protected:
    // Builds a tree without violations, which the tests then check as it is or add to. The file
    // under tests/ includes a higher folder on purpose: it must go unnoticed because that folder
    // is outside the layers.
    void SetUp() override
    {
        root = test_temp_dir();
        write("low/low.h", "#pragma once\n");
        write("mid/a.h", "#include \"low/low.h\"\n#include <vector>\n#include \"mid/b.h\"\n");
        write("mid/b.h", "#pragma once\n");
        write("side/s.h", "#pragma once\n");
        write("pair/p.cpp", "#include \"twin/t.h\"\n#include \"mid/a.h\"\n");
        // The included header need not exist, since only the folder's name is looked up. With the
        // include in pair/p.cpp this makes a cycle inside one unit, which is allowed.
        write("twin/t.h", "#include \"pair/p.h\"\n");
        write("top/t.cpp", "#include \"mid/a.h\"\n#include \"low/low.h\"\n");
        write("tests/low/low_test.cpp", "#include \"top/t.h\"\n");
        write("notes/readme.txt", "no code here\n");
    }
    void write(const std::string &path, const std::string &text)
    {
        fs::create_directories((fs::path(root) / path).parent_path());
        test_write_file(root + "/" + path, text);
    }
    std::string root;
    // Parsed, this puts low at 0, mid and side at 1, pair and twin at 2 and top at 3. The comment
    // line takes no level.
    const std::string order = "# lowest first\nlow\nmid side  # peers\npair+twin\ntop\n";
};

TEST_F(LayerCheck, DownwardAndOwnIncludesPass)
{
    EXPECT_TRUE(layer_violations(root, order).empty()) << joined(layer_violations(root, order));
}

TEST_F(LayerCheck, EveryWrongIncludeIsNamed)
{
    // The blanks around '#' check that an indented directive is still seen. Its own-folder include
    // must add nothing to the list.
    write("low/up.cpp", "#include \"low/low.h\"\n  #  include \"top/t.h\"\n");
    write("mid/peer.cpp", "#include \"side/s.h\"\n");
    write("mid/unit.cpp", "#include \"twin/t.h\"\n");
    write("side/tests.cpp", "#include \"tests/low/helper.h\"\n");
    write("stray/x.cpp", "int x;\n");
    const std::vector<std::string> v = layer_violations(root, order);
    // The text follows the sorted folders and files, not the order of the writes above. In the
    // third line mid is at level 1 and twin at 2, hence a higher layer.
    EXPECT_EQ(joined(v), "low/up.cpp: includes top/ (a higher layer)\n"
                         "mid/peer.cpp: includes side/ (same layer)\n"
                         "mid/unit.cpp: includes twin/ (a higher layer)\n"
                         "side/tests.cpp: includes tests/ (not a layer)\n"
                         "stray/ holds code but has no place in the layer order\n");
}

} // namespace
