// The compiler's two diagnostic channels: the per-unit compile log and the
// error report (off, an error log file, or the message list).
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int script_error_mode = 0;
char script_error_log_path[260] = "script_errors.log";
List<char *> script_messages;
int script_diagnostic_line = 0;
char script_compile_log[SCRIPT_COMPILE_LOG_SIZE];
int32_t script_compile_log_length = 0;
char script_log_function_name[SCRIPT_TEXT_SIZE];
int script_generation_errors = 0;
ScriptCompileSummary script_compile_summary;

namespace {

// The length of the UTF-8 sequence that starts text, 0 when it is not one
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
int utf8_sequence_length(const unsigned char *text)
{
    const unsigned char lead = text[0];
    int length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high)
        return 0;
    for (int i = 2; i < length; i++)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return length;
}

// Appends count bytes to the summary; false, and nothing appended, when they
// do not fit.
bool put(const char *bytes, int32_t count)
{
    ScriptCompileSummary &summary = script_compile_summary;
    if (summary.length + count > SCRIPT_SUMMARY_SIZE - 1)
        return false;
    std::memcpy(summary.text + summary.length, bytes, static_cast<size_t>(count));
    summary.length += count;
    summary.text[summary.length] = '\0';
    return true;
}

// Appends text to the summary as printable UTF-8, after "; " when the summary
// holds something already. A piece that does not fit is cut between two
// characters.
void summarise(const char *text)
{
    // A separator goes in only with room for something after it.
    const int32_t length = script_compile_summary.length;
    if (length > 0 && (!text[0] || length + 3 > SCRIPT_SUMMARY_SIZE - 1 || !put("; ", 2)))
        return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        if (*p < 0x80) {
            char c = static_cast<char>(*p);
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
            else if (*p < 0x20 || *p == 0x7F)
                c = '?';
            if (!put(&c, 1))
                return;
            p++;
            continue;
        }
        const int length = utf8_sequence_length(p);
        if (length == 0 ? !put("?", 1) : !put(reinterpret_cast<const char *>(p), length))
            return;
        p += length == 0 ? 1 : length;
    }
}

}  // namespace

void script_compile_summary_reset()
{
    script_compile_summary.text[0] = '\0';
    script_compile_summary.length = 0;
    script_compile_summary.units = 0;
    script_compile_summary.failed = false;
}

void script_messages_append(const char *text)
{
    list_append(&script_messages, strdup(text));
}

static void release_message(char **text)
{
    std::free(*text);
}

void script_messages_clear()
{
    list_clear(&script_messages, release_message);
}

void script_report_error(const char *statement, const char *message)
{
    if (!statement)
        statement = "";
    char text[SCRIPT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "In line %d, \"%s\" -> [%s]", script_diagnostic_line, statement, message);
    script_tabs_to_blanks(text);
    summarise(text);
    if (script_error_mode == 2) {
        char *copy = static_cast<char *>(std::calloc(SCRIPT_TEXT_SIZE, 1));
        std::memcpy(copy, text, std::strlen(text) + 1);
        list_append(&script_messages, copy);
    } else if (script_error_mode == 1) {
        FILE *file = std::fopen(script_error_log_path, "a");
        if (!file)
            return;
        std::fprintf(file, "In line %d, %c%s%c\n", script_diagnostic_line, '"', statement, '"');
        std::fprintf(file, "%s\n", message);
        std::fclose(file);
    }
}

// A line that does not fit in what is left of the log is dropped whole.
void script_log_message(const char *message)
{
    char line[SCRIPT_TEXT_SIZE * 3];
    int n = std::snprintf(line, sizeof line, "%s::%s\r\n", script_log_function_name, message);
    if (n < 0 || n >= static_cast<int>(sizeof line))
        return;
    line[n - 2] = '\0';  // the summary is one line
    summarise(line);
    line[n - 2] = '\r';
    if (script_compile_log_length + n >= SCRIPT_COMPILE_LOG_SIZE)
        return;
    std::memcpy(script_compile_log + script_compile_log_length, line, static_cast<size_t>(n) + 1);
    script_compile_log_length += n;
}

void script_log_reset()
{
    script_compile_log_length = 0;
    script_compile_log[0] = '\0';
}
