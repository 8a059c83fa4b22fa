// Reading section bodies, lowering if/else into masked blends, registering macros.
//
// Shader assembly has no branches, so an if/else becomes a pair of 0/1 masks
// computed with sge and slt from the condition, and every destination assigned
// in either block becomes one blend of its then value and its else value:
//   d=(then)*ifelse.x+(else)*ifelse.y
// Blocks do not nest: a then block ends at its first "}".
#include "effects/fx_sections.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "effects/fx_tables.h"

namespace {

// The stripper edits the buffer in place and cannot shrink the string object, so the result is
// rebuilt from c_str() to end at the new terminator.
std::string without_white(const std::string &text) {
    std::string copy = text;
    text_strip_blanks_short(&copy[0]);
    return std::string(copy.c_str());
}

// Reads statements up to `delimiter` until one begins with "[" (the next
// header, left for the front end) or the script ends, and joins them with ";".
std::string read_statements(const char *script, int32_t *position, EffectCompiler *ctx,
                            char delimiter, bool skip_empty) {
    std::string work;
    for (;;) {
        // The start of the token is kept so that the raw length can be measured and a header can
        // be handed back unread.
        int32_t before = *position;
        const char *piece = text_next_token_until(delimiter, script, position);
        if (!piece) break;
        // The raw length counts the delimiter the reader stepped over, which is taken off again
        // before the comparison with the returned piece.
        size_t read = static_cast<size_t>(*position - before);
        if (read > 0 && script[*position - 1] == delimiter) read--;
        bool cut = strlen(piece) < read;  // longer than the token reader's buffer
        std::string statement = without_white(piece);
        // This test comes before the length check because a token that starts with a header runs
        // on to the next delimiter and may overflow the buffer without being a bad statement.
        if (!statement.empty() && statement[0] == '[') {
            *position = before;
            break;
        }
        if (cut) {
            fx_note_limit(ctx, "Error: statement longer than %d characters",
                          TEXT_TOKEN_BUFFER_SIZE - 1);
            continue;
        }
        // Blank lines between macro lines are dropped, while an empty statement of a code section
        // stays and becomes an empty line of the lowered text.
        if (skip_empty && statement.empty()) continue;
        work += statement;
        work += ';';
    }
    return work;
}

// Passed to list_clear for each entry; both texts are owned by the entry, and either may be null
// when only one block assigned the destination.
void release_branch(FxBranchEntry *entry) {
    free(entry->then_expr);
    free(entry->else_expr);
    entry->then_expr = nullptr;
    entry->else_expr = nullptr;
}

// Records every ";"-separated piece of a block.
void record_block(const std::string &block, List<FxBranchEntry> *branches, int32_t which,
                  EffectCompiler *ctx) {
    // For "a=b;c=d;" this yields three pieces, the last one empty; pieces without "=" are ignored
    // by fx_record_branch_assignment.
    size_t start = 0;
    for (;;) {
        size_t end = block.find(';', start);
        std::string piece = block.substr(start, end == std::string::npos ? end : end - start);
        fx_record_branch_assignment(piece.c_str(), branches, which, ctx);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// The part of a block text after its first "{" (all of it when there is none).
std::string after_brace(const std::string &text) {
    size_t brace = text.find('{');
    return brace == std::string::npos ? text : text.substr(brace + 1);
}

// Appends the masks and blends of one lowered if; false when the condition
// has neither ">" nor "<".
bool emit_lowered_if(const std::string &condition, List<FxBranchEntry> *branches,
                     std::string *out) {
    size_t greater = condition.find('>');
    size_t less = condition.find('<');
    std::string a, b;
    if (greater != std::string::npos) {
        a = condition.substr(0, greater);
        b = condition.substr(greater + 1);
    } else if (less != std::string::npos) {
        // a<b holds where b>a does: the same masks with the operands swapped.
        a = condition.substr(less + 1);
        b = condition.substr(0, less);
    } else {
        // Nothing has been appended yet, so the caller can report the condition and the output
        // stays as it was before the if.
        return false;
    }
    *out += "ifelse.x=sge(" + a + "," + b + ")\n";
    *out += "ifelse.y=slt(" + a + "," + b + ")\n";
    // There is one blend per destination, in the order of first assignment, and all of them follow
    // the two mask lines they read.
    for (ListNode<FxBranchEntry> *node = branches->first; node; node = node->next) {
        const FxBranchEntry &entry = node->value;
        // A destination assigned in only one block stands for itself in the other, which keeps its
        // old value: if(a>b){c=x;} gives c=(x)*ifelse.x+(c)*ifelse.y.
        const char *then_expr = entry.then_expr ? entry.then_expr : entry.key;
        const char *else_expr = entry.else_expr ? entry.else_expr : entry.key;
        *out += std::string(entry.key) + "=(" + then_expr + ")*ifelse.x+(" + else_expr +
                ")*ifelse.y\n";
    }
    return true;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Statements end at ";" here, so one may span several lines of the script.
char *fx_read_code_section(const char *script, int32_t *position, EffectCompiler *ctx) {
    std::string work = read_statements(script, position, ctx, ';', false);
    return fx_lower_conditional(work.c_str(), ctx);
}

// Each line is a statement here, so braces and "else" on lines of their own reach the lowering
// step with ";" between them.
char *fx_read_macro_section(const char *script, int32_t *position, EffectCompiler *ctx) {
    std::string work = read_statements(script, position, ctx, '\n', true);
    return fx_lower_conditional(work.c_str(), ctx);
}

// Copies plain statements line by line and replaces each if as a whole. "if(a>b){c=x;}else{c=y;}"
// becomes three lines: ifelse.x=sge(a,b), ifelse.y=slt(a,b) and c=(x)*ifelse.x+(y)*ifelse.y. The
// caller owns the returned text.
char *fx_lower_conditional(const char *text_in, EffectCompiler *ctx) {
    const std::string text = text_in;
    const size_t n = text.size();
    std::string out;
    List<FxBranchEntry> branches;
    list_init(&branches);
    size_t pos = 0;
    while (pos < n) {
        size_t start = pos;
        size_t semi = text.find(';', pos);
        std::string statement = text.substr(start, semi == std::string::npos ? semi : semi - start);
        pos = semi == std::string::npos ? n : semi + 1;
        // For an if, this statement reaches only to the first ";", which may lie inside the block,
        // so the code below searches again from start and sets pos anew from the closing brace.
        if (statement.find("if(") == std::string::npos) {
            out += statement;
            out += '\n';
            continue;
        }

        // The condition: the parenthesised text of the if head, up to its "{".
        size_t brace = text.find('{', start);
        std::string head = text.substr(start, brace == std::string::npos ? brace : brace - start);
        const char *contents = text_paren_contents(head.c_str());
        std::string condition = contents ? contents : "";
        // A condition that fills the buffer cannot be told from one that was cut, so it is
        // reported too; that is why the stated limit is one below what the buffer holds.
        if (condition.size() >= TEXT_GROUP_BUFFER_SIZE - 1)
            fx_note_limit(ctx, "Error: if condition longer than %d characters",
                          TEXT_GROUP_BUFFER_SIZE - 2);

        size_t close = text.find('}', start);
        std::string then_text = text.substr(start, close == std::string::npos ? close : close - start);
        pos = close == std::string::npos ? n : close + 1;
        record_block(after_brace(then_text), &branches, 1, ctx);

        // A line-by-line body ([MACROS]) leaves ";" separators between the
        // "}" of the then block and its "else"; they do not end the if.
        size_t look = pos;
        while (look < n && text[look] == ';') look++;
        // At the end of the text look equals n, where compare sees an empty string and simply does
        // not match. Without an else, pos stays put and the skipped ";" are read again as empty
        // statements.
        if (text.compare(look, 4, "else") == 0) {
            close = text.find('}', look);
            std::string else_text =
                text.substr(look, close == std::string::npos ? close : close - look);
            pos = close == std::string::npos ? n : close + 1;
            record_block(after_brace(else_text), &branches, 0, ctx);
        }

        if (!emit_lowered_if(condition, &branches, &out))
            fx_note_limit(ctx, "Error: if(%.200s): condition without '<' or '>'",
                          condition.c_str());
        // The list is shared by all ifs of the body, so it must be emptied here or the
        // destinations of this if would be blended again by the next one.
        list_clear(&branches, release_branch);
    }
    return fx_heap_copy(out.c_str());
}

// Splits at the first "=" and files the right side under the destination. A later assignment to
// the same destination in the same block replaces the earlier one.
void fx_record_branch_assignment(const char *statement, List<FxBranchEntry> *branches,
                                 int32_t which, EffectCompiler *ctx) {
    if (!strchr(statement, '=')) return;
    std::string text = without_white(statement);
    size_t equals = text.find('=');
    std::string destination = text.substr(0, equals);
    // The key needs room for its terminator; a longer destination is refused, since cutting it
    // could make two different destinations share one entry.
    if (destination.size() >= FX_BRANCH_KEY_SIZE) {
        fx_note_limit(ctx, "Error: destination longer than %d characters", FX_BRANCH_KEY_SIZE - 1);
        return;
    }
    FxBranchEntry *entry = list_fx_branch_find_or_add(branches, destination.c_str());
    // A reference to the pointer lets the same lines free and replace either side; the slot is
    // null on first use, which free accepts.
    char *&slot = which ? entry->then_expr : entry->else_expr;
    free(slot);
    slot = fx_heap_copy(text.substr(equals + 1).c_str());
}

// Keys are compared as plain text, so "r0" and "r0.x" are separate destinations with separate
// blends.
FxBranchEntry *list_fx_branch_find_or_add(List<FxBranchEntry> *branches, const char *key) {
    for (ListNode<FxBranchEntry> *node = branches->first; node; node = node->next)
        if (strcmp(node->value.key, key) == 0) return &node->value;
    return list_fx_branch_append(branches, key);
}

FxBranchEntry *list_fx_branch_append(List<FxBranchEntry> *branches, const char *key) {
    // Zero-filling leaves both expressions null and guarantees the terminator that strncpy omits
    // when it fills its whole count.
    FxBranchEntry entry{};
    strncpy(entry.key, key, FX_BRANCH_KEY_SIZE - 1);
    return &list_append(branches, entry)->value;
}

void list_fx_branch_clear(List<FxBranchEntry> *branches) { list_clear(branches, release_branch); }

ListNode<FxMacro> *list_fx_macro_append(List<FxMacro> *macros, const FxMacro &macro) {
    return list_append(macros, macro);
}

// "a,mul(b,c),d" gives the three pieces "a", "mul(b,c)" and "d". Only commas are protected by
// parentheses and brackets; white space splits at any depth.
int32_t fx_split_macro_operands(const char *text, char **out, int32_t capacity) {
    std::vector<std::string> pieces;
    std::string current;
    int depth = 0;
    auto flush = [&]() {
        // Empty pieces are dropped, so a comma followed by a blank separates once, not twice.
        if (!current.empty()) pieces.push_back(current);
        current.clear();
    };
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c == '(' || c == '[') depth++;
        // The guard keeps a stray closing bracket from driving the depth below zero, after which
        // commas would no longer split.
        if ((c == ')' || c == ']') && depth > 0) depth--;
        if (is_white(c) || (c == ',' && depth == 0)) {
            flush();
            continue;
        }
        current += c;
    }
    flush();
    // Checked before the first copy is made, so a caller that gets -1 has nothing to free.
    if (static_cast<int64_t>(pieces.size()) > capacity) return -1;
    for (size_t i = 0; i < pieces.size(); i++) out[i] = fx_heap_copy(pieces[i].c_str());
    return static_cast<int32_t>(pieces.size());
}

// Registers one macro from its head text and its body text.
static void register_macro(EffectCompiler *ctx, const std::string &head, const std::string &body) {
    // A head such as "blend(a,b)" gives the name "blend" and the parameters "a,b"; without a
    // parenthesis the whole head is the name and the parameters stay empty.
    size_t open = head.find('(');
    std::string name = without_white(head.substr(0, open));
    std::string params;
    if (open != std::string::npos) {
        size_t close = head.find(')', open + 1);
        params = head.substr(open + 1, close == std::string::npos ? close : close - open - 1);
        params = without_white(params);
    }
    // Macro expansion splits a body at white space and not at ";", so any separator left must
    // become a line feed.
    std::string lines = body;
    for (char &c : lines)
        if (c == ';') c = '\n';
    // Each field must also hold the terminator that the copies below include; a macro that does
    // not fit is reported and not registered.
    if (name.size() >= FX_MACRO_NAME_SIZE || params.size() >= FX_MACRO_PARAMS_SIZE ||
        lines.size() >= FX_MACRO_BODY_SIZE) {
        fx_note_limit(ctx, "Error: MACROS: macro '%.64s' is too long", name.c_str());
        return;
    }
    char *operands[FX_MACRO_MAX_PARAMS];
    // The split serves only to count the parameters against the limit that expansion uses; its
    // pieces are freed and the text is stored unsplit.
    int32_t count = fx_split_macro_operands(params.c_str(), operands, FX_MACRO_MAX_PARAMS);
    if (count < 0) {
        fx_note_limit(ctx, "Error: MACROS: macro '%.64s' has more than %d parameters",
                      name.c_str(), FX_MACRO_MAX_PARAMS);
        return;
    }
    for (int32_t i = 0; i < count; i++) free(operands[i]);
    FxMacro *macro = static_cast<FxMacro *>(calloc(1, sizeof(FxMacro)));
    if (!macro) abort();
    memcpy(macro->name, name.c_str(), name.size() + 1);
    memcpy(macro->params, params.c_str(), params.size() + 1);
    memcpy(macro->body, lines.c_str(), lines.size() + 1);
    list_fx_macro_append(&ctx->macros, *macro);
    free(macro);
}

// Expects text whose if blocks are already lowered. From "twice(a)", "{", "b=a+a", "b", "}" on
// separate lines, the head is "twice(a)" and the body is the two lines between the braces. A body
// that is never closed registers nothing.
void fx_register_macros(EffectCompiler *ctx, const char *text_in) {
    const std::string text = text_in;
    int depth = 0;
    size_t head_start = 0, body_start = 0;
    std::string head;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '{') {
            if (depth++ == 0) {
                // Each macro's head follows the closing brace of the one before.
                head = text.substr(head_start, i - head_start);
                body_start = i + 1;
            }
        } else if (c == '}' && depth > 0) {
            // Only the brace that returns the depth to zero ends a macro; inner pairs remain part
            // of its body.
            if (--depth == 0) {
                register_macro(ctx, head, text.substr(body_start, i - body_start));
                head_start = i + 1;
            }
        }
    }
}
