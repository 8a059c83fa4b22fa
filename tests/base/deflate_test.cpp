/*
 * Checks the DEFLATE decoder and writer against zlib, against plain versions of their rules and
 * against pinned output. Generators with fixed seeds build the inputs, so each run sees the same
 * data and the pinned lengths and CRCs can hold. zlib's streams go through pack_inflate, the
 * writer's streams through both zlib and pack_inflate, and hand-built bit streams supply damage
 * and edge cases. The match finder is compared symbol by symbol with reference_symbols, the
 * code-length search with brute_search, and the lengths read back from a block header with
 * exchange_order_lengths. The tests share no changing state and can run in any order.
 */
#include "base/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "support/zlib_oracle.h"
#include "tests/base/deflate_reference.h"
#include "tests/base/fixed_deflate_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The game's own generator (LCG 214013/2531011), so fixtures are reproducible.
struct Lcg {
    // Every generator that leaves this at 1 draws the same sequence, so a shorter text_like result
    // is a prefix of a longer one.
    uint32_t state = 1;
    int next()
    {
        // The product wraps modulo 2^32, which unsigned arithmetic guarantees; a signed state
        // would overflow.
        state = state * 214013u + 2531011u;
        // Gives bits 16 to 30, so 0 to 32767. From state 1 the new state is 2745024, and shifted
        // down by 16 that is 41.
        return (state >> 16) & 0x7FFF;
    }
};

Bytes text_like(size_t n)
{
    static const char *words[] = {"OBJECT ", "VIE ", "100\r\n", "ennemi ", "FICHIER_MD2 ", "data/3d/",
                                  "hero.md2", " = ", "{\r\n", "}\r\n", "LOOP ", "int x;"};
    Lcg r;
    Bytes b;
    while (b.size() < n) {
        // The 12 must equal the number of entries in words. Changing either one changes the text
        // and with it the pinned streams below.
        const char *w = words[r.next() % 12];
        b.insert(b.end(), w, w + strlen(w));
    }
    // The loop ends on a whole word and may overshoot, so the last word is cut to give exactly n
    // bytes.
    b.resize(n);
    return b;
}

// Bytes that hardly repeat: each is the low 8 bits of one draw, and the seed selects the sequence.
Bytes random_bytes(size_t n, int seed)
{
    Lcg r;
    r.state = seed;
    Bytes b(n);
    for (auto &x : b) x = (uint8_t)r.next();
    return b;
}

// Slowly changing floats, like vertex arrays of a scene.
Bytes float_records(size_t count)
{
    Bytes b;
    for (size_t i = 0; i < count; i++) {
        // A record is 12 bytes as the floats lie in memory, so 9000 records make 108000 bytes. The
        // second field repeats every 37 records and the third every 101, which gives matches at
        // some distance.
        float v[3] = {(float)i * 0.25f, 10.0f - (float)(i % 37), (float)((i * 7) % 101)};
        const uint8_t *p = (const uint8_t *)v;
        b.insert(b.end(), p, p + sizeof v);
    }
    return b;
}

// Draws from the first few letters after 'a'. With two letters, three equal bytes turn up very
// often, so the match finder meets long candidate chains.
Bytes small_alphabet(size_t n, int symbols)
{
    Lcg r;
    Bytes b(n);
    for (auto &x : b) x = (uint8_t)('a' + r.next() % symbols);
    return b;
}

struct DataSet {
    const char *name;
    Bytes data;
};

// The order, names and contents are tied to the pins in OutputBytesStayAsWritten. A set added or
// altered here needs its pin there as well.
std::vector<DataSet> data_sets()
{
    std::vector<DataSet> sets;
    sets.push_back({"empty", {}});
    sets.push_back({"one byte", {42}});
    sets.push_back({"three bytes", {1, 2, 3}});
    sets.push_back({"run of 1000", Bytes(1000, 7)});
    sets.push_back({"text", text_like(70000)});
    sets.push_back({"random", random_bytes(20000, 5)});
    sets.push_back({"floats", float_records(9000)});
    sets.push_back({"two letters", small_alphabet(30000, 2)});
    sets.push_back({"five letters", small_alphabet(30000, 5)});
    // Text, noise, floats and zeros in one input of 135000 bytes, so the statistics change from
    // one block to the next and the code lengths with them.
    Bytes mixed = text_like(40000);
    Bytes rnd = random_bytes(30000, 9);
    mixed.insert(mixed.end(), rnd.begin(), rnd.end());
    Bytes fl = float_records(5000);
    mixed.insert(mixed.end(), fl.begin(), fl.end());
    mixed.insert(mixed.end(), 5000, 0);
    sets.push_back({"mixed", mixed});
    return sets;
}

// zlib's raw stream of the data; a zlib failure fails the test.
Bytes zlib_packed(const Bytes &in, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    Bytes out = zlib_raw_deflate(in, level, strategy);
    EXPECT_FALSE(out.empty());
    return out;
}

// The result has as many bytes as the decoder counted, so comparing it with the expected data
// checks the count and the contents together.
Bytes our_inflate(const uint8_t *in, size_t n, size_t limit, bool *ok)
{
    Bytes out(limit);
    size_t got = pack_inflate(in, n, out.data(), limit, ok);
    out.resize(got);
    return out;
}

