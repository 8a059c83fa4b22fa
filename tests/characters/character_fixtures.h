// Character files written by the tests: a small MD2 body (three feet, a head
// and a point below it) whose frames drift along x, and definition files
// around it; loaded types are freed after every test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/defs.h"
#include "base/log.h"
#include "characters/character_type.h"
#include "script/script.h"
#include "tests/support/test_files.h"
#include "tools/writers/md2_writer.h"

namespace character_test {

// Feet at file z 0 (engine y 0 after grounding), the head 10 above, a point 3
// above the feet under the head; frame k is moved by k along x and every
// frame by -2 along the file's z, so the model stands 2 below its ground.
inline Md2WriterModel body(const std::vector<std::string> &names)
{
    Md2WriterModel m;
    m.vertex_count = 5;
    m.st = {0, 0, 64, 0, 0, 64, 32, 32};
    m.triangles = {0, 1, 3, 0, 1, 3, 1, 2, 3, 1, 2, 3, 2, 0, 3, 2, 0, 3, 0, 2, 1, 0, 2, 1};
    for (size_t k = 0; k < names.size(); k++) {
        Md2WriterFrame f;
        f.name = names[k];
        f.translate[0] = static_cast<float>(k);
        f.translate[2] = -2.0f;
        f.xyz = {0, 0, 0, 4, 0, 0, 0, 4, 0, 2, 2, 10, 2, 2, 3};
        m.frames.push_back(f);
    }
    return m;
}

inline std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The files, the program reader and the message capture of a test; open at
// the start, close at the end.
class CharacterFilesHelper {
public:
    std::string dir;
    std::vector<std::string> messages;

    void open()
    {
        dir = test_temp_dir();
        script_install_program_reader();
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(text);
        }, &messages);
        write_model("hero.md2", body({"stand01", "stand02", "stand03", "run1", "run2"}));
    }
    void close()
    {
        char_free_types();
        log_set_sink(nullptr, nullptr);
        defs_set_program_reader(nullptr);
        script_compile_target = nullptr;
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write_model(const std::string &name, const Md2WriterModel &model)
    {
        test_write_file(path(name), md2_writer::write(model));
    }
    // A definition file named name.txt with the DATA body given and a program
    // whose OPEN sets var1 to 7; returns its path.
    std::string write_definition(const std::string &name, const std::string &data,
                                 const std::string &extra = std::string())
    {
        const std::string text = "DATA\n{\n" + data + "}\n" + extra +
                                 "PROG\n{\nvoid OPEN()\n{\nTHIS.var1 = 7;\n}\nvoid LOOP()\n{\n}\n}\n";
        test_write_file(path(name + ".txt"), crlf(text));
        return path(name + ".txt");
    }
    std::string hero_data(const std::string &more = std::string()) const
    {
        return "SCALE=1000\nVIE=50\nFICHIER_MD2=\"" + path("hero.md2") + "\"\nFICHIER_IMAGE=\"" + path("skin") +
               "\"\n" + more + "ANIM\n{\nSTAND=\"stand\"\nCSTAND=3\nRUN=\"run\"\nCRUN=2\n}\n";
    }
    int type_count() const { return character_type_list.count; }
};

class CharacterFiles : public ::testing::Test, public CharacterFilesHelper {
protected:
    void SetUp() override { open(); }
    void TearDown() override { close(); }
};

}  // namespace character_test
