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
    if (script_error_mode == 2) {
        char *text = static_cast<char *>(std::calloc(SCRIPT_TEXT_SIZE, 1));
        std::snprintf(text, SCRIPT_TEXT_SIZE, "In line %d, \"%s\" -> [%s]", script_diagnostic_line,
                      statement, message);
        script_tabs_to_blanks(text);
        list_append(&script_messages, text);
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
