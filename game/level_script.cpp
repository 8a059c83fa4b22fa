/*
 * Compiles a level's script file into the one shared program, level_program, and runs its
 * functions under an instruction limit. The compile works through the script compiler's global
 * state: the summary is reset, the target pointer is set just for the read, and the summary's
 * flags and text then decide between a refusal, a logged warning and silence. Compiling also
 * stores the path and clears the two message flags that the runs use, so it has to come before the
 * runs of that level.
 */
#include "game/level_script.h"

#include <filesystem>
#include <string>

#include "base/defs.h"
#include "base/log.h"
#include "base/text_stream.h"
#include "game/level_host.h"

ScriptProgram level_program;

namespace {

// The file the level program came from, named by the run-time messages.
std::string compiled_path;
// Each run-time fault is told once per level.
bool told_too_long = false;
bool told_too_deep = false;

// Compiles what the file holds into level_program; the reason it cannot be
// played, or null.
const char *compile_into_level_program(TextStream *stream)
{
    script_compile_summary_reset();
    script_compile_target = &level_program;
    defs_read_stream(level_script_keywords, stream);
    script_compile_target = nullptr;
    const ScriptCompileSummary &summary = script_compile_summary;
    if (summary.units == 0)
        return "holds no PROG block";
    // A missing LOOP is named as the reason just when the compile itself reported no failure;
    // otherwise the compile failure is the reason given.
    if (!summary.failed && !level_program.loop)
        return "has no LOOP function";
    // The || skips linking after a failed compile, so the linker is not given a half-built
    // program.
    if (summary.failed || !script_link_program(&level_program, level_host_symbols, level_host_members))
        return "does not compile or link";
    return nullptr;
}

}  // namespace

bool level_script_compile(const char *path)
{
    compiled_path = path;
    told_too_long = told_too_deep = false;
    TextStream stream;
    if (!tstream_open(&stream, path)) {
        // The error_code overload reports trouble through its argument instead of throwing; a
        // failed query then counts as "does not exist".
        std::error_code error;
        const bool exists = std::filesystem::exists(path, error);
        log_message("game", "level script %s %s", path, exists ? "cannot be read" : "does not exist");
        return false;
    }
    const char *refusal = compile_into_level_program(&stream);
    tstream_close(&stream);
    const char *reasons = script_compile_summary.text;
    if (refusal) {
        if (reasons[0])
            log_message("game", "level script %s %s: %s", path, refusal, reasons);
        else
            log_message("game", "level script %s %s", path, refusal);
        // A refused script may already have put functions into level_program, so they are released
        // before returning.
        script_free_program(&level_program);
        return false;
    }
    if (reasons[0])
        log_message("game", "level script %s: %s", path, reasons);
    return true;
}

void level_script_run(ScriptFunction *function)
{
    if (!function)
        return;
    script_set_instruction_limit(LEVEL_SCRIPT_BUDGET);
    script_run_function(function, &level_script_this_word);
    const char *name = function->name ? function->name : "a function";
    if (script_instruction_limit_reached() && !told_too_long) {
        told_too_long = true;
        log_message("game", "level script %s: %s ran too long and was stopped for this frame",
                    compiled_path.c_str(), name);
    }
    if (script_call_depth_reached() && !told_too_deep) {
        told_too_deep = true;
        log_message("game", "level script %s: %s went more than %d calls deep and the deeper calls were skipped",
                    compiled_path.c_str(), name, SCRIPT_MAX_CALL_DEPTH);
    }
    // The limit is a global setting, so it goes back to 0 here and the level's budget does not
    // stay set for scripts run later.
    script_set_instruction_limit(0);
}
