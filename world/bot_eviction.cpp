#include "world/bot_eviction.h"

#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"
#include "world/world_network.h"

int32_t bot_eviction_count;
char bot_eviction_names[BOT_EVICTION_CAPACITY][BOT_EVICTION_NAME_SIZE];

namespace {

// Whitespace as the C library's "%s" and "%d" conversions skip it.
bool is_blank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class WordReader {
public:
    explicit WordReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}

    // The next word cut to size - 1 bytes (the rest of it is skipped); false
    // at the end of the bytes.
    bool word(char *out, size_t size)
    {
        while (pos_ < bytes_.size() && is_blank(bytes_[pos_]))
            ++pos_;
        if (pos_ >= bytes_.size())
            return false;
        size_t n = 0;
        for (; pos_ < bytes_.size() && !is_blank(bytes_[pos_]); ++pos_)
            if (n + 1 < size)
                out[n++] = static_cast<char>(bytes_[pos_]);
        out[n] = '\0';
        return true;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
};

// The leading decimal number of a word, as "%d" reads it; false when there is none.
bool parse_count(const char *word, long *value)
{
    const char *p = word;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < 1000000)
            v = v * 10 + (*p - '0');
    *value = negative ? -v : v;
    return true;
}

} // namespace

void game_read_bot_eviction_list(const char *path)
{
    bot_eviction_count = 0;
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, &bytes)) {
        log_message("game", "%s cannot be read; no bot is left out", path);
        return;
    }
    WordReader reader(bytes);
    char word[BOT_EVICTION_NAME_SIZE];
    long count = 0;
    if (!reader.word(word, sizeof word) || !parse_count(word, &count)) {
        log_message("game", "%s does not start with a count; no bot is left out", path);
        return;
    }
    if (count > BOT_EVICTION_CAPACITY) {
        log_message("game", "%s: %ld names asked for, only the first %d are kept", path, count,
                    BOT_EVICTION_CAPACITY);
        count = BOT_EVICTION_CAPACITY;
    }
    for (long i = 0; i < count; ++i) {
        if (!reader.word(bot_eviction_names[bot_eviction_count], BOT_EVICTION_NAME_SIZE)) {
            log_message("game", "%s: %ld names announced, %d found", path, count, bot_eviction_count);
            break;
        }
        ++bot_eviction_count;
    }
}

int game_is_bot_evicted(const char *path)
{
    if (game_network_mode == 0 || !path)
        return 0;
    for (int i = 0; i < bot_eviction_count; ++i)
        if (std::strcmp(bot_eviction_names[i], path) == 0)
            return 1;
    return 0;
}