// Bit 0 is the final-block flag and the type sits in the two bits above it: 0x03 gives 1, fixed
// codes. Type 0 is stored and 2 is dynamic.
int first_block_type(const uint8_t *stream) { return (stream[0] >> 1) & 3; }

// The code-length search done literally: a depth-first walk over every choice,
// keeping the first distribution of the lowest cost.
void brute_search(const uint32_t *freq, int m, int length, int slots, int left, int *counts,
                  int64_t *best, int *best_counts)
{
    // slots is the number of codes still free at this length and left the symbols still without
    // one. Once they all fit, the rest go here. With 4 slots at length 2 and 5 symbols, placing
    // one there leaves 2 * 3 = 6 slots for the other 4, so the result is one code of length 2 and
    // four of length 3.
    if (slots >= left) {
        counts[length] += left;
        int64_t c = pack_code_lengths_cost(freq, m, counts);
        // A negative best means that nothing has been found yet. The strict comparison keeps the
        // first of equally cheap distributions, so the order of the walk decides ties.
        if (*best < 0 || c < *best) {
            *best = c;
            memcpy(best_counts, counts, 16 * sizeof(int));
        }
        // counts is one array shared by the whole recursion, so each choice is taken back before
        // the next is tried.
        counts[length] -= left;
        return;
    }
    // Symbols are left over but 15 bits is the longest code, so this branch yields no
    // distribution.
    if (length >= 15) return;
    if (length <= 6) {
        // At least two slots stay open, so the next length has four or more and the walk can still
        // place the remaining symbols.
        for (int k = 0; k <= slots - 2; k++) {
            counts[length] += k;
            brute_search(freq, m, length + 1, 2 * (slots - k), left - k, counts, best, best_counts);
            counts[length] -= k;
        }
    } else {
        // Beyond length 6 there is one choice instead of a loop: half the slots are used and the
        // other half doubles back to the same number. With 8 slots, 4 codes are placed and 8 slots
        // come up again at the next length.
        int k = slots / 2;
        counts[length] += k;
        brute_search(freq, m, length + 1, 2 * (slots - k), left - k, counts, best, best_counts);
        counts[length] -= k;
    }
}

// The code lengths a dynamic block's header gives the 286 literal/length and
// the 30 distance symbols (zeros past a shortened distance list), read back
// one bit at a time with canonical decoding.
std::vector<int> header_code_lengths(const uint8_t *stream)
{
    // There is no length to check against, so the stream must begin with a complete dynamic block
    // header at bit 0.
    size_t bit = 0;
    auto get = [&](int n) {
        uint32_t v = 0;
        // Header fields are stored lowest bit first, and so are the bits within each byte.
        for (int i = 0; i < n; i++, bit++) v |= ((stream[bit / 8] >> (bit % 8)) & 1u) << i;
        return (int)v;
    };
    get(3);  // BFINAL and BTYPE
    // The three reads must stay in this order, since each get moves the bit position. The
    // additions undo the offsets under which the format stores the counts.
    const int hlit = get(5) + 257, hdist = get(5) + 1, hclen = get(4) + 4;
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int cl[19] = {0};
    // The lengths arrive in the order of the table above, and symbols that the header leaves out
    // keep length 0, meaning no code.
    for (int i = 0; i < hclen; i++) cl[order[i]] = get(3);
    int count[8] = {0};
    // Symbols sorted by code length and then by value, which is the order in which canonical codes
    // are numbered. decode turns a code into an index into this list.
    std::vector<int> by_code;
    for (int len = 1; len <= 7; len++)
        for (int sym = 0; sym < 19; sym++)
            if (cl[sym] == len) {
                count[len]++;
                by_code.push_back(sym);
            }
    auto decode = [&]() {
        // first is the lowest code of the current length and index its place in by_code. With one
        // code of length 1 and two of length 2, the bits 1, 0 miss at length 1 since 1 is not
        // below 1. Then index is 1, first is 2 and code is 2, so the result is by_code[1].
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 7; len++) {
            code |= get(1);
            if (code - first < count[len]) return by_code[(size_t)(index + code - first)];
            index += count[len];
            first = (first + count[len]) << 1;
            code <<= 1;
        }
        return -1;
    };
    std::vector<int> lens;
    while ((int)lens.size() < hlit + hdist) {
        const int sym = decode();
        // An unknown code, or a repeat with nothing before it, gives an empty result, which the
        // caller's check for 316 entries turns into a failure.
        if (sym < 0 || (sym == 16 && lens.empty())) return {};
        if (sym < 16)
            lens.push_back(sym);
        else if (sym == 16)
            lens.insert(lens.end(), (size_t)(3 + get(2)), lens.back());
        else if (sym == 17)
            lens.insert(lens.end(), (size_t)(3 + get(3)), 0);
        else
            lens.insert(lens.end(), (size_t)(11 + get(7)), 0);
    }
    // Counts on the header listing all 286 literal/length symbols; only the distance list may be
    // shorter, and it is padded below to 30 entries.
    std::vector<int> out(lens.begin(), lens.begin() + 286);
    out.insert(out.end(), lens.begin() + hlit, lens.begin() + hlit + hdist);
    out.resize(286 + 30, 0);
    return out;
}

