// The writer's indexed match finder against the plain backward walk: for
// random and real inputs the whole compressed stream must be byte for byte what
// the walk's symbols give through the same block writer, and zlib must inflate
// it back to the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/deflate.h"
#include "base/file_reader.h"
#include "support/zlib_oracle.h"
#include "tests/base/deflate_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Lcg {
    uint32_t state;
    int next()
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    }
};

// The stream the walk's symbols give: blocks of 2048 symbols, fixed codes for
// the PNG writer and for blocks of literals only, dynamic codes otherwise.
Bytes reference_stream(const Bytes &d, bool png)
{
    std::vector<PackSymbol> symbols = reference_symbols(d, png ? 1024 : 16384);
    Bytes out(2 * d.size() + (symbols.size() / 2048 + 1) * 600 + 64, 0);
    size_t bit = 0;
    if (symbols.empty())
        bit = pack_write_dynamic_blocks(nullptr, 0, out.data(), 0, true, 1);
    for (size_t start = 0; start < symbols.size(); start += 2048) {
        size_t len = std::min<size_t>(2048, symbols.size() - start);
        int type = 1;
        for (size_t i = start; i < start + len && !png; i++)
            if (symbols[i].length) type = 2;
        bit = pack_write_dynamic_blocks(symbols.data() + start, len, out.data(), bit,
                                        start + len == symbols.size(), type);
    }
    out.resize(png ? (bit + 7) / 8 : bit / 8 + 1);
    return out;
}

Bytes random_input(Lcg &r, int shape, size_t n)
{
    static const char *words[] = {"OBJECT ", "VIE ", "100\r\n", "ennemi ", "data/3d/", "{\r\n", "}\r\n", " = "};
    Bytes b;
    while (b.size() < n) {
        switch (shape) {
        case 0:  // incompressible
            b.push_back((uint8_t)r.next());
            break;
        case 1: {  // keyword text
            const char *w = words[r.next() % 8];
            b.insert(b.end(), w, w + strlen(w));
            break;
        }
        case 2:  // runs of random length, some longer than a match
            b.insert(b.end(), (size_t)(1 + r.next() % 400), (uint8_t)(r.next() % 3));
            break;
        case 3: {  // records with a slowly changing field, like vertex arrays
            uint32_t rec[4] = {(uint32_t)b.size() / 16, 0x3F800000u, (uint32_t)(r.next() % 5), 0};
            b.insert(b.end(), (const uint8_t *)rec, (const uint8_t *)rec + sizeof rec);
            break;
        }
        default: {  // earlier pieces repeated near and far, with noise
            if (b.size() > 64 && r.next() % 3) {
                size_t from = (size_t)r.next() * 7 % (b.size() - 32);
                size_t len = 3 + r.next() % 29;
                for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
            } else {
                b.push_back((uint8_t)('a' + r.next() % 4));
            }
        }
        }
    }
    b.resize(n);
    return b;
}

void expect_same_stream(const Bytes &in, const std::string &name)
{
    for (bool png : {false, true}) {
        size_t len = 0;
        uint8_t *packed = png ? pack_deflate_png(in.data(), in.size(), &len) : pack_deflate(in.data(), in.size(), &len);
        ASSERT_NE(packed, nullptr);
        Bytes got(packed, packed + len);
        free(packed);
        EXPECT_EQ(got, reference_stream(in, png)) << name << (png ? " (png)" : "");
        Bytes back;
        EXPECT_TRUE(zlib_raw_inflate(got.data(), got.size(), in.size() + 1, &back)) << name;
        EXPECT_EQ(back, in) << name << (png ? " (png)" : "");
    }
}

}  // namespace

TEST(DeflateMatchIndex, RandomInputsGiveTheWalksStream)
{
    Lcg r{7};
    for (int round = 0; round < 43; round++) {
        int shape = round % 5;
        // The last rounds run past several windows, so the chain rings wrap.
        size_t n = (size_t)(r.next() % 20000) + (round >= 40 ? 40000 : 0);
        Bytes in = random_input(r, shape, n);
        expect_same_stream(in, "round " + std::to_string(round) + " shape " + std::to_string(shape));
    }
}

TEST(DeflateMatchIndex, RealFilesGiveTheWalksStream)
{
    // The test program itself and system texts that a Debian machine carries;
    // 60 KB of each, past the window, so far matches are exercised too.
    const std::string files[] = {"/proc/self/exe", "/usr/share/common-licenses/GPL-3", "/etc/services"};
    int read = 0;
    for (const std::string &path : files) {
        Bytes in;
        if (!file_read_all(path.c_str(), &in))
            continue;
        read++;
        if (in.size() > 60000)
            in.resize(60000);
        expect_same_stream(in, path);
    }
    EXPECT_GE(read, 1);
}

TEST(DeflateMatchIndex, ManyInputsInOneThreadKeepFindingTheWalksMatches)
{
    // Chain entries carry a base that grows with every input, so that heads
    // left by earlier inputs read as empty; after enough inputs the base
    // starts again and the heads are cleared. Inputs before and after that
    // point must still give the walk's symbols.
    Lcg r{11};
    const Bytes text = random_input(r, 1, 30000);
    const Bytes tiny = {1, 2, 3, 1, 2, 3, 1, 2};
    std::vector<PackSymbol> symbols(text.size());
    for (int call = 0; call < 140000; call++) {
        pack_collect_symbols(tiny.data(), tiny.size(), call % 2 ? 1024 : 16384, symbols.data());
        if (call != 0 && call != 70000 && call != 139999) continue;
        for (int window : {1024, 16384}) {
            symbols.resize(text.size());
            symbols.resize(pack_collect_symbols(text.data(), text.size(), window, symbols.data()));
            std::vector<PackSymbol> want = reference_symbols(text, (size_t)window);
            ASSERT_EQ(symbols.size(), want.size()) << "call " << call;
            for (size_t i = 0; i < want.size(); i++) {
                ASSERT_EQ(symbols[i].length, want[i].length) << "call " << call << " symbol " << i;
                ASSERT_EQ(symbols[i].value, want[i].value) << "call " << call << " symbol " << i;
            }
        }
    }
}
