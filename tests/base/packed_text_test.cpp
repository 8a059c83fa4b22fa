/*
 * Texts are packed in memory into the two compressed forms, written to a temporary directory and
 * opened again as text streams. The first test opens each text in plain, "zzz" and "zzw" form and
 * requires the same bytes and the same lines from all three. The second damages the header or the
 * compressed data and requires a refusal that leaves the stream empty. The compressed data comes
 * from zlib, so the engine's unpacker is checked against an independent packer.
 */
#include "base/packed_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/zlib_oracle.h"

namespace {

std::string zlib_raw(const std::string &in)
{
    std::vector<uint8_t> packed = zlib_raw_deflate(in.data(), in.size());
    return std::string(packed.begin(), packed.end());
}

// Least significant byte first, so 258 becomes 02 01 00 00.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
    return s;
}

// The header is 12 bytes: "zz", the kind, a zero byte and the two sizes. Both sizes are passed in
// instead of measured, so that a test can state sizes that do not fit the data.
std::string packed_file(char kind, uint32_t raw_size, const std::string &data, uint32_t packed_size)
{
    return std::string("zz") + kind + '\0' + le32(raw_size) + le32(packed_size) + data;
}

std::string zzz_file(const std::string &text)
{
    std::string data = zlib_raw(text);
    return packed_file('z', (uint32_t)text.size(), data, (uint32_t)data.size());
}

// "zzw": the text's delta over 2 bytes, split into even and odd byte planes.
std::string zzw_file(const std::string &text)
{
    std::string even, odd;
    for (size_t k = 0; k < text.size(); k++) {
        // The first two bytes have nothing two places before them and are kept as they are; later
        // differences wrap modulo 256. "ABCD" gives 41 42 02 02, stored as 41 02 then 42 02.
        uint8_t d = (uint8_t)text[k] - (k >= 2 ? (uint8_t)text[k - 2] : 0);
        (k % 2 ? odd : even) += (char)d;
    }
    std::string data = zlib_raw(even + odd);
    return packed_file('w', (uint32_t)text.size(), data, (uint32_t)data.size());
}

std::string stream_text(const TextStream &s) { return std::string(s.text, s.text + s.size); }

}  // namespace

TEST(PackedText, ZzzAndZzwReadLikeTheirPlainText)
{
    const std::string dir = test_temp_dir();
    std::string big;
    for (int i = 0; i < 2000; i++) big += "OBJECT caisse" + std::to_string(i % 17) + "\r\nVIE 100\r\n";
    // The short texts are edge cases: "x" leaves the odd plane empty and has no line end, and ""
    // packs to a stream of no bytes.
    const std::string texts[] = {"0123456789", "AB\r\nCD\r\n", big, "x", ""};
    int n = 0;
    for (const std::string &text : texts) {
        const std::string plain = dir + "/plain" + std::to_string(n);
        const std::string zzz = dir + "/zzz" + std::to_string(n);
        const std::string zzw = dir + "/zzw" + std::to_string(n);
        n++;
        test_write_file(plain, text);
        test_write_file(zzz, zzz_file(text));
        test_write_file(zzw, zzw_file(text));
        TextStream p, a, b;
        ASSERT_TRUE(tstream_open(&p, plain.c_str()));
        ASSERT_TRUE(tstream_open(&a, zzz.c_str())) << text.size();
        ASSERT_TRUE(tstream_open(&b, zzw.c_str())) << text.size();
        EXPECT_EQ(a.size, (int32_t)text.size());
        EXPECT_EQ(stream_text(a), text);
        EXPECT_EQ(stream_text(b), text);
        // The byte just past the text must be a newline, which size does not count.
        EXPECT_EQ(a.text[a.size], '\n');
        EXPECT_EQ(b.text[b.size], '\n');
        EXPECT_EQ(a.position, 0);
        // Readers see the same lines whichever form is on disk.
        char lp[600], la[600], lb[600];
        while (!tstream_at_end(&p)) {
            tstream_read_line(&p, lp, sizeof lp);
            tstream_read_line(&a, la, sizeof la);
            tstream_read_line(&b, lb, sizeof lb);
            ASSERT_STREQ(lp, la);
            ASSERT_STREQ(lp, lb);
        }
        EXPECT_TRUE(tstream_at_end(&a));
        EXPECT_EQ(a.line_count, p.line_count);
        tstream_close(&p);
        tstream_close(&a);
        tstream_close(&b);
    }
}

TEST(PackedText, DamagedFilesGiveAnEmptyStream)
{
    const std::string dir = test_temp_dir();
    const std::string text = "LEVEL niveau1\r\nSCENE level1.vem\r\nNEXT niveau2\r\n";
    const std::string good = zzz_file(text);
    const std::string data = zlib_raw(text);
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string corrupt = good;
    // The header ends at byte 11, so byte 12 is the first byte of the compressed data.
    corrupt[12] ^= 0x06;  // the block type bits of the first block
    const Case cases[] = {
        {"header only", good.substr(0, 12)},
        {"truncated data", good.substr(0, good.size() - 5)},
        {"packed size beyond the file", packed_file('z', (uint32_t)text.size(), data, 0x7FFFFFFF)},
        {"raw size beyond what the data can hold", packed_file('z', 0xFFFFFFF0u, data, (uint32_t)data.size())},
        {"raw size larger than the stream", packed_file('z', (uint32_t)text.size() + 1, data, (uint32_t)data.size())},
        {"corrupt stream", corrupt},
        {"zzw raw size beyond the data", packed_file('w', 0x7FFFFFF0u, data, (uint32_t)data.size())},
        {"short header", std::string("zzz\0\1\0", 6)},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = dir + "/bad" + std::to_string(n++);
        test_write_file(path, c.bytes);
        TextStream s;
        // The packed opener is called directly. A refusal must also clear text and size, so these
        // streams are not closed.
        EXPECT_FALSE(tstream_open_packed(&s, path.c_str())) << c.name;
        EXPECT_EQ(s.text, nullptr) << c.name;
        EXPECT_EQ(s.size, 0) << c.name;
    }
    TextStream missing;
    EXPECT_FALSE(tstream_open_packed(&missing, (dir + "/none").c_str()));
}