// The code lengths done literally: the exchange procedure over every symbol,
// the code-length search, then the most frequent of the longest codes
// shortened one at a time until the code is complete.
std::vector<int> exchange_order_lengths(const std::vector<uint32_t> &freq)
{
    // Each frequency carries its symbol along, so the lengths can be handed back by symbol once
    // the order has changed.
    std::vector<std::pair<uint32_t, int>> e;
    for (size_t sym = 0; sym < freq.size(); sym++) e.push_back({freq[sym], (int)sym});
    // The order of equal frequencies comes from the swaps and is part of what is tested, so a
    // library sort cannot replace this. Frequencies 1, 1, 2 for symbols 0, 1, 2 swap the first and
    // last entry and end as symbols 2, 1, 0, while a stable sort would give 2, 0, 1.
    for (size_t i = 0; i + 1 < e.size(); i++)
        for (size_t j = i + 1; j < e.size(); j++)
            if (e[i].first < e[j].first) std::swap(e[i], e[j]);
    // Unused symbols have sunk to the end, so the first m entries are exactly those that need a
    // code.
    size_t m = 0;
    while (m < e.size() && e[m].first > 0) m++;
    std::vector<int> lengths(freq.size(), 0);
    // One or two used symbols get one bit each without a search, whose shortest code is 2 bits.
    // With none in use, all lengths stay 0.
    if (m <= 2) {
        for (size_t i = 0; i < m; i++) lengths[(size_t)e[i].second] = 1;
        return lengths;
    }
    std::vector<uint32_t> sorted;
    for (size_t i = 0; i < m; i++) sorted.push_back(e[i].first);
    int counts[16];
    pack_enumerate_code_lengths(sorted.data(), (int)m, 15, counts);
    std::vector<int> by_rank;
    // Hands out the lengths from short to long, so rank 0, the most frequent symbol, gets the
    // shortest code.
    for (int len = 2; len <= 15; len++) by_rank.insert(by_rank.end(), (size_t)counts[len], len);
    // Code space still unused, counted in codes of 15 bits: a code of length len takes 1 << (15 -
    // len) of the 32768.
    int slack = 1 << 15;
    for (int len : by_rank) slack -= 1 << (15 - len);
    while (slack > 0) {
        const int longest = *std::max_element(by_rank.begin(), by_rank.end());
        // Ranks run from frequent to rare, so the first entry with the longest length is the most
        // frequent of them. Lengths 2, 2, 3, 3, 3 leave a slack of 4096; shortening the first 3 to
        // 2 takes exactly that, and 2, 2, 2, 3, 3 is complete.
        auto first = std::find(by_rank.begin(), by_rank.end(), longest);
        (*first)--;
        // Going one bit shorter doubles a code's share, so the extra cost equals its old share.
        // The slack is a multiple of the smallest share in use, so it reaches 0 without going
        // below.
        slack -= 1 << (15 - longest);
    }
    for (size_t i = 0; i < m; i++) lengths[(size_t)e[i].second] = by_rank[i];
    return lengths;
}

}  // namespace

TEST(Deflate, MatchFinderEqualsTheLiteralBackwardWalk)
{
    Bytes zero_runs = float_records(600);
    Bytes mixed = text_like(3000);
    Bytes rnd = random_bytes(1500, 4);
    mixed.insert(mixed.end(), rnd.begin(), rnd.end());
    mixed.insert(mixed.end(), 700, 0);
    // Repeats the first 1200 bytes of the text 5200 bytes later: too far for the window of 1024
    // but inside 16384, so the two windows give different matches.
    Bytes tail = text_like(1200);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    const Bytes inputs[] = {text_like(6000), small_alphabet(5000, 2), small_alphabet(5000, 4), zero_runs, mixed,
                            Bytes(600, 9)};
    for (const Bytes &in : inputs) {
        for (int window : {1024, 16384}) {
            // A symbol stands for at least one byte, so there can be no more symbols than input
            // bytes.
            std::vector<PackSymbol> got(in.size());
            got.resize(pack_collect_symbols(in.data(), in.size(), window, got.data()));
            std::vector<PackSymbol> want = reference_symbols(in, (size_t)window);
            ASSERT_EQ(got.size(), want.size()) << "window " << window << " size " << in.size();
            for (size_t i = 0; i < want.size(); i++) {
                ASSERT_EQ(got[i].length, want[i].length) << "symbol " << i;
                ASSERT_EQ(got[i].value, want[i].value) << "symbol " << i;
            }
        }
    }
}

TEST(Inflate, DecodesZlibStreamsAtEveryLevelAndStrategy)
{
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const DataSet &set : data_sets()) {
        for (int level = 0; level <= 9; level++) {
            for (int strategy : strategies) {
                // Each strategy is tried at level 6 and the other levels use the default one,
                // which makes 14 streams for each data set.
                if (level != 6 && strategy != Z_DEFAULT_STRATEGY) continue;
                Bytes packed = zlib_packed(set.data, level, strategy);
                bool ok = false;
                // The limit is the exact size of the data, so the decoder has to finish without
                // any spare room, down to a limit of 0 for the empty set.
                Bytes out = our_inflate(packed.data(), packed.size(), set.data.size(), &ok);
                EXPECT_TRUE(ok) << set.name << " level " << level << " strategy " << strategy;
                EXPECT_EQ(out, set.data) << set.name << " level " << level << " strategy " << strategy;
            }
        }
    }
}

