#include "world/bot_eviction.h"

#include <cstring>
#include <string>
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
            step();
        if (pos_ >= bytes_.size())
            return false;
        word_line_ = line_;
        size_t n = 0;
        cut_ = false;
        for (; pos_ < bytes_.size() && !is_blank(bytes_[pos_]); ++pos_) {
            if (n + 1 < size)
                out[n++] = static_cast<char>(bytes_[pos_]);
            else
                cut_ = true;
        }
        out[n] = '\0';
        return true;
    }
    // The line of the last word, from 1, and whether it was cut.
    int line() const { return word_line_; }
    bool cut() const { return cut_; }

private:
    // Steps over one blank, counting LF, CR LF and a lone CR as line ends.
    void step()
    {
        const uint8_t c = bytes_[pos_++];
        if (c == '\n' || (c == '\r' && (pos_ >= bytes_.size() || bytes_[pos_] != '\n')))
            ++line_;
    }

    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
    int line_ = 1, word_line_ = 0;
    bool cut_ = false;
};

// The leading decimal number of a word, as "%d" reads it; false when there is
// none. `whole` tells whether the number is all the word holds.
bool parse_count(const char *word, long *value, bool *whole)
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
    *whole = *p == '\0';
    return true;
}

// A bot's file path as the bot spawn builds it: "data/" + name + ".txt".
bool is_character_path(const char *name)
{
    const size_t n = std::strlen(name);
    return n > 9 && std::strncmp(name, "data/", 5) == 0 && std::strcmp(name + n - 4, ".txt") == 0;
}

// The first word of the file that cannot mean what it stands for; told once.
struct FirstUnread {
    int line = 0;
    std::string word, why;
    void note(const WordReader &reader, const char *text, const char *reason)
    {
        if (line > 0)
            return;
        line = reader.line();
        word = text;
        why = reason;
    }
};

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
    FirstUnread unread;
    char word[BOT_EVICTION_NAME_SIZE];
    long count = 0;
    bool whole = true;
    if (!reader.word(word, sizeof word) || !parse_count(word, &count, &whole)) {
        log_message("game", "%s does not start with a count; no bot is left out", path);
        return;
    }
    if (!whole)
        unread.note(reader, word, "is not a count: its leading number is used");
    else if (count < 0)
        unread.note(reader, word, "is a count below 0: no name is read");
    const long announced = count;
    if (count > BOT_EVICTION_CAPACITY) {
        log_message("game", "%s: %ld names asked for, only the first %d are kept", path, count,
                    BOT_EVICTION_CAPACITY);
        count = BOT_EVICTION_CAPACITY;
    }
    bool short_of_names = false;
    for (long i = 0; i < announced; ++i) {
        char *name = i < count ? bot_eviction_names[bot_eviction_count] : word;
        if (!reader.word(name, BOT_EVICTION_NAME_SIZE)) {
            log_message("game", "%s: %ld names announced, %d found", path, announced, bot_eviction_count);
            short_of_names = true;
            break;
        }
        if (i >= count)
            continue;
        ++bot_eviction_count;
        if (reader.cut())
            unread.note(reader, name, "is longer than 127 characters and is cut there");
        else if (!is_character_path(name))
            unread.note(reader, name, "is no character file (data/NAME.txt) and leaves no bot out");
    }
    if (!short_of_names && reader.word(word, sizeof word))
        unread.note(reader, word, "lies past the names the count announces and is ignored");
    if (unread.line > 0)
        log_message("game", "%s, line %d: \"%s\" %s", path, unread.line, unread.word.c_str(), unread.why.c_str());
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
