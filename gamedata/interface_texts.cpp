/*
 * Loads the menu texts and the credits from one file into two global arrays of heap strings. A
 * single line reader serves all stages, so their order matters: the numbered texts, one separating
 * line, then credits up to the end marker. Each reading first frees the strings of the one before,
 * so pointers kept from an earlier reading go stale. Damage and missing parts are noted along the
 * way and reported in log messages, while the reading carries on.
 */
#include "gamedata/interface_texts.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"

char *interface_texts[INTERFACE_TEXT_COUNT + 1];
char *credit_lines[CREDIT_LINE_CAPACITY];
int32_t credit_line_count;

namespace {

const char *const CREDITS_PATH = "data/credits.txt";
const char *const END_MARKER = "[END]";

// Splits bytes into lines. A line ends at LF, CR LF or a lone CR; the line
// end is not part of the line. Lines are cut at CREDIT_LINE_LENGTH.
class LineReader {
public:
    explicit LineReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    bool next(std::string *line)
    {
        // Only running out of bytes ends the reading: an empty line still returns true, and a line
        // end at the very end of the file starts no further line.
        if (pos_ >= bytes_.size())
            return false;
        ++number_;
        line->clear();
        while (pos_ < bytes_.size()) {
            const char c = static_cast<char>(bytes_[pos_++]);
            if (c == '\n')
                break;
            if (c == '\r') {
                // Without this, each CR LF would count as two lines and shift the numbering of the
                // texts.
                if (pos_ < bytes_.size() && bytes_[pos_] == '\n')
                    ++pos_;
                break;
            }
            // The excess bytes are still consumed, so the tail of a long line is not taken for the
            // next one.
            if (line->size() < static_cast<size_t>(CREDIT_LINE_LENGTH))
                *line += c;
        }
        return true;
    }

    // The number of the line the last next() read, from 1.
    int number() const { return number_; }

private:
    // A reference, not a copy: the vector must outlive the reader and stay unchanged.
    const std::vector<uint8_t> &bytes_;
    size_t pos_ = 0;
    int number_ = 0;
};

// Notes the first line of the file that holds bytes no screen text shows.
struct FirstUnshownLine {
    int number = 0;
    std::string text;
    void check(const LineReader &reader, const std::string &line)
    {
        // 0 can mean "none found yet" because line numbers start at 1.
        if (number == 0 && game_text_has_control_bytes(line.data(), line.size())) {
            number = reader.number();
            text = line;
        }
    }
};

// A new string of the line without its tabs.
char *copy_without_tabs(const std::string &line)
{
    std::string kept;
    for (char c : line)
        if (c != '\t')
            kept += c;
    // Allocated with malloc to match the free in release_texts.
    char *copy = static_cast<char *>(std::malloc(kept.size() + 1));
    std::memcpy(copy, kept.c_str(), kept.size() + 1);
    return copy;
}

void release_texts()
{
    for (char *&text : interface_texts) {
        std::free(text);
        text = nullptr;
    }
    // Only entries below the count are freed, so the count must match the filled entries and is
    // cleared last.
    for (int i = 0; i < credit_line_count; ++i) {
        std::free(credit_lines[i]);
        credit_lines[i] = nullptr;
    }
    credit_line_count = 0;
}

} // namespace

bool game_text_has_control_bytes(const char *line, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // As a signed char, bytes from 0x80 up would be negative and fall below 0x20; unsigned,
        // accented letters of 8-bit character sets pass.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return true;
    }
    return false;
}

void game_read_interface_texts()
{
    release_texts();
    std::vector<uint8_t> bytes;
    // No early return here: the loop below still has to give each entry a string.
    if (!file_read_all(CREDITS_PATH, &bytes))
        log_message("game", "%s cannot be read; the menus have no texts", CREDITS_PATH);
    LineReader reader(bytes);
    FirstUnshownLine unshown;
    std::string line;
    int texts_read = 0;
    interface_texts[0] = copy_without_tabs("");
    for (int i = 1; i <= INTERFACE_TEXT_COUNT; ++i) {
        const bool have = reader.next(&line);
        texts_read += have;
        if (have)
            unshown.check(reader, line);
        interface_texts[i] = copy_without_tabs(have ? line : std::string());
    }
    if (!bytes.empty() && texts_read < INTERFACE_TEXT_COUNT)
        log_message("game", "%s holds %d interface texts of %d; the rest are empty", CREDITS_PATH, texts_read,
                    INTERFACE_TEXT_COUNT);
    reader.next(&line);   // the line between the texts and the credits
    bool ended = false, full = false;
    while (reader.next(&line)) {
        // Compared before tabs are removed and in full, so "[END]" followed by a space or tab is
        // an ordinary credit line.
        if (line == END_MARKER) {
            ended = true;
            break;
        }
        // Comes after the marker test, so a file with exactly 1024 credit lines and then the
        // marker is not reported as too long.
        if (credit_line_count == CREDIT_LINE_CAPACITY) {
            log_message("game", "%s: only the first %d credit lines are kept", CREDITS_PATH, CREDIT_LINE_CAPACITY);
            full = true;
            break;
        }
        unshown.check(reader, line);
        credit_lines[credit_line_count++] = copy_without_tabs(line);
    }
    if (unshown.number > 0)
        log_message("game", "%s, line %d: \"%s\" holds bytes that are not text; is the file damaged?", CREDITS_PATH,
                    unshown.number, unshown.text.c_str());
    // Too few texts or too many credits have already been reported, and in the second case the
    // reading stopped before it could meet the marker.
    if (texts_read == INTERFACE_TEXT_COUNT && !ended && !full)
        log_message("game", "%s ends without its last line %s; is the file cut short?", CREDITS_PATH, END_MARKER);
}