TEST(Inflate, StopsAtTheLimitAndReportsIt)
{
    Bytes data = text_like(50000);
    for (int level : {0, 1, 9}) {
        Bytes packed = zlib_packed(data, level);
        // Reaching the limit counts as success, even at 0. The values stop the output before the
        // first byte, early on, at 32 KiB and one byte before the end.
        for (size_t limit : {(size_t)0, (size_t)1, (size_t)300, (size_t)32768, (size_t)49999}) {
            bool ok = false;
            Bytes out = our_inflate(packed.data(), packed.size(), limit, &ok);
            EXPECT_TRUE(ok);
            ASSERT_EQ(out.size(), limit);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "limit " << limit;
        }
    }
}

TEST(Inflate, DamagedStreamsFailCleanlyKeepingWhatWasDecoded)
{
    Bytes data = text_like(20000);
    // Three streams of the same text, so that cuts fall into Huffman-coded data as well as into
    // stored blocks.
    Bytes dyn = zlib_packed(data, 9);
    Bytes stored = zlib_packed(data, 0);
    Bytes fixed = zlib_packed(data, 6, Z_FIXED);
    // Every truncation of each stream: never a success with the wrong length,
    // and the decoded bytes are a prefix of the original.
    for (const Bytes *s : {&dyn, &stored, &fixed}) {
        // Tries each cut up to 64 bytes, where the first block header lies, then 161, 258 and so
        // on in steps of 97 to keep the test short.
        for (size_t cut = 0; cut < s->size(); cut += (cut < 64 ? 1 : 97)) {
            bool ok = true;
            Bytes out = our_inflate(s->data(), cut, data.size(), &ok);
            // A cut near the end may still deliver all the data, so success is accepted then, and
            // only then.
            EXPECT_FALSE(ok && out.size() != data.size()) << "cut " << cut;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "cut " << cut;
        }
    }

    struct Case {
        const char *name;
        Bytes stream;
    };
    Bytes bad_nlen = stored;
    bad_nlen[3] ^= 0x01;  // first stored block: 1 header byte, LEN, NLEN
    // The empty streams are filled in further down by index, so the order of this list must not
    // change. The first stream, 0x07, sets the final flag and block type 3.
    std::vector<Case> cases = {
        {"reserved block type", {0x07, 0x00}},
        {"stored NLEN mismatch", bad_nlen},
        {"distance before the start", {}},
        {"over-subscribed code", {}},
        {"repeat with no previous length", {}},
        {"too many length codes", {}},
    };
    // Fixed block: literal 'a' then length 3 at distance 2 (only 1 byte exists).
    {
        Bytes s(8, 0);
        // Collects the whole stream from the lowest bit up. The fields below add up to 30 bits,
        // which fit easily.
        uint64_t acc = 0;
        int bits = 0;
        auto put = [&](uint32_t v, int n) {
            acc |= (uint64_t)v << bits;
            bits += n;
        };
        // Huffman codes are sent highest bit first, unlike the other fields, so the code goes out
        // one bit at a time from the top.
        auto put_rev = [&](uint32_t code, int n) {
            for (int i = n - 1; i >= 0; i--) put((code >> i) & 1, 1);
        };
        put(1, 1);
        put(1, 2);
        // Fixed codes for literals below 144 are 8 bits long and start at 0x30, so 'a' becomes
        // 0x30 + 0x61 = 0x91.
        put_rev(0x30 + 'a', 8);  // literal 'a'
        put_rev(1, 7);           // length symbol 257 (length 3)
        put_rev(1, 5);           // distance code 1 (distance 2)
        put_rev(0, 7);           // end of block
        for (int i = 0; i < 8; i++) s[i] = (uint8_t)(acc >> (8 * i));
        cases[2].stream = s;
    }
    // Dynamic headers: BFINAL 1, BTYPE 2, then HLIT/HDIST/HCLEN.
    auto header = [](uint32_t hlit, uint32_t hdist, uint32_t hclen, const std::vector<int> &cl) {
        // What follows the header stays zero, so a decoder that reads on meets zero bits and not
        // the end of the input.
        Bytes s(64, 0);
        int bits = 0;
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; i++, bits++) s[bits / 8] |= (uint8_t)(((v >> i) & 1) << (bits % 8));
        };
        put(1, 1);
        put(2, 2);
        put(hlit, 5);
        put(hdist, 5);
        put(hclen, 4);
        for (int v : cl) put((uint32_t)v, 3);
        return s;
    };
    // Only two codes of length 1 can exist, so nineteen ask for far more code space than there is.
    cases[3].stream = header(29, 29, 15, std::vector<int>(19, 1));        // 19 codes of length 1
    // HCLEN 0 means four lengths, sent for symbols 16, 17, 18 and 0. Only 16 gets a code, the
    // single bit 0, so the zero bits that follow ask for a repeat of a length that does not exist.
    cases[4].stream = header(29, 29, 0, {1, 0, 0, 0});                   // code 16 first
    // 30 + 257 = 287, one more than the 286 literal/length symbols that the format allows.
    cases[5].stream = header(30, 29, 0, {1, 1, 0, 0});                   // HLIT 287
    for (const Case &c : cases) {
        // Starts as true, so the decoder must clear it itself for the case to pass.
        bool ok = true;
        Bytes out(1000);
        size_t n = pack_inflate(c.stream.data(), c.stream.size(), out.data(), out.size(), &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_LE(n, out.size());
    }
    bool ok = true;
    Bytes out(1000);
    // The literal before the bad match is kept and counted, although the stream as a whole fails.
    EXPECT_EQ(pack_inflate(cases[2].stream.data(), cases[2].stream.size(), out.data(), 1000, &ok), 1u);
    EXPECT_EQ(out[0], 'a');
}

