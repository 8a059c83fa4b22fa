#include "base/deflate.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------
// Shared tables of RFC 1951
// ---------------------------------------------------------------------------

namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which the code-length code's lengths are stored in a dynamic header.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr int kLitLenSymbols = 286;  // the compressor always sends 286 literal/length lengths
constexpr int kDistSymbols = 30;
constexpr int kMaxCodeLength = 15;

// The low length bits of code in reverse order (length <= 16).
inline uint32_t reverse_bits(uint32_t code, int length)
{
    uint32_t r = code & ((1u << length) - 1);
    r = ((r & 0x5555) << 1) | ((r >> 1) & 0x5555);
    r = ((r & 0x3333) << 2) | ((r >> 2) & 0x3333);
    r = ((r & 0x0F0F) << 4) | ((r >> 4) & 0x0F0F);
    r = ((r & 0x00FF) << 8) | ((r >> 8) & 0x00FF);
    return r >> (16 - length);
}

inline uint64_t load64_le(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// ---------------------------------------------------------------------------
// Compressor: match finding
// ---------------------------------------------------------------------------

constexpr int kMaxMatch = 257;
constexpr int kMaxImprovements = 12;
constexpr int kHashBits = 16;

inline uint32_t seq3(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// Length of the agreement of two byte runs whose first 3 bytes are equal,
// compared eight bytes at a time, up to max_len.
inline size_t match_length(const uint8_t *a, const uint8_t *b, size_t max_len)
{
    size_t len = 3;
    while (len + 8 <= max_len) {
        uint64_t diff = load64_le(a + len) ^ load64_le(b + len);
        if (diff) return len + ((size_t)__builtin_ctzll(diff) >> 3);
        len += 8;
    }
    while (len < max_len && a[len] == b[len]) len++;
    return len;
}

// The search keeps one hash chain per prefix length: every position is linked
// to the previous position whose first P bytes hash alike, for each P of
// kLevelPrefix. After an improvement to a best length b, only candidates
// agreeing on at least b + 1 bytes can improve again, and they lie, nearest
// first, on the chain of the longest prefix P <= b + 1. When the improving
// candidate agrees on P bytes itself the walk continues along that chain from
// it; otherwise (P = b + 1) no position nearer than it agrees on P bytes (it
// would have improved first), so the walk restarts at that chain's head and
// skips the nearer entries, which can only be hash collisions.
constexpr int kChainLevels = 4;
constexpr int kLevelPrefix[kChainLevels] = {3, 4, 8, 16};
// The short PNG window keeps chains short: the longer levels cost more to
// keep than they save there.
inline int levels_for(int window) { return window > 1024 ? 4 : 2; }

// The first P bytes at p as one word (P <= 8), read without touching p[P].
template <int P>
inline uint64_t prefix_word(const uint8_t *p)
{
    uint64_t v;
    if constexpr (P >= 4) {
        uint32_t w;
        memcpy(&w, p, 4);
        v = w;
        for (int k = 4; k < P; k++) v |= (uint64_t)p[k] << (8 * k);
    } else {
        v = 0;
        for (int k = 0; k < P; k++) v |= (uint64_t)p[k] << (8 * k);
    }
    return v;
}

// A multiplicative hash of the first P bytes (3 <= P <= 8), keeping its top
// 32 - shift bits.
template <int P>
inline uint32_t prefix_hash(const uint8_t *p, int shift)
{
    static_assert((P >= 3 && P <= 8) || P == 16, "prefixes of 3 to 8 or 16 bytes");
    if constexpr (P == 16) {
        const uint64_t w = load64_le(p) ^ (load64_le(p + 8) * 0x9E3779B97F4A7C15ull);
        const uint32_t v = (uint32_t)(w ^ (w >> 32));
        return (v * 2654435761u) >> shift;
    }
    const uint64_t w = prefix_word<P < 8 ? P : 8>(p);
    const uint32_t v = P <= 4 ? (uint32_t)w : (uint32_t)(w ^ (w >> 32) * 0x9E3779B1u);
    return (v * 2654435761u) >> shift;
}

// Heads in use: sixteen per window position, at most the whole table. Only
// the walk's length depends on it (a chain holds every position whose hash
// agrees, nearest first), never the match it finds; small tables stay in cache.
inline int hash_shift(int window)
{
    int bits = 1;
    while ((1 << bits) < 16 * window && bits < kHashBits) bits++;
    return 32 - bits;
}

// Chain heads live across calls. A head holds base + position; entries below
// the current base belong to an earlier call and read as empty, so nothing
// needs clearing between calls. The base is a multiple of the largest ring,
// so an entry's ring slot is its own low bits.
constexpr size_t kLargestWindow = 16384;
constexpr uint32_t kBaseStep = 2 * kLargestWindow;
struct ChainHeads {
    std::vector<uint32_t> head[kChainLevels];
    uint64_t base = kBaseStep;
    ChainHeads()
    {
        for (auto &h : head) h.assign((size_t)1 << kHashBits, 0);
    }
};

// The chains are built ahead of the search, a window's worth of positions at
// a time, in a loop of their own. A position's own link is then its nearest
// earlier position of the same hash, so a search starts from the position
// itself; the links live in rings of two windows, so that a whole window
// ahead of the search fits beside the window behind it.
struct ChainIndex {
    const uint8_t *data;
    size_t n;
    uint32_t base;
    int levels;
    int shift;
    size_t ring_mask;
    uint32_t *head[kChainLevels];
    uint32_t *prev[kChainLevels];
    size_t level_end[kChainLevels];
    size_t built = 0;  // positions below this are in the chains

    uint32_t link(int level, uint32_t entry) const { return prev[level][entry & ring_mask]; }

    template <int L>
    void build_level(size_t from, size_t to)
    {
        to = std::min(to, level_end[L]);
        uint32_t *h = head[L], *pv = prev[L];
        for (size_t j = from; j < to; j++) {
            uint32_t &slot = h[prefix_hash<kLevelPrefix[L]>(data + j, shift)];
            pv[j & ring_mask] = slot;
            slot = base + (uint32_t)j;
        }
    }
    template <int L>
    void build_levels(size_t from, size_t to)
    {
        if constexpr (L < kChainLevels) {
            if (L >= levels) return;
            build_level<L>(from, to);
            build_levels<L + 1>(from, to);
        }
    }
    void build(size_t to)
    {
        const size_t from = built;
        build_levels<0>(from, to);
        built = to;
    }
};

// The seen-sequence bitmap. Its 2 MB do not stay in cache, so a sequence to
// record is first fetched and queued, and written a few records later when
// its word has arrived; a lookup checks the queue as well as the map.
struct SeenSequences {
    static constexpr int kQueue = 8;
    uint64_t *bits;
    uint32_t queue[kQueue];
    int queued = 0;

    bool contains(uint32_t key) const
    {
        if ((bits[key >> 6] >> (key & 63)) & 1) return true;
        for (int i = 0; i < std::min(queued, kQueue); i++)
            if (queue[i] == key) return true;
        return false;
    }
    void set(uint32_t key) { bits[key >> 6] |= (uint64_t)1 << (key & 63); }
    void record(uint32_t key)
    {
        __builtin_prefetch(&bits[key >> 6], 1);
        uint32_t &slot = queue[queued++ % kQueue];
        if (queued > kQueue) set(slot);
        slot = key;
    }
    void flush()
    {
        for (int i = 0; i < std::min(queued, kQueue); i++) set(queue[i]);
        queued = 0;
    }
};

// The tables of the match finder stay allocated per thread: the bitmap (2 MB)
// is returned to all-clear after each input, the chain heads go stale by
// themselves (see ChainHeads), and the rings need no clearing: a walk reads
// only links written for the current input, and stops at the first entry of
// an earlier one.
struct MatchTables {
    std::vector<uint64_t> seen_bits = std::vector<uint64_t>(((size_t)1 << 24) / 64, 0);
    ChainHeads chains;
    std::vector<uint32_t> rings;
};

// Turns the input into symbols, as many at a time as the caller asks for.
//
// The seen-sequence bitmap decides whether a position is searched at all; the
// search itself visits every earlier position whose three bytes equal those at
// pos, nearest first, until the twelfth improvement. The chains give exactly
// that order without walking the window byte by byte.
class MatchParser {
public:
    MatchParser(const uint8_t *data, size_t n, int window);
    ~MatchParser();
    MatchParser(const MatchParser &) = delete;
    MatchParser &operator=(const MatchParser &) = delete;
    // Appends up to max symbols to out and returns how many; 0 once the input is done.
    size_t next(PackSymbol *out, size_t max);
    bool done() const { return pos_ >= n_; }

private:
    size_t search(const uint8_t *cur, uint32_t key, size_t *distance) const;

    const uint8_t *data_;
    size_t n_;
    size_t window_;
    size_t pos_ = 0;
    MatchTables *tables_ = nullptr;
    ChainIndex ix_;
    SeenSequences recorded_;
};

MatchParser::MatchParser(const uint8_t *data, size_t n, int window) : data_(data), n_(n), window_((size_t)window)
{
    if (n < 4) return;  // literals only: no search
    thread_local MatchTables tables;
    tables_ = &tables;
    ChainHeads &chains = tables.chains;
    if (chains.base + n + kBaseStep >= 0xFFFFFFF0ull) {
        for (auto &h : chains.head) std::fill(h.begin(), h.end(), 0);
        chains.base = kBaseStep;
    }
    const size_t ring = 2 * window_;
    if (tables.rings.size() < ring * kChainLevels) tables.rings.assign(ring * kChainLevels, 0);
    recorded_.bits = tables.seen_bits.data();
    ix_.data = data;
    ix_.n = n;
    ix_.base = (uint32_t)chains.base;
    ix_.levels = levels_for(window);
    ix_.shift = hash_shift(window);
    ix_.ring_mask = ring - 1;
    for (int l = 0; l < kChainLevels; l++) {
        ix_.head[l] = chains.head[l].data();
        ix_.prev[l] = tables.rings.data() + ring * l;
        ix_.level_end[l] = n >= (size_t)kLevelPrefix[l] ? n - kLevelPrefix[l] + 1 : 0;
    }
}

MatchParser::~MatchParser()
{
    if (!tables_) return;
    recorded_.flush();
    // A small input clears the words it can have set; a large one the whole map.
    std::vector<uint64_t> &bits = tables_->seen_bits;
    if (n_ < bits.size())
        for (size_t p = 0; p + 2 < n_; p++) bits[seq3(data_ + p) >> 6] = 0;
    else
        std::fill(bits.begin(), bits.end(), 0);
    tables_->chains.base += (n_ + kBaseStep) / kBaseStep * kBaseStep;
}

// The best match for the position cur (its first three bytes are key), or 0.
size_t MatchParser::search(const uint8_t *cur, uint32_t key, size_t *distance) const
{
    const size_t pos = (size_t)(cur - data_);
    const uint32_t base = ix_.base;
    // Candidates lie strictly above limit (position 0 never is one). A
    // position without any is a literal whether its sequence was seen or
    // not, so the bitmap is read only when the chain offers one.
    const uint32_t self = base + (uint32_t)pos;
    const uint32_t limit = base + (uint32_t)(pos > window_ ? pos - window_ : 0);
    uint32_t e = ix_.link(0, self);
    if (pos <= 4 || e <= limit || !recorded_.contains(key)) return 0;
    const size_t max_len = std::min(n_ - pos, (size_t)kMaxMatch);
    const size_t mask = ix_.ring_mask;
    const uint32_t *links = ix_.prev[0];
    size_t best = 0, best_distance = 0;
    int improvements = 0;
    int level = 0;
    while (e > limit) {
        const uint8_t *cand = data_ + (e - base);
        if ((best >= 3 && cand[best] != cur[best]) || seq3(cand) != key) {
            e = links[e & mask];
            continue;
        }
        const size_t len = match_length(cand, cur, max_len);
        if (len <= best) {
            e = links[e & mask];
            continue;
        }
        best = len;
        best_distance = (size_t)(cur - cand);
        // Nothing can be strictly longer than the longest possible match.
        if (++improvements == kMaxImprovements || best == max_len) break;
        int up = level;
        while (up + 1 < ix_.levels && best + 1 >= (size_t)kLevelPrefix[up + 1]) up++;
        if (up != level && (size_t)kLevelPrefix[up] > best) {
            // The improving candidate is not on the longer chain.
            const uint32_t at = e;
            level = up;
            links = ix_.prev[level];
            e = links[self & mask];
            while (e >= at) e = links[e & mask];
        } else {
            level = up;
            links = ix_.prev[level];
            e = links[e & mask];
        }
    }
    *distance = best_distance;
    return best;
}

size_t MatchParser::next(PackSymbol *out, size_t max)
{
    size_t count = 0;
    const uint8_t *data = data_;
    const size_t n = n_;
    size_t pos = pos_;
    while (pos + 3 < n && count < max) {
        if (pos >= ix_.built) ix_.build(std::min(pos + window_, n));
        const uint32_t key = seq3(data + pos);
        size_t distance = 0;
        const size_t best = search(data + pos, key, &distance);
        if (best >= 3) {
            out[count++] = PackSymbol{(uint16_t)best, (uint16_t)distance};
            // Only the last two sequences of a match are recorded, and only when
            // they lie inside the input.
            for (size_t p = pos + best - 3; p <= pos + best - 2; p++)
                if (p + 2 < n) recorded_.record(seq3(data + p));
            pos += best;
        } else {
            recorded_.record(key);
            out[count++] = PackSymbol{0, data[pos]};
            pos++;
        }
        // The next position's bitmap word is fetched while this one finishes.
        if (pos + 3 < n) __builtin_prefetch(&recorded_.bits[seq3(data + pos) >> 6]);
    }
    if (pos + 3 >= n)
        for (; pos < n && count < max; pos++) out[count++] = PackSymbol{0, data[pos]};
    pos_ = pos;
    return count;
}

}  // namespace

size_t pack_collect_symbols(const uint8_t *data, size_t n, int window, PackSymbol *symbols)
{
    MatchParser parser(data, n, window);
    size_t count = 0;
    while (size_t got = parser.next(symbols + count, n - count)) count += got;
    return count;
}

// ---------------------------------------------------------------------------
// Compressor: code lengths
// ---------------------------------------------------------------------------

namespace {

constexpr int64_t kNoCost = INT64_MAX / 4;
constexpr int kLastChoiceLength = 6;  // lengths 2..6 choose how many codes they take

// The search's state at a length is its free slots s and the number u of
// symbols already placed. From length 3 on s is even and at least 4, and every
// placed symbol took at least two of the slots this length would have had, so
// s <= 2^length and u <= 2^(length - 1) - 2.
//
// Taking k codes at a length leads to h = s - k free halves at the next one:
// best(L, s, u) is the minimum over h = 2..s of
//   L * prefix[c - h] + best(L + 1, 2h, c - h)  -  L * prefix[u],  c = s + u,
// the first k (the largest h) among equal costs. The terms depend on c and h
// only, so every state on one diagonal c shares a running minimum over h.
struct LengthSearch {
    const int64_t *prefix;  // prefix[i] = sum of the i most frequent frequencies
    int m;
    int max_length;
    uint32_t generation = 0;
    struct Diagonal {
        uint32_t stamp;  // valid when equal to the search's generation
        int upto;        // the running minimum covers h = 2..upto
        int closed;      // no h above this can lower the minimum
    };
    struct Minimum {
        int64_t cost;
        int h;
    };
    // capacity[L]: the most symbols that two free slots at length L can still
    // take (no codes at the lengths that choose, then half the slots at each
    // length down to the longest). Twice the halves take h times as many.
    int64_t capacity[kMaxCodeLength + 2];
    std::vector<Diagonal> diagonals[kLastChoiceLength + 1];
    std::vector<Minimum> minima[kLastChoiceLength + 1];

    static int max_slots(int length) { return 1 << length; }
    static int diagonal_count(int length) { return max_slots(length) + max_slots(length) / 2 + 1; }

    LengthSearch()
    {
        for (int length = 2; length <= kLastChoiceLength; length++) {
            diagonals[length].assign((size_t)diagonal_count(length), Diagonal{0, 0, 0});
            minima[length].assign((size_t)diagonal_count(length) * (max_slots(length) + 1), Minimum{kNoCost, 0});
        }
    }
    Minimum *row(int length, int c) { return minima[length].data() + (size_t)c * (max_slots(length) + 1); }

    // Lengths 7 and beyond take floor(slots / 2) symbols each: no choice left.
    // With an even number of slots every length takes half of them and leaves
    // as many for the next, so the lengths used and the cost follow at once:
    // sum over the lengths of length x (prefix after - prefix before)
    // telescopes to last x prefix[m] - length x prefix[used] - the prefixes
    // at each step.
    int64_t chain(int length, int slots, int used) const
    {
        int64_t acc = 0;
        if (slots % 2 && slots < m - used) {
            if (length >= max_length) return kNoCost;
            const int k = slots / 2;
            acc = length * (prefix[used + k] - prefix[used]);
            used += k;
            slots = 2 * (slots - k);
            length++;
        }
        const int left = m - used;
        if (slots >= left) return acc + length * (prefix[m] - prefix[used]);
        const int k = slots / 2;
        const int steps = (left - slots + k - 1) / k;
        const int last = length + steps;
        if (last > max_length) return kNoCost;
        int64_t taken = 0;
        for (int q = 1; q <= steps; q++) taken += prefix[used + q * k];
        return acc + last * prefix[m] - length * prefix[used] - taken;
    }

    // The running minimum of diagonal c at this length, extended to h = slots.
    const Minimum &minimum(int length, int c, int slots)
    {
        Diagonal &d = diagonals[length][c];
        Minimum *mins = row(length, c);
        if (d.stamp != generation) {
            d.stamp = generation;
            d.upto = 1;
            d.closed = INT32_MAX;
        }
        // Fewer halves than (m - c) / (capacity - 1) cannot hold the symbols left.
        const int64_t per_half = capacity[length + 1] - 1;
        const int64_t feasible = per_half > 0 ? (m - c + per_half - 1) / per_half : slots + 1;
        // Every symbol after the first c - h takes at least length + 1 bits, so
        // a choice costs at least (length + 1) * prefix[m] - prefix[c - h],
        // which grows with h: once that exceeds the minimum, no larger h wins.
        const int64_t floor_base = (length + 1) * prefix[m];
        const int top = std::min(slots, d.closed);
        for (int h = d.upto + 1; h <= top; h++) {
            const Minimum &before = h == 2 ? Minimum{kNoCost, 0} : mins[h - 1];
            if (h < feasible) {
                mins[h] = before;
                continue;
            }
            if (floor_base - prefix[c - h] > before.cost) {
                d.closed = h - 1;
                break;
            }
            int64_t g = best(length + 1, 2 * h, c - h);
            if (g < kNoCost) g += length * prefix[c - h];
            mins[h] = g < kNoCost && g <= before.cost ? Minimum{g, h} : before;
        }
        if (top > d.upto) d.upto = std::min(top, d.closed);
        return mins[std::min(slots, d.closed)];
    }

    void set_limits(int max_code_length)
    {
        max_length = max_code_length;
        for (int length = 2; length <= kMaxCodeLength + 1; length++) {
            int64_t slots = 2, placed = 0;
            for (int l = length; l < max_length; l++) {
                if (l > kLastChoiceLength)
                    placed += slots / 2;
                else
                    slots *= 2;
            }
            capacity[length] = placed + slots;
        }
    }

    int64_t best(int length, int slots, int used)
    {
        if (slots >= m - used) return length * (prefix[m] - prefix[used]);
        if (length >= max_length) return kNoCost;
        if (length > kLastChoiceLength) return chain(length, slots, used);
        const int64_t c = minimum(length, slots + used, slots).cost;
        return c < kNoCost ? c - length * prefix[used] : kNoCost;
    }
    // The number of codes the cheapest distribution gives a length that chooses.
    int choice(int length, int slots, int used) { return slots - minimum(length, slots + used, slots).h; }
};

}  // namespace

int64_t pack_code_lengths_cost(const uint32_t *sorted_freq, int m, const int *count_per_length)
{
    int64_t cost = 0;
    int at = 0;
    for (int length = 1; length <= kMaxCodeLength && at < m; length++)
        for (int c = 0; c < count_per_length[length] && at < m; c++)
            cost += (int64_t)sorted_freq[at++] * length;
    return cost;
}

int64_t pack_enumerate_code_lengths(const uint32_t *sorted_freq, int m, int max_length,
                                    int *count_per_length)
{
    for (int i = 0; i <= kMaxCodeLength; i++) count_per_length[i] = 0;
    if (m <= 0) return 0;
    if (max_length > kMaxCodeLength) max_length = kMaxCodeLength;
    std::vector<int64_t> prefix((size_t)m + 1, 0);
    for (int i = 0; i < m; i++) prefix[i + 1] = prefix[i] + sorted_freq[i];

    thread_local LengthSearch search;
    search.prefix = prefix.data();
    search.m = m;
    search.set_limits(max_length);
    // A new generation invalidates every running minimum without clearing them.
    if (++search.generation == 0) {
        for (auto &level : search.diagonals)
            for (LengthSearch::Diagonal &d : level) d.stamp = 0;
        search.generation = 1;
    }
    int64_t total = search.best(2, 4, 0);
    if (total >= kNoCost) return -1;

    int length = 2, slots = 4, used = 0;
    while (used < m) {
        int k;
        if (slots >= m - used)
            k = m - used;
        else if (length <= kLastChoiceLength)
            k = search.choice(length, slots, used);
        else
            k = slots / 2;
        count_per_length[length] += k;
        used += k;
        slots = 2 * (slots - k);
        length++;
    }
    return total;
}

namespace {

struct FreqEntry {
    uint32_t freq;
    uint16_t symbol;
};

// The symbols of non-zero frequency ordered by descending frequency, equal
// frequencies in symbol order: a stable radix sort on the complemented
// frequency, a byte at a time, as many bytes as the largest one needs.
void sort_by_descending_frequency(const FreqEntry *by_symbol, int m, FreqEntry *sorted)
{
    uint32_t largest = 0;
    for (int i = 0; i < m; i++) largest = std::max(largest, by_symbol[i].freq);
    FreqEntry buffer[kLitLenSymbols];
    const FreqEntry *from = by_symbol;
    int passes = 1;
    while (passes < 4 && (largest >> (8 * passes)) != 0) passes++;
    // An odd number of passes ends in sorted, an even one in buffer.
    FreqEntry *to = passes % 2 ? sorted : buffer;
    for (int pass = 0; pass < passes; pass++) {
        const int shift = 8 * pass;
        int start[257] = {0};
        for (int i = 0; i < m; i++) start[((~from[i].freq >> shift) & 255) + 1]++;
        for (int d = 1; d < 257; d++) start[d] += start[d - 1];
        for (int i = 0; i < m; i++) to[start[(~from[i].freq >> shift) & 255]++] = from[i];
        from = to;
        to = to == sorted ? buffer : sorted;
    }
}

// The exchange procedure "for each i, for each j > i: exchange entries i and
// j when entry i's frequency is below entry j's" decides the order of equal
// frequencies, and with it who of them gets the longer code. Entries below a
// frequency v never change the order of those at v or above (they only ever
// stand in the places the larger ones leave), so the order of the entries of
// frequency v follows from the entries of at least v in symbol order alone.
// Among those, an entry of v moves only when the procedure's outer loop
// reaches it while a larger entry is still to come: it takes the place of
// the first such entry. Writes the symbols of frequency v in the procedure's
// order.
void order_of_equal_frequencies(const FreqEntry *by_symbol, int m, uint32_t v, uint16_t *order)
{
    uint16_t symbol[kLitLenSymbols];
    bool larger[kLitLenSymbols + 1];
    int count = 0, above = 0;
    for (int i = 0; i < m; i++) {
        symbol[count] = by_symbol[i].symbol;
        larger[count] = by_symbol[i].freq > v;
        above += larger[count];
        count += by_symbol[i].freq >= v;
    }
    // The first larger entry after i only moves on: the places between are
    // entries of v, and the one it leaves holds one too.
    int next_larger = 0;
    for (int i = 0; i < above; i++) {
        if (larger[i]) continue;
        next_larger = std::max(next_larger, i + 1);
        while (!larger[next_larger]) next_larger++;
        symbol[next_larger] = symbol[i];
        larger[i] = true;
        larger[next_larger] = false;
    }
    for (int i = above; i < count; i++) order[i - above] = symbol[i];
}

// Code lengths by rank in descending frequency: the search's distribution,
// made complete (unused slots would make standard decoders reject the
// stream) by shortening the most frequent of the longest codes, one at a
// time. The lengths stay in ascending order.
void lengths_by_rank(const uint32_t *sorted_freq, int m, int max_length, uint8_t *by_rank)
{
    int counts[kMaxCodeLength + 1];
    pack_enumerate_code_lengths(sorted_freq, m, max_length, counts);
    int at = 0;
    for (int length = 2; length <= kMaxCodeLength; length++)
        for (int c = 0; c < counts[length]; c++) by_rank[at++] = (uint8_t)length;
    int32_t slack = 1 << kMaxCodeLength;
    for (int i = 0; i < m; i++) slack -= 1 << (kMaxCodeLength - by_rank[i]);
    while (slack > 0) {
        const int longest = by_rank[m - 1];
        int first = m - 1;
        while (first > 0 && by_rank[first - 1] == longest) first--;
        by_rank[first]--;
        slack -= 1 << (kMaxCodeLength - longest);
    }
}

// Gives every symbol its code length from its frequency: none for a zero
// frequency, 1 for one or two symbols, else the search's lengths in
// descending frequency, equal frequencies in the exchange procedure's order.
// Only the order of an equal group that gets more than one length matters.
void build_code_lengths(const uint32_t *freq, int n, uint8_t *lengths)
{
    FreqEntry by_symbol[kLitLenSymbols];
    int m = 0;
    for (int i = 0; i < n; i++) {
        by_symbol[m] = FreqEntry{freq[i], (uint16_t)i};
        m += freq[i] != 0;
    }
    memset(lengths, 0, (size_t)n);
    if (m <= 2) {
        for (int i = 0; i < m; i++) lengths[by_symbol[i].symbol] = 1;
        return;
    }
    FreqEntry sorted[kLitLenSymbols];
    sort_by_descending_frequency(by_symbol, m, sorted);
    uint32_t sorted_freq[kLitLenSymbols];
    for (int i = 0; i < m; i++) sorted_freq[i] = sorted[i].freq;
    uint8_t by_rank[kLitLenSymbols];
    lengths_by_rank(sorted_freq, m, kMaxCodeLength, by_rank);
    for (int first = 0, last; first < m; first = last) {
        last = first + 1;
        while (last < m && sorted_freq[last] == sorted_freq[first]) last++;
        if (by_rank[first] == by_rank[last - 1]) {
            for (int k = first; k < last; k++) lengths[sorted[k].symbol] = by_rank[k];
        } else {
            uint16_t order[kLitLenSymbols];
            order_of_equal_frequencies(by_symbol, m, sorted_freq[first], order);
            for (int k = first; k < last; k++) lengths[order[k - first]] = by_rank[k];
        }
    }
}

// The code-length alphabet's lengths: its own exchange procedure ("for each
// i, for each j: exchange entries i and j when entry j's frequency is below
// entry i's") over its 19 symbols, at most 7 bits, and a single code gets a
// partner so that the code is complete.
void build_code_length_code(const uint32_t *freq, uint8_t *lengths)
{
    constexpr int n = 19;
    FreqEntry e[n];
    for (int i = 0; i < n; i++) e[i] = FreqEntry{freq[i], (uint16_t)i};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (e[j].freq < e[i].freq) std::swap(e[i], e[j]);
    int m = 0;
    while (m < n && e[m].freq > 0) m++;
    memset(lengths, 0, (size_t)n);
    if (m <= 2) {
        for (int i = 0; i < m; i++) lengths[e[i].symbol] = 1;
        if (m == 1) lengths[e[1].symbol] = 1;
        return;
    }
    uint32_t sorted_freq[n];
    for (int i = 0; i < m; i++) sorted_freq[i] = e[i].freq;
    uint8_t by_rank[n];
    lengths_by_rank(sorted_freq, m, 7, by_rank);
    for (int k = 0; k < m; k++) lengths[e[k].symbol] = by_rank[k];
}

// Canonical codes (RFC 1951 3.2.2), stored bit-reversed for LSB-first output.
void build_codes(const uint8_t *lengths, int n, uint16_t *codes)
{
    int count[kMaxCodeLength + 1] = {0};
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    count[0] = 0;
    int next[kMaxCodeLength + 1];
    int code = 0;
    for (int len = 1; len <= kMaxCodeLength; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (int i = 0; i < n; i++)
        codes[i] = lengths[i] ? (uint16_t)reverse_bits(next[lengths[i]]++, lengths[i]) : 0;
}

struct EncodeTables {
    uint8_t length_code[259];       // match length -> code - 257
    uint8_t fixed_lit_len[288];
    uint16_t fixed_lit_code[288];
    uint8_t fixed_dist_len[30];
    uint16_t fixed_dist_code[30];
};

const EncodeTables &encode_tables()
{
    static const EncodeTables tables = [] {
        EncodeTables t{};
        for (int c = 0; c < 28; c++)
            for (int l = kLengthBase[c]; l < kLengthBase[c] + (1 << kLengthExtra[c]) && l <= 258; l++)
                t.length_code[l] = (uint8_t)c;
        t.length_code[258] = 28;
        for (int i = 0; i < 288; i++) t.fixed_lit_len[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_codes(t.fixed_lit_len, 288, t.fixed_lit_code);
        for (int i = 0; i < 30; i++) t.fixed_dist_len[i] = 5;
        build_codes(t.fixed_dist_len, 30, t.fixed_dist_code);
        return t;
    }();
    return tables;
}

// The distance code of d (1 to 32768): two codes per power of two above 4,
// told apart by the bit below the highest one of d - 1.
inline int dist_code(uint32_t d)
{
    const uint32_t x = d - 1;
    const int b = 31 - __builtin_clz(x | 4);
    const int code = 2 * b + (int)((x >> (b - 1)) & 1);
    return x < 4 ? (int)x : code;
}

// LSB-first bit writer; keeps the bits already present below the start
// position. Bits gather in a 64-bit word that is stored whole and moved on by
// its complete bytes, so the output needs 8 bytes of room past the stream.
struct BitWriter {
    uint8_t *out;
    size_t byte;
    uint64_t acc;
    int bits;  // below 8 after each flush

    BitWriter(uint8_t *o, size_t bit_pos) : out(o), byte(bit_pos >> 3), acc(0), bits((int)(bit_pos & 7))
    {
        if (bits) acc = out[byte] & ((1u << bits) - 1);
    }
    // Adds n bits without storing them; at most 56 bits wait between flushes.
    void add(uint64_t value, int n)
    {
        acc |= value << bits;
        bits += n;
    }
    void flush()
    {
        uint64_t word = acc;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        memcpy(out + byte, &word, 8);
        byte += (size_t)(bits >> 3);
        acc >>= bits & ~7;
        bits &= 7;
    }
    void put(uint32_t value, int n)
    {
        add(value, n);
        flush();
    }
    size_t finish()
    {
        size_t pos = byte * 8 + bits;
        if (bits) out[byte] = (uint8_t)acc;
        return pos;
    }
};

struct RunItem {
    uint8_t code;
    uint8_t extra;
};

// Run-length codes the 316 code lengths (literal/length then distance). Returns
// the number of items; *dropped is the length of a final zero run that is left
// out of the header.
int run_length_items(const uint8_t *lens, int total, RunItem *items, int *dropped)
{
    int count = 0;
    int last_run_start = -1, last_run_len = 0;
    int p = 0;
    while (p < total) {
        int l = lens[p];
        if (l == 0) {
            int run = 0;
            while (p + run < total && lens[p + run] == 0 && run < 138) run++;
            if (run >= 3 && run <= 10) {
                last_run_start = count;
                last_run_len = run;
                items[count++] = RunItem{17, (uint8_t)(run - 3)};
                p += run;
            } else if (run >= 11) {
                last_run_start = count;
                last_run_len = run;
                items[count++] = RunItem{18, (uint8_t)(run - 11)};
                p += run;
            } else {
                items[count++] = RunItem{0, 0};
                p++;
            }
            continue;
        }
        int run = 0;
        while (p + run < total && lens[p + run] == l && run < 6) run++;
        if (p > 0 && lens[p - 1] == l) {
            if (run >= 3) {
                items[count++] = RunItem{16, (uint8_t)(run - 3)};
                p += run;
            } else {
                items[count++] = RunItem{(uint8_t)l, 0};
                p++;
            }
        } else if (run >= 4) {
            items[count++] = RunItem{(uint8_t)l, 0};
            items[count++] = RunItem{16, (uint8_t)(run - 1 - 3)};
            p += run;
        } else {
            items[count++] = RunItem{(uint8_t)l, 0};
            p++;
        }
    }
    *dropped = 0;
    // A final zero run inside the distance lengths is not sent: HDIST shrinks.
    if (count > 0 && last_run_start == count - 1 && total - last_run_len >= kLitLenSymbols + 1) {
        *dropped = last_run_len;
        count--;
    }
    return count;
}

// The codes of one block with their extra bits joined: a literal, a match
// length (its code, then its extra bits) and a distance code (its code, then
// the place of the extra bits) each go out in one piece.
struct BlockCodes {
    uint32_t literal[257];  // bits | count << 24; 256 is the end of the block
    uint32_t length[kMaxMatch + 1];
    struct Distance {
        uint16_t code;
        uint8_t length;
        uint8_t extra;
        uint16_t base;
    } distance[kDistSymbols];

    BlockCodes(const uint8_t *lit_len, const uint16_t *lit_code, const uint8_t *dist_len, const uint16_t *dist_code_bits)
    {
        for (int v = 0; v < 257; v++) literal[v] = lit_code[v] | (uint32_t)lit_len[v] << 24;
        const EncodeTables &t = encode_tables();
        for (int l = 3; l <= kMaxMatch; l++) {
            const int lc = t.length_code[l];
            const uint32_t code = lit_code[257 + lc], bits = lit_len[257 + lc];
            length[l] = (code | (uint32_t)(l - kLengthBase[lc]) << bits) | (bits + kLengthExtra[lc]) << 24;
        }
        for (int dc = 0; dc < kDistSymbols; dc++)
            distance[dc] = Distance{dist_code_bits[dc], dist_len[dc], kDistExtra[dc], kDistBase[dc]};
    }
};

void write_symbols(BitWriter &w, const PackSymbol *symbols, size_t count, const BlockCodes &c)
{
    for (size_t i = 0; i < count; i++) {
        const PackSymbol s = symbols[i];
        if (s.length == 0) {
            w.add(c.literal[s.value] & 0xFFFFFF, (int)(c.literal[s.value] >> 24));
        } else {
            const uint32_t len = c.length[s.length];
            const BlockCodes::Distance &d = c.distance[dist_code(s.value)];
            const uint64_t dist = d.code | (uint64_t)(s.value - d.base) << d.length;
            const int len_bits = (int)(len >> 24);
            w.add((len & 0xFFFFFF) | dist << len_bits, len_bits + d.length + d.extra);
        }
        w.flush();
    }
    w.put(c.literal[256] & 0xFFFFFF, (int)(c.literal[256] >> 24));
}

}  // namespace

size_t pack_write_dynamic_blocks(const PackSymbol *symbols, size_t count, uint8_t *out,
                                 size_t bit_pos, bool final_block, int block_type)
{
    const EncodeTables &t = encode_tables();
    BitWriter w(out, bit_pos);
    w.put(final_block ? 1 : 0, 1);
    if (block_type != 2) {
        w.put(1, 2);
        static const BlockCodes fixed(t.fixed_lit_len, t.fixed_lit_code, t.fixed_dist_len, t.fixed_dist_code);
        write_symbols(w, symbols, count, fixed);
        return w.finish();
    }

    uint32_t lit_freq[kLitLenSymbols] = {0};
    uint32_t dist_freq[kDistSymbols] = {0};
    for (size_t i = 0; i < count; i++) {
        const PackSymbol s = symbols[i];
        if (s.length == 0) {
            lit_freq[s.value]++;
        } else {
            lit_freq[257 + t.length_code[s.length]]++;
            dist_freq[dist_code(s.value)]++;
        }
    }
    lit_freq[256]++;
    uint8_t lens[kLitLenSymbols + kDistSymbols];
    build_code_lengths(lit_freq, kLitLenSymbols, lens);
    build_code_lengths(dist_freq, kDistSymbols, lens + kLitLenSymbols);
    bool any_dist = false;
    for (int i = 0; i < kDistSymbols; i++) any_dist |= lens[kLitLenSymbols + i] != 0;
    if (!any_dist) lens[kLitLenSymbols] = 1;  // a block without matches still needs a distance code

    RunItem items[kLitLenSymbols + kDistSymbols + 8];
    int dropped = 0;
    int item_count = run_length_items(lens, kLitLenSymbols + kDistSymbols, items, &dropped);
    uint32_t cl_freq[19] = {0};
    for (int i = 0; i < item_count; i++) cl_freq[items[i].code]++;
    uint8_t cl_len[19];
    build_code_length_code(cl_freq, cl_len);
    uint16_t cl_code[19];
    build_codes(cl_len, 19, cl_code);
    int last = 0;
    for (int i = 0; i < 19; i++)
        if (cl_len[kCodeLengthOrder[i]]) last = i;
    int hclen = last + 1 - 4;
    if (hclen < 0) hclen = 0;

    uint16_t codes[kLitLenSymbols + kDistSymbols];
    build_codes(lens, kLitLenSymbols, codes);
    build_codes(lens + kLitLenSymbols, kDistSymbols, codes + kLitLenSymbols);

    w.put(2, 2);
    w.put(kLitLenSymbols - 257, 5);
    w.put(kDistSymbols - 1 - dropped, 5);
    w.put(hclen, 4);
    for (int i = 0; i < hclen + 4; i++) w.put(cl_len[kCodeLengthOrder[i]], 3);
    for (int i = 0; i < item_count; i++) {
        w.put(cl_code[items[i].code], cl_len[items[i].code]);
        if (items[i].code == 16) w.put(items[i].extra, 2);
        if (items[i].code == 17) w.put(items[i].extra, 3);
        if (items[i].code == 18) w.put(items[i].extra, 7);
    }
    write_symbols(w, symbols, count,
                  BlockCodes(lens, codes, lens + kLitLenSymbols, codes + kLitLenSymbols));
    return w.finish();
}

namespace {

constexpr size_t kBlockSymbols = 2048;

// The stream is written into a buffer kept per thread, sized for the worst
// case, and copied out at its exact length: a fresh worst-case buffer per call
// would cost a page fault for every page the stream touches.
constexpr size_t kKeptStaging = (size_t)8 << 20;

uint8_t *deflate_with(const uint8_t *data, size_t n, int window, bool png, size_t *out_length)
{
    // Every symbol stands for at least one byte, so n bounds the symbol count.
    const size_t capacity = 2 * n + (n / kBlockSymbols + 1) * 600 + 64;
    thread_local std::vector<uint8_t> staging;
    if (staging.size() < capacity) staging.resize(capacity);
    uint8_t *out = staging.data();
    MatchParser parser(data, n, window);
    PackSymbol block[kBlockSymbols];
    size_t bit = 0;
    size_t count = parser.next(block, kBlockSymbols);
    if (count == 0) bit = pack_write_dynamic_blocks(nullptr, 0, out, 0, true, 1);
    while (count > 0) {
        int type = 1;
        if (!png)
            for (size_t i = 0; i < count; i++)
                if (block[i].length) {
                    type = 2;
                    break;
                }
        const bool final_block = parser.done();
        bit = pack_write_dynamic_blocks(block, count, out, bit, final_block, type);
        count = final_block ? 0 : parser.next(block, kBlockSymbols);
    }
    // The stream's last partial byte was written with zeros above its bits; a
    // stream ending on a byte boundary is counted with one zero byte more.
    if (bit % 8 == 0) out[bit / 8] = 0;
    *out_length = png ? (bit + 7) / 8 : bit / 8 + 1;
    uint8_t *result = (uint8_t *)malloc(*out_length ? *out_length : 1);
    if (result) memcpy(result, out, *out_length);
    else *out_length = 0;
    if (staging.size() > kKeptStaging) std::vector<uint8_t>().swap(staging);
    return result;
}

}  // namespace

uint8_t *pack_deflate(const uint8_t *data, size_t n, size_t *out_length)
{
    return deflate_with(data, n, 16384, false, out_length);
}

uint8_t *pack_deflate_png(const uint8_t *data, size_t n, size_t *out_length)
{
    return deflate_with(data, n, 1024, true, out_length);
}

// ---------------------------------------------------------------------------
// Decompressor
// ---------------------------------------------------------------------------

namespace {

// Decode table entry: bits 0-4 code length (bits to drop), 5-8 extra bits (or
// subtable index bits), 9-12 flags, 16-31 value (literal, base, subtable offset).
enum : uint32_t {
    kLiteral = 1u << 9,
    kEndOfBlock = 1u << 10,
    kSubtable = 1u << 11,
    kInvalid = 1u << 12,
};
constexpr int kLitLenRoot = 11;
constexpr int kDistRoot = 8;
constexpr int kCodeLenRoot = 7;
// The bits of the root tables a block is decoded with. Wide roots decode long
// blocks fastest; a short block (most of the level's packed records) would
// spend longer filling them than decoding, so it gets narrow ones.
struct TableRoots {
    int litlen, dist;
};
constexpr TableRoots kWideRoots = {kLitLenRoot, kDistRoot};
constexpr TableRoots kNarrowRoots = {9, 6};
constexpr size_t kShortBlockOutput = 32 * 1024;  // at most this much output left: narrow roots
// Root table plus the largest possible subtables (one per long code at most),
// for either root.
constexpr int table_room(int root, int symbols) { return (1 << root) + symbols * (1 << (15 - root)); }
constexpr int kLitLenTableSize = std::max(table_room(kWideRoots.litlen, 288), table_room(kNarrowRoots.litlen, 288));
constexpr int kDistTableSize = std::max(table_room(kWideRoots.dist, 32), table_room(kNarrowRoots.dist, 32));

inline uint32_t entry_length(uint32_t e) { return e & 31; }
inline uint32_t entry_extra(uint32_t e) { return (e >> 5) & 15; }

struct SymbolTemplates {
    uint32_t litlen[288];
    uint32_t dist[32];
    uint32_t codelen[19];
};

struct FixedTables {
    uint32_t litlen[kLitLenTableSize];
    uint32_t dist[kDistTableSize];
};

const SymbolTemplates &symbol_templates()
{
    static const SymbolTemplates t = [] {
        SymbolTemplates s{};
        for (int i = 0; i < 256; i++) s.litlen[i] = kLiteral | ((uint32_t)i << 16);
        s.litlen[256] = kEndOfBlock;
        for (int i = 257; i < 286; i++)
            s.litlen[i] = ((uint32_t)kLengthBase[i - 257] << 16) | ((uint32_t)kLengthExtra[i - 257] << 5);
        s.litlen[286] = s.litlen[287] = kInvalid;
        for (int i = 0; i < 30; i++)
            s.dist[i] = ((uint32_t)kDistBase[i] << 16) | ((uint32_t)kDistExtra[i] << 5);
        s.dist[30] = s.dist[31] = kInvalid;
        for (int i = 0; i < 19; i++) s.codelen[i] = (uint32_t)i << 16;
        return s;
    }();
    return t;
}

// Copies the first n entries of the table after themselves (n a power of two).
// Written out rather than left to memcpy: the string copy it becomes starts
// slowly on copies this short and this close.
inline void double_table(uint32_t *table, int n)
{
    uint32_t *__restrict to = table + n;
    const uint32_t *__restrict from = table;
#if defined(__SSE2__)
    if (n >= 4) {
        for (int k = 0; k < n; k += 4)
            _mm_storeu_si128((__m128i *)(to + k), _mm_loadu_si128((const __m128i *)(from + k)));
        return;
    }
#endif
    for (int k = 0; k < n; k++) to[k] = from[k];
}

// Builds a decode table indexed by the next root bits of the stream. Rejects
// over-subscribed codes; an incomplete code (written by older versions of the
// compressor) is accepted and its unused bit patterns decode as invalid.
//
// The root table is filled a code length at a time: the entries of the codes
// of length len are written once each into a table of 2^len entries, which is
// then doubled (copied after itself) for the next length, so that a short code
// reaches every entry that starts with its bits without a store per entry.
// Small streams pay for a table per block, and this keeps that cheap.
bool build_decode_table(const uint8_t *lens, int n, const uint32_t *templates, uint32_t *table, int root)
{
    // Four counts per length, summed after: one count bumped over and over
    // waits on its own last store.
    int partial[4][kMaxCodeLength + 1] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; k++) partial[k][lens[i + k]]++;
    for (; i < n; i++) partial[0][lens[i]]++;
    int count[kMaxCodeLength + 1];
    for (int len = 0; len <= kMaxCodeLength; len++)
        count[len] = partial[0][len] + partial[1][len] + partial[2][len] + partial[3][len];
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeLength; len++) {
        left = (left << 1) - count[len];
        if (left < 0) return false;
    }
    const bool complete = left == 0;
    const int root_size = 1 << root;
    int next[kMaxCodeLength + 1];
    int code = 0;
    for (int len = 1; len <= kMaxCodeLength; len++) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    // The symbols by code length, each length in symbol order (the canonical order).
    int first_of[kMaxCodeLength + 2];
    first_of[1] = 0;
    for (int len = 1; len <= kMaxCodeLength; len++) first_of[len + 1] = first_of[len] + count[len];
    uint16_t by_length[288];
    {
        int at[kMaxCodeLength + 1];
        memcpy(at, first_of, sizeof at);
        for (int s = 0; s < n; s++)
            if (lens[s]) by_length[at[lens[s]]++] = (uint16_t)s;
    }

    // The table starts at the shortest length in use (all of it invalid) and
    // holds 2^filled entries.
    int filled = 1;
    while (filled < root && count[filled] == 0) filled++;
    for (int k = 0; k < 1 << filled; k++) table[k] = kInvalid;
    for (int len = filled; len <= root; len++) {
        if (len > filled) {
            double_table(table, 1 << filled);
            filled = len;
        }
        for (int k = first_of[len]; k < first_of[len + 1]; k++) {
            const int s = by_length[k];
            table[reverse_bits((uint32_t)next[len]++, len)] = templates[s] | (uint32_t)len;
        }
    }

    bool has_long = false;
    for (int len = root + 1; len <= kMaxCodeLength; len++) has_long |= count[len] != 0;
    if (!has_long) return true;
    // Codes longer than the root: a subtable per root prefix, as wide as the
    // longest code under that prefix needs.
    // The subtables lie after the root table in the order of their prefixes.
    uint8_t sub_bits[1 << kLitLenRoot];
    uint32_t sub_offset[1 << kLitLenRoot];
    uint16_t prefixes[288];
    int prefix_count = 0;
    int codes[kMaxCodeLength + 1];
    memcpy(codes, next, sizeof codes);
    for (int k = first_of[root + 1]; k < first_of[kMaxCodeLength + 1]; k++) {
        const int len = lens[by_length[k]];
        const uint32_t prefix = reverse_bits((uint32_t)codes[len]++, len) & (root_size - 1);
        if (table[prefix] != kSubtable) {  // first long code under this prefix
            table[prefix] = kSubtable;
            sub_bits[prefix] = 0;
            prefixes[prefix_count++] = (uint16_t)prefix;
        }
        if (len - root > sub_bits[prefix]) sub_bits[prefix] = (uint8_t)(len - root);
    }
    std::sort(prefixes, prefixes + prefix_count);
    uint32_t offset = root_size;
    for (int k = 0; k < prefix_count; k++) {
        const int p = prefixes[k];
        table[p] = kSubtable | (offset << 16) | ((uint32_t)sub_bits[p] << 5) | (uint32_t)root;
        sub_offset[p] = offset;
        if (!complete)
            for (uint32_t e = 0; e < (1u << sub_bits[p]); e++) table[offset + e] = kInvalid;
        offset += 1u << sub_bits[p];
    }
    for (int k = first_of[root + 1]; k < first_of[kMaxCodeLength + 1]; k++) {
        const int s = by_length[k];
        const int len = lens[s];
        uint32_t rev = reverse_bits((uint32_t)next[len]++, len);
        uint32_t prefix = rev & (root_size - 1);
        uint32_t base = sub_offset[prefix];
        uint32_t size = 1u << sub_bits[prefix];
        uint32_t e = templates[s] | (uint32_t)(len - root);
        for (uint32_t i = rev >> root; i < size; i += 1u << (len - root)) table[base + i] = e;
    }
    return true;
}

const FixedTables &fixed_tables()
{
    static const FixedTables *tables = [] {
        FixedTables *t = new FixedTables;
        uint8_t lens[288];
        for (int i = 0; i < 288; i++) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_decode_table(lens, 288, symbol_templates().litlen, t->litlen, kLitLenRoot);
        uint8_t dl[32];
        for (int i = 0; i < 32; i++) dl[i] = 5;
        build_decode_table(dl, 32, symbol_templates().dist, t->dist, kDistRoot);
        return t;
    }();
    return *tables;
}

enum class BlockEnd { EndOfBlock, Limit, Error };

// A match copy that writes nothing past to + length, for a distance that may
// be shorter than the length: the copy then repeats the distance's bytes. A
// byte loop waits on each byte it has just stored; past a short match, the
// repeated run is copied from its start in pieces that double, each one
// already written. (The pointers are the caller's copies: a byte stored
// through a member pointer makes every member be read again.)
inline void copy_match(uint8_t *to, size_t distance, size_t length)
{
    const uint8_t *from = to - distance;
    if (length <= 16) {
        for (size_t k = 0; k < length; k++) to[k] = from[k];
        return;
    }
    while (length > distance) {
        memcpy(to, from, distance);
        to += distance;
        length -= distance;
        distance += distance;
    }
    memcpy(to, from, length);
}

struct Inflater {
    const uint8_t *in;
    const uint8_t *in_end;
    uint64_t bitbuf = 0;
    unsigned bitsleft = 0;
    unsigned phantom = 0;  // bits of zero padding fed in past the end of the input
    uint8_t *out_start;
    uint8_t *out;
    uint8_t *out_end;
    // End of the last 8-byte match copy, which may run up to 7 bytes past the
    // match; pack_inflate clears what lies past the output when it returns.
    uint8_t *copy_end = nullptr;

    void refill_slow()
    {
        while (bitsleft <= 56) {
            if (in < in_end)
                bitbuf |= (uint64_t)*in++ << bitsleft;
            else
                phantom += 8;
            bitsleft += 8;
        }
    }
    // The bits of a partly loaded byte above bitsleft are the stream's own
    // bits, so loading that byte again later changes nothing.
    void refill_fast()
    {
        bitbuf |= load64_le(in) << bitsleft;
        in += (63 - bitsleft) >> 3;
        bitsleft |= 56;
    }
    void drop(unsigned n)
    {
        bitbuf >>= n;
        bitsleft -= n;
    }
    bool truncated() const { return phantom > bitsleft; }
    // The fast refill while 8 input bytes remain (no end to watch for).
    void refill()
    {
        if (in_end - in >= 8)
            refill_fast();
        else
            refill_slow();
    }
    // Reads n <= 32 bits; false when the input has ended.
    bool bits(unsigned n, uint32_t *value)
    {
        if (bitsleft < n) refill();
        *value = (uint32_t)(bitbuf & ((1ull << n) - 1));
        drop(n);
        return !truncated();
    }

    BlockEnd stored_block();
    bool dynamic_tables(uint32_t *litlen, uint32_t *dist, TableRoots roots);
    BlockEnd huffman_block(const uint32_t *litlen, const uint32_t *dist, TableRoots roots);
};

BlockEnd Inflater::stored_block()
{
    drop(bitsleft & 7);
    // Hand the whole bytes still in the bit buffer back to the input.
    unsigned buffered = bitsleft / 8;
    unsigned padding = phantom / 8;
    if (padding > buffered) return BlockEnd::Error;
    in -= buffered - padding;
    bitbuf = 0;
    bitsleft = 0;
    phantom = 0;
    if (in_end - in < 4) return BlockEnd::Error;
    uint32_t len = in[0] | (in[1] << 8);
    uint32_t nlen = in[2] | (in[3] << 8);
    in += 4;
    if ((len ^ 0xFFFF) != nlen) return BlockEnd::Error;
    size_t room = (size_t)(out_end - out);
    size_t avail = (size_t)(in_end - in);
    size_t n = len;
    if (n > room) n = room;
    if (n > avail) n = avail;
    memcpy(out, in, n);
    out += n;
    in += n;
    if (n < len && n == avail && n < room) return BlockEnd::Error;
    return n < len ? BlockEnd::Limit : BlockEnd::EndOfBlock;
}

bool Inflater::dynamic_tables(uint32_t *litlen, uint32_t *dist, TableRoots roots)
{
    uint32_t hlit, hdist, hclen;
    if (!bits(5, &hlit) || !bits(5, &hdist) || !bits(4, &hclen)) return false;
    const int nlit = (int)hlit + 257, ndist = (int)hdist + 1, ncl = (int)hclen + 4;
    if (nlit > 286 || ndist > 30) return false;
    uint8_t cl_lens[19] = {0};
    for (int i = 0; i < ncl; i++) {
        uint32_t v;
        if (!bits(3, &v)) return false;
        cl_lens[kCodeLengthOrder[i]] = (uint8_t)v;
    }
    uint32_t cl_table[1 << kCodeLenRoot];
    if (!build_decode_table(cl_lens, 19, symbol_templates().codelen, cl_table, kCodeLenRoot)) return false;
    uint8_t lens[286 + 30];
    int total = nlit + ndist;
    int i = 0;
    while (i < total) {
        if (bitsleft < 16) refill();
        uint32_t e = cl_table[bitbuf & ((1u << kCodeLenRoot) - 1)];
        if (e & kInvalid) return false;
        drop(entry_length(e));
        if (truncated()) return false;
        uint32_t sym = e >> 16;
        if (sym < 16) {
            lens[i++] = (uint8_t)sym;
            continue;
        }
        uint32_t extra;
        int repeat;
        uint8_t value = 0;
        if (sym == 16) {
            if (i == 0) return false;
            if (!bits(2, &extra)) return false;
            repeat = 3 + (int)extra;
            value = lens[i - 1];
        } else if (sym == 17) {
            if (!bits(3, &extra)) return false;
            repeat = 3 + (int)extra;
        } else {
            if (!bits(7, &extra)) return false;
            repeat = 11 + (int)extra;
        }
        if (i + repeat > total) return false;
        memset(lens + i, value, (size_t)repeat);
        i += repeat;
    }
    return build_decode_table(lens, nlit, symbol_templates().litlen, litlen, roots.litlen) &&
           build_decode_table(lens + nlit, ndist, symbol_templates().dist, dist, roots.dist);
}

constexpr size_t kFastOutputMargin = 258 + 16;

BlockEnd Inflater::huffman_block(const uint32_t *litlen, const uint32_t *dist, TableRoots roots)
{
    const uint32_t lit_mask = (1u << roots.litlen) - 1;
    const uint32_t dist_mask = (1u << roots.dist) - 1;
    for (;;) {
        // Fast loop: one refill gives at least 56 bits, enough for a length and
        // a distance with their extra bits; the output has room for a whole
        // match plus the overshoot of 8-byte copies.
        while (in_end - in >= 8 && (size_t)(out_end - out) >= kFastOutputMargin) {
            refill_fast();
            uint32_t e = litlen[bitbuf & lit_mask];
            if (e & kSubtable) {
                drop((unsigned)roots.litlen);
                e = litlen[(e >> 16) + (bitbuf & ((1u << entry_extra(e)) - 1))];
            }
            drop(entry_length(e));
            if (e & kLiteral) {
                *out++ = (uint8_t)(e >> 16);
                // A second literal fits in the bits left after the first.
                uint32_t e2 = litlen[bitbuf & lit_mask];
                if ((e2 & kLiteral) && bitsleft >= 15) {
                    drop(entry_length(e2));
                    *out++ = (uint8_t)(e2 >> 16);
                }
                continue;
            }
            if (e & (kEndOfBlock | kInvalid)) return (e & kInvalid) ? BlockEnd::Error : BlockEnd::EndOfBlock;
            uint32_t extra = entry_extra(e);
            size_t length = (e >> 16) + (bitbuf & ((1u << extra) - 1));
            drop(extra);
            e = dist[bitbuf & dist_mask];
            if (e & kSubtable) {
                drop((unsigned)roots.dist);
                e = dist[(e >> 16) + (bitbuf & ((1u << entry_extra(e)) - 1))];
            }
            if (e & kInvalid) return BlockEnd::Error;
            drop(entry_length(e));
            extra = entry_extra(e);
            size_t distance = (e >> 16) + (bitbuf & ((1u << extra) - 1));
            drop(extra);
            if (distance > (size_t)(out - out_start)) return BlockEnd::Error;
            const uint8_t *src = out - distance;
            uint8_t *stop = out + length;
            if (distance >= 8) {
                do {
                    memcpy(out, src, 8);
                    out += 8;
                    src += 8;
                } while (out < stop);
                copy_end = out;
            } else if (distance == 1) {
                memset(out, *src, length);
            } else {
                copy_match(out, distance, length);
            }
            out = stop;
        }

        // Careful path near the ends of the input and the output.
        if (out == out_end) return BlockEnd::Limit;
        refill_slow();
        uint32_t e = litlen[bitbuf & lit_mask];
        if (e & kSubtable) {
            drop((unsigned)roots.litlen);
            e = litlen[(e >> 16) + (bitbuf & ((1u << entry_extra(e)) - 1))];
        }
        if (e & kInvalid) return BlockEnd::Error;
        drop(entry_length(e));
        if (truncated()) return BlockEnd::Error;
        if (e & kLiteral) {
            *out++ = (uint8_t)(e >> 16);
            continue;
        }
        if (e & kEndOfBlock) return BlockEnd::EndOfBlock;
        uint32_t extra = entry_extra(e);
        size_t length = (e >> 16) + (bitbuf & ((1u << extra) - 1));
        drop(extra);
        e = dist[bitbuf & dist_mask];
        if (e & kSubtable) {
            drop((unsigned)roots.dist);
            e = dist[(e >> 16) + (bitbuf & ((1u << entry_extra(e)) - 1))];
        }
        if (e & kInvalid) return BlockEnd::Error;
        drop(entry_length(e));
        extra = entry_extra(e);
        size_t distance = (e >> 16) + (bitbuf & ((1u << extra) - 1));
        drop(extra);
        if (truncated()) return BlockEnd::Error;
        if (distance > (size_t)(out - out_start)) return BlockEnd::Error;
        size_t room = (size_t)(out_end - out);
        if (length > room) length = room;
        copy_match(out, distance, length);
        out += length;
    }
}

}  // namespace

size_t pack_inflate(const uint8_t *in, size_t in_length, uint8_t *out, size_t limit, bool *ok)
{
    Inflater s;
    s.in = in;
    s.in_end = in + in_length;
    s.out_start = s.out = out;
    s.out_end = out + limit;
    // The tables of dynamic blocks, kept per thread: a level's load inflates
    // hundreds of short streams.
    struct DynamicTables {
        uint32_t litlen[kLitLenTableSize];
        uint32_t dist[kDistTableSize];
    };
    thread_local std::unique_ptr<DynamicTables> kept_tables;
    DynamicTables *dynamic = nullptr;
    bool good = false;
    for (;;) {
        if (s.out == s.out_end) {
            good = true;
            break;
        }
        uint32_t final_block, type;
        if (!s.bits(1, &final_block) || !s.bits(2, &type)) break;
        BlockEnd end;
        if (type == 0) {
            end = s.stored_block();
        } else if (type == 1) {
            const FixedTables &f = fixed_tables();
            end = s.huffman_block(f.litlen, f.dist, kWideRoots);
        } else if (type == 2) {
            if (!kept_tables) kept_tables.reset(new (std::nothrow) DynamicTables);
            dynamic = kept_tables.get();
            const TableRoots roots = (size_t)(s.out_end - s.out) > kShortBlockOutput ? kWideRoots : kNarrowRoots;
            if (!dynamic || !s.dynamic_tables(dynamic->litlen, dynamic->dist, roots)) break;
            end = s.huffman_block(dynamic->litlen, dynamic->dist, roots);
        } else {
            break;
        }
        if (end == BlockEnd::Error) break;
        if (end == BlockEnd::Limit || final_block) {
            good = true;
            break;
        }
    }
    // A copy writes at least 8 bytes from where the match before it ended, so
    // the last one reaches furthest.
    if (s.copy_end > s.out) memset(s.out, 0, (size_t)(s.copy_end - s.out));
    if (ok) *ok = good;
    return (size_t)(s.out - out);
}