TEST(Inflate, NothingIsLeftPastTheCountAfterALongMatch)
{
    // A match at distance 8 or more is copied 8 bytes at a time; when the
    // stream then ends or fails, the bytes the last copy wrote past the match
    // must not stay behind.
    for (bool damaged : {true, false}) {
        for (int length = 9; length <= 16; length++) {
            SCOPED_TRACE(testing::Message() << (damaged ? "damaged" : "final block") << ", length " << length);
            FixedDeflateWriter w;
            w.block(true);
            Bytes expected;
            // The bytes run from 17 to 204 and none is zero, so any that stay behind stand out in
            // the cleared buffer.
            for (int i = 1; i <= 12; i++) expected.push_back((uint8_t)(i * 17));
            w.literals(expected);
            // In steps of 8, a match of 9 bytes is written as 16 and leaves 7 too many, while one
            // of 16 comes out even. The lengths from 9 to 16 cover each possible remainder.
            w.match(length, 9);
            for (int i = 0; i < length; i++) expected.push_back(expected[expected.size() - 9]);
            if (damaged)
                w.meaningless_code();
            else
                w.end_of_block();
            Bytes stream = w.finish();
            Bytes out(1000, 0);
            // Starts as the opposite of the expected result, so a flag that the decoder leaves
            // alone fails the check.
            bool ok = damaged;
            size_t n = pack_inflate(stream.data(), stream.size(), out.data(), out.size(), &ok);
            EXPECT_EQ(ok, !damaged);
            ASSERT_EQ(n, expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + (long)n, out.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

// A match whose distance is shorter than its length repeats the distance's
// bytes. Each stream is inflated into a large buffer (the fast loop) and into
// one that ends with the stream (the careful path near the end), and cut
// inside its last match by a smaller limit.
TEST(Inflate, ShortDistancesRepeatTheirBytesEverywhereInTheOutput)
{
    for (int distance : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64}) {
        for (int length : {3, 15, 16, 17, 40, 100, 258}) {
            SCOPED_TRACE(testing::Message() << "distance " << distance << ", length " << length);
            FixedDeflateWriter w;
            w.block(true);
            Bytes expected;
            // Multiplying by the odd 37 keeps these values, 69 at most, all different, so a copy
            // from a wrong distance shows up.
            for (int i = 0; i < distance + 5; i++) expected.push_back((uint8_t)(i * 37 + 11));
            w.literals(expected);
            for (int m = 0; m < 2; m++) {  // two matches in a row: the second starts inside the first's run
                w.match(length, distance);
                // Appends byte by byte, reading bytes just added when the distance is shorter than
                // the length. That is the repetition the decoder has to reproduce.
                for (int i = 0; i < length; i++) expected.push_back(expected[expected.size() - (size_t)distance]);
            }
            w.end_of_block();
            const Bytes stream = w.finish();
            // The last limit falls inside the second match: for length 258 it is 130 bytes short
            // of the end, for length 3 it is 2 bytes short.
            for (size_t limit : {expected.size() + 4096, expected.size(), expected.size() - (size_t)length / 2 - 1}) {
                Bytes out(limit, 0xEE);
                bool ok = false;
                const size_t n = pack_inflate(stream.data(), stream.size(), out.data(), out.size(), &ok);
                EXPECT_TRUE(ok) << "limit " << limit;
                const size_t want = std::min(limit, expected.size());
                ASSERT_EQ(n, want) << "limit " << limit;
                EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + (long)want, out.begin())) << "limit " << limit;
            }
        }
    }
}

TEST(Inflate, RandomCorruptionNeverOverruns)
{
    Bytes data = text_like(8000);
    Bytes base = zlib_packed(data, 9);
    Lcg r;
    for (int round = 0; round < 2000; round++) {
        Bytes s = base;
        int flips = 1 + r.next() % 4;
        // The same bit may be hit twice, which undoes the flip, so a round can also run on an
        // undamaged stream.
        for (int f = 0; f < flips; f++) s[r.next() % s.size()] ^= (uint8_t)(1 << (r.next() % 8));
        size_t limit = data.size() + (size_t)(r.next() % 3) * 1000;
        // Exact-size heap buffers let AddressSanitizer see any overrun.
        uint8_t *in = (uint8_t *)malloc(s.size());
        memcpy(in, s.data(), s.size());
        uint8_t *out = (uint8_t *)malloc(limit);
        bool ok;
        size_t n = pack_inflate(in, s.size(), out, limit, &ok);
        // Only the bound is checked. A flipped bit can still leave a stream that decodes, so
        // neither the flag nor the contents can be predicted.
        EXPECT_LE(n, limit);
        free(in);
        free(out);
    }
}

TEST(Deflate, OutputInflatesWithZlibAndWithOurInflater)
{
    for (const DataSet &set : data_sets()) {
        for (bool png : {false, true}) {
            size_t len = 0;
            uint8_t *packed = png ? pack_deflate_png(set.data.data(), set.data.size(), &len)
                                  : pack_deflate(set.data.data(), set.data.size(), &len);
            ASSERT_NE(packed, nullptr);
            Bytes z;
            // Leaves room for one byte more than the input, so a stream that yields too much
            // differs in the comparison below and is not cut to fit.
            EXPECT_TRUE(zlib_raw_inflate(packed, len, set.data.size() + 1, &z)) << set.name << " png " << png;
            EXPECT_EQ(z, set.data) << set.name << " png " << png;
            bool ok = false;
            Bytes ours = our_inflate(packed, len, set.data.size(), &ok);
            EXPECT_TRUE(ok) << set.name;
            EXPECT_EQ(ours, set.data) << set.name << " png " << png;
            // The writer returns a buffer that the caller must release with free.
            free(packed);
        }
    }
}

TEST(Deflate, ManySmallSkewedInputsStayValidForZlib)
{
    // Many short inputs with skewed statistics exercise unusual code-length
    // distributions (tiny alphabets, long codes, code-length codes near 7 bits).
    Lcg r;
    for (int round = 0; round < 300; round++) {
        size_t n = 20 + r.next() % 3000;
        int alphabet = 1 + r.next() % 40;
        Bytes b(n);
        for (auto &x : b) {
            int v = r.next() % 1000;
            // At least seven bytes in ten are 'a' on average and the rest spread over the
            // alphabet, so one code is short and others grow long. An alphabet of 1 gives a plain
            // run.
            x = (uint8_t)(v < 700 ? 'a' : 'a' + v % alphabet);
        }
        size_t len = 0;
        uint8_t *packed = pack_deflate(b.data(), b.size(), &len);
        Bytes z;
        EXPECT_TRUE(zlib_raw_inflate(packed, len, b.size() + 1, &z)) << "round " << round;
        EXPECT_EQ(z, b) << "round " << round;
        free(packed);
    }
}

TEST(Deflate, OutputBytesStayAsWritten)
{
    // Length and CRC-32 of each stream as the writer has always produced it:
    // packed files and screenshots written before must come out the same, so
    // any change of match choice, code lengths or block layout shows here.
    struct Pin {
        const char *name;
        size_t length;
        uint32_t crc;
        size_t png_length;
        uint32_t png_crc;
    };
    const Pin pins[] = {
        {"empty", 2, 0x6AF4413Cu, 2, 0x6AF4413Cu},
        {"one byte", 3, 0x42B830F9u, 3, 0x42B830F9u},
        {"three bytes", 5, 0xB1FD221Cu, 5, 0xB1FD221Cu},
        {"run of 1000", 21, 0xD784A392u, 16, 0x90700E64u},
        {"text", 9760, 0x972317EFu, 15384, 0xBDE5B87Fu},
        {"random", 20978, 0x159B904Du, 21110, 0xCAC6BEB9u},
        {"floats", 44605, 0x31B9A921u, 66882, 0x68C58C39u},
        {"two letters", 4862, 0xD09241F2u, 6987, 0x6833C4FDu},
        {"five letters", 10674, 0x5CACE7A7u, 16624, 0xCB91BC52u},
        {"mixed", 61898, 0x9273E9BDu, 77173, 0x7FB85601u},
    };
    const std::vector<DataSet> sets = data_sets();
    // Checked before the loop, which reads pins by the index of the set.
    ASSERT_EQ(sets.size(), std::size(pins));
    for (size_t i = 0; i < sets.size(); i++) {
        ASSERT_STREQ(sets[i].name, pins[i].name);
        const Bytes &in = sets[i].data;
        for (bool png : {false, true}) {
            size_t len = 0;
            uint8_t *packed = png ? pack_deflate_png(in.data(), in.size(), &len) : pack_deflate(in.data(), in.size(), &len);
            EXPECT_EQ(len, png ? pins[i].png_length : pins[i].length) << pins[i].name << (png ? " (png)" : "");
            // The CRC covers the packed bytes, not the input, so a stream that still inflates
            // correctly but is encoded differently fails here.
            EXPECT_EQ((uint32_t)crc32(0, packed, (uInt)len), png ? pins[i].png_crc : pins[i].crc)
                << pins[i].name << (png ? " (png)" : "");
            free(packed);
        }
    }
    // Many small skewed inputs: unusual code-length distributions, one CRC over all.
    Lcg r;
    // Carried from one stream to the next, so a single value depends on all 300 streams and on
    // their order.
    uLong crc = 0;
    size_t total = 0;
    for (int round = 0; round < 300; round++) {
        // The draws come in the same order as in ManySmallSkewedInputsStayValidForZlib, so these
        // are the same 300 inputs. An extra draw would change them and the two values below.
        Bytes b(20 + r.next() % 3000);
        int alphabet = 1 + r.next() % 40;
        for (auto &x : b) {
            int v = r.next() % 1000;
            x = (uint8_t)(v < 700 ? 'a' : 'a' + v % alphabet);
        }
        size_t len = 0;
        uint8_t *packed = pack_deflate(b.data(), b.size(), &len);
        crc = crc32(crc, packed, (uInt)len);
        total += len;
        free(packed);
    }
    EXPECT_EQ(total, 157858u);
    EXPECT_EQ((uint32_t)crc, 0x1FF3F31Bu);
}

TEST(Deflate, EmptyInputIsOneFinalFixedBlockWithEndOfBlock)
{
    size_t len = 0;
    uint8_t *packed = pack_deflate(nullptr, 0, &len);
    ASSERT_EQ(len, 2u);  // 10 bits, counted as 10 / 8 + 1 bytes
    // The low three bits hold the final flag and type 1. The end-of-block code is seven zero bits,
    // which fill the rest of this byte and the start of the next.
    EXPECT_EQ(packed[0], 0x03);
    EXPECT_EQ(packed[1], 0x00);
    free(packed);
}

TEST(Deflate, MatchFinderFollowsTheStatedRules)
{
    std::vector<PackSymbol> sym(2000);
    // Three bytes: literals only, no search.
    const uint8_t three[] = {9, 9, 9};
    ASSERT_EQ(pack_collect_symbols(three, 3, 16384, sym.data()), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(sym[i].length, 0);

    // 1000 equal bytes: five literals, then 257, 257, 257 and 224 at distance 1.
    Bytes run(1000, 0x55);
    size_t count = pack_collect_symbols(run.data(), run.size(), 16384, sym.data());
    ASSERT_EQ(count, 9u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(sym[i].length, 0);
    // After the five literals 995 bytes remain, and 3 * 257 + 224 = 995. Matches stop at 257,
    // although the format allows 258.
    const int lengths[] = {257, 257, 257, 224};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(sym[5 + i].length, lengths[i]);
        EXPECT_EQ(sym[5 + i].value, 1);
    }

    // "abcdabcd...": the nearest of equally long candidates wins (distance 4,
    // not 8); a repeat beyond the window is not found.
    Bytes abcd;
    // By the reference's rules these 24 bytes become five literals and one match of length 19 at
    // distance 4, since a later candidate must be strictly longer to replace the nearest.
    for (int i = 0; i < 6; i++) abcd.insert(abcd.end(), {'a', 'b', 'c', 'd'});
    count = pack_collect_symbols(abcd.data(), abcd.size(), 16384, sym.data());
    ASSERT_GE(count, 2u);
    bool saw_match = false;
    for (size_t i = 0; i < count; i++)
        if (sym[i].length) {
            EXPECT_EQ(sym[i].value, 4);
            saw_match = true;
        }
    EXPECT_TRUE(saw_match);

    Bytes far = random_bytes(1100, 3);
    Bytes copy(far.begin(), far.begin() + 40);
    // Puts the first 40 bytes again at position 1100, a distance that only the larger window
    // reaches.
    far.insert(far.end(), copy.begin(), copy.end());
    count = pack_collect_symbols(far.data(), far.size(), 1024, sym.data());
    // For a literal, value is the byte itself and at most 255, so the bound can be applied to all
    // symbols without looking at length.
    for (size_t i = 0; i < count; i++) EXPECT_LT(sym[i].value, 1024) << i;
    count = pack_collect_symbols(far.data(), far.size(), 16384, sym.data());
    bool found_far = false;
    // Position 0 is no candidate, so the first copied byte cannot belong to this match and at most
    // 39 bytes remain. Asking for 30 leaves some margin.
    for (size_t i = 0; i < count; i++) found_far |= sym[i].length >= 30 && sym[i].value == 1100;
    EXPECT_TRUE(found_far);
}

TEST(Deflate, BlockTypeFollowsTheMatches)
{
    // Literals only: fixed block. The same data with one repeat: dynamic block.
    // (Position 0 is never a match candidate, so the repeated text starts at 1.)
    Bytes literal_only = {'x', 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', 'a', 's'};
    // "qwe" at position 1 comes back at 7, giving a match of length 3 at distance 6. The next
    // bytes, 'r' and 'u', differ.
    Bytes one_repeat = {'x', 'q', 'w', 'e', 'r', 't', 'y', 'q', 'w', 'e', 'u', 'i', 'o'};
    size_t len = 0;
    uint8_t *a = pack_deflate(literal_only.data(), literal_only.size(), &len);
    EXPECT_EQ(first_block_type(a), 1);
    EXPECT_EQ(a[0] & 1, 1);
    free(a);
    uint8_t *b = pack_deflate(one_repeat.data(), one_repeat.size(), &len);
    EXPECT_EQ(first_block_type(b), 2);
    Bytes z;
    EXPECT_TRUE(zlib_raw_inflate(b, len, one_repeat.size() + 1, &z));
    EXPECT_EQ(z, one_repeat);
    free(b);
    uint8_t *c = pack_deflate_png(one_repeat.data(), one_repeat.size(), &len);
    // The PNG writer keeps fixed codes even when the block holds a match.
    EXPECT_EQ(first_block_type(c), 1);
    free(c);
}

TEST(Deflate, CodeLengthSearchMatchesTheLiteralWalk)
{
    Lcg r;
    for (int round = 0; round < 200; round++) {
        int m = 3 + r.next() % 10;
        std::vector<uint32_t> freq(m);
        // Odd rounds draw from 1 to 5, so equal frequencies and equal costs are common; even
        // rounds spread up to 2000.
        for (auto &f : freq) f = 1 + (uint32_t)(r.next() % (round % 2 ? 5 : 2000));
        std::sort(freq.begin(), freq.end(), std::greater<uint32_t>());
        int counts[16] = {0}, expected[16] = {0}, got[16];
        int64_t best = -1;
        // Starts at length 2 with its four slots, so no distribution contains a code of length 1.
        brute_search(freq.data(), m, 2, 4, m, counts, &best, expected);
        int64_t cost = pack_enumerate_code_lengths(freq.data(), m, 15, got);
        EXPECT_EQ(cost, best) << "round " << round;
        // Comparing the counts as well as the cost makes sure that ties are settled in the same
        // way.
        for (int l = 0; l < 16; l++) EXPECT_EQ(got[l], expected[l]) << "round " << round << " length " << l;
    }
    // Limited to 7 bits, every symbol still gets a code.
    std::vector<uint32_t> skew;
    // From 2^19 down to 2, each half the one before. Without a limit the rarest symbols would want
    // codes of 18 bits, so the limit of 7 really has to act.
    for (int i = 0; i < 19; i++) skew.push_back(1u << (19 - i));
    int got[16];
    ASSERT_GE(pack_enumerate_code_lengths(skew.data(), 19, 7, got), 0);
    int placed = 0;
    for (int l = 8; l < 16; l++) EXPECT_EQ(got[l], 0);
    for (int l = 0; l < 16; l++) placed += got[l];
    EXPECT_EQ(placed, 19);
}

TEST(Deflate, EqualFrequenciesGetTheirCodesInTheExchangeOrder)
{
    // Frequencies drawn from a few small values, so that groups of equal
    // frequency straddle the boundaries between code lengths.
    static const uint16_t length_base[28] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23,
                                             27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    // The entries are the first length or distance of each code, so an index here is also the
    // code's number: entry i of the first table belongs to symbol 257 + i, entry i of this one to
    // distance code i.
    static const uint16_t dist_base[28] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,   97,
                                           129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289};
    // One of eight entries is drawn for each symbol, so a value listed more often is more likely.
    // The zeros leave some symbols without a code.
    static const uint32_t shapes[3][8] = {{0, 1, 1, 2, 2, 3, 5, 8}, {0, 0, 1, 1, 1, 1, 2, 40}, {1, 2, 3, 4, 6, 9, 30, 200}};
    Lcg r;
    for (int round = 0; round < 150; round++) {
        const uint32_t *shape = shapes[round % 3];
        std::vector<uint32_t> lit(286, 0), dist(30, 0);
        std::vector<PackSymbol> block;
        for (int sym = 0; sym < 256; sym++) {
            lit[(size_t)sym] = shape[r.next() % 8];
            // Adds the literal as often as its frequency says, so the writer's own count should
            // come to the same numbers as lit.
            block.insert(block.end(), lit[(size_t)sym], PackSymbol{0, (uint16_t)sym});
        }
        for (int code = 0; code < 28; code++) {
            const uint32_t times = shape[r.next() % 8] + (code == 0);  // at least one match
            for (uint32_t t = 0; t < times; t++) {
                const int d = (int)(r.next() % 28);
                // The block is only written and never inflated, so distances may reach back before
                // its start.
                block.push_back(PackSymbol{length_base[code], dist_base[d]});
                lit[257 + (size_t)code]++;
                dist[(size_t)d]++;
            }
        }
        // The writer ends the block with symbol 256, which is not in the symbol list but takes a
        // code like the others.
        lit[256] = 1;  // the end of the block
        // A match needs at most 15 + 5 bits for the length and 15 + 13 for the distance, 48 bits
        // or 6 bytes. The 600 is room for the header.
        std::vector<uint8_t> out(600 + 6 * block.size() + 8, 0);
        // Starts at bit 0 and asks for type 2, because header_code_lengths expects a dynamic
        // header at the very beginning.
        pack_write_dynamic_blocks(block.data(), block.size(), out.data(), 0, true, 2);
        const std::vector<int> got = header_code_lengths(out.data());
        // Stops the test when the header could not be read, before the loops below index the empty
        // result.
        ASSERT_EQ(got.size(), 316u) << "round " << round;
        const std::vector<int> want_lit = exchange_order_lengths(lit), want_dist = exchange_order_lengths(dist);
        for (size_t sym = 0; sym < 286; sym++) EXPECT_EQ(got[sym], want_lit[sym]) << "round " << round << " symbol " << sym;
        for (size_t d = 0; d < 30; d++) EXPECT_EQ(got[286 + d], want_dist[d]) << "round " << round << " distance code " << d;
    }
}
