// The statement compiler: one function body, statement by statement, into the
// function's instruction array, with a stack of open blocks whose closing
// instructions are written when the block ends.
#include "base/text_helpers.h"
#include "script/script_declarations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The first of "++", "--", "+=", "-=", "=" (in that order) that the text
// contains, as 6 to 10; -1 for none. One pass notes each operator it meets.
static int first_assignment_operator(const char *text)
{
    // One bit per operator in the order of the return values: 1 for "++", 2 for "--", 4 for "+=",
    // 8 for "-=", 16 for "=". In "a+=1" the "+" sets 4 and the "=" after it sets 16 as well.
    unsigned found = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '=') {
            found |= 16;
        } else if (*p == '+' || *p == '-') {
            bool plus = *p == '+';
            if (p[1] == *p)
                found |= plus ? 1 : 2;
            else if (p[1] == '=')
                found |= plus ? 4 : 8;
        }
    }
    // The lowest bit wins, wherever the operators stand in the text: "a+=1" holds 4 and 16 and
    // returns 8, while "a=b+c" holds just 16 and returns 10.
    for (int i = 0; i < 5; i++)
        if (found & (1u << i))
            return 6 + i;
    return -1;
}

namespace {

// One entry of the stack of open blocks. The text is a heap copy owned by the entry:
// close_top_block frees it, and script_compile_function frees those still open when it leaves.
struct OpenBlock {
    uint8_t closing;    // TYPE_FINCONDITION, TYPE_NEXT, TYPE_ENDSWITCH or TYPE_ENDWHILE
    char *text;         // the loop variable (NEXT) or the condition (ENDWHILE)
    int32_t spare;
    uint8_t braceless;  // the body ends after one statement
};

// The state of one script_compile_function call, handed to each step by reference. The entries of
// blocks below depth are the open ones, innermost last.
struct Body {
    ScriptFunction *function;
    TextStream *stream;
    OpenBlock blocks[SCRIPT_MAX_OPEN_BLOCKS];
    int depth = 0;
    // Statements read by the main loop, for the log messages. It is raised before the read, so the
    // first statement is number 0; text taken from pending does not raise it.
    int counter = -1;
    int32_t line = 0;                      // source line of the next instruction
    // A statement read ahead by open_head_body or close_blocks. The main loop takes it before
    // reading the stream again, and the mark of the stream stands at its start.
    char pending[SCRIPT_TEXT_SIZE] = "";
    bool has_pending = false;
    // The last statement with its comment cut. It is the text shown in error reports, and a "}" in
    // it at depth 0 ends the function, so code that has dealt with a brace itself must clear it.
    char previous[SCRIPT_TEXT_SIZE] = "";
    bool result = true;
    // Set when an instruction or a block no longer fits. The loops that close blocks test it and
    // stop, and the main loop then ends with a false result.
    bool fatal = false;
};

const int LINE_SIZE = 256;
const int DECLARATION_SIZE = 512;

// Position and line count are saved together, because a rewind that restored just one of them
// would give wrong line numbers from there on.
void set_mark(TextStream *stream)
{
    stream->line_start = stream->position;
    stream->saved_line_count = stream->line_count;
}

void rewind_to_mark(TextStream *stream)
{
    stream->position = stream->line_start;
    stream->line_count = stream->saved_line_count;
}

void copy_text(char *out, const char *text)
{
    script_copy_text(out, SCRIPT_TEXT_SIZE, text ? text : "");
}

// Reads one statement of at most max characters (the rest is consumed). False
// when the stream ended inside parentheses. The stream is read in place: a
// CR counts a line, as tstream_next_char counts it.
bool read_statement_n(TextStream *stream, char *buffer, int max)
{
    // Marking the start of the read lets later steps go back to this statement and look at it
    // again in the stream, as open_head_body, close_blocks and script_declare_local do.
    set_mark(stream);
    int depth = 0;
    int n = 0;
    const char *text = stream->text;
    int32_t p = stream->position;
    const int32_t size = text ? stream->size : 0;
    int32_t lines = stream->line_count;
    while (p < size) {
        char c = text[p++];
        lines += c == '\r';
        // Outside parentheses a line end closes the statement too and is not stored, so "if (a>0)"
        // alone on its line is a whole statement. Inside parentheses line ends and ";" are kept,
        // so a for header stays in one piece.
        if (depth == 0 && (c == '\r' || c == '\n'))
            break;
        if (c == '(')
            depth++;
        else if (c == ')' && depth > 0)
            depth--;
        // The terminator comes on top of max, so the buffer needs max + 1 characters.
        if (n < max)
            buffer[n++] = c;
        // The ";" is already in the buffer here. Later tests rely on it: without one, the operator
        // searches return -1 and a struct statement counts as a definition.
        if (c == ';' && depth == 0)
            break;
    }
    if (text) {
        stream->position = p;
        stream->line_count = lines;
    }
    buffer[n] = '\0';
    return !(depth > 0 && p >= size);
}

// From the mark, the first ";" or "{" outside parentheses: its position, or -1.
int32_t find_body_start(const TextStream *stream, char *found)
{
    // The search starts at the mark and not at the current position, since the read of the head
    // may already have passed its "{". In "for (i=0;i<3;i++) {" the two ";" lie at depth 1 and are
    // passed over.
    int depth = 0;
    for (int32_t p = stream->line_start; p < stream->size; p++) {
        char c = stream->text[p];
        if (c == '(')
            depth++;
        else if (c == ')' && depth > 0)
            depth--;
        else if (depth == 0 && (c == ';' || c == '{')) {
            *found = c;
            return p;
        }
    }
    *found = '\0';
    return -1;
}

// Moves forward only, counting the CRs it passes so that line_count stays in step with the
// position. A target behind the current position changes nothing, so going back needs
// rewind_to_mark first.
void advance_to(TextStream *stream, int32_t position)
{
    if (!stream->text)
        return;
    if (position > stream->size)
        position = stream->size;
    for (int32_t p = stream->position; p < position; p++)
        stream->line_count += stream->text[p] == '\r';
    if (stream->position < position)
        stream->position = position;
}

// The format takes the counter and then the statement. A format with just "%d" is fine too, as
// printf functions ignore surplus arguments.
void log_numbered(const Body &body, const char *format, const char *statement)
{
    char text[SCRIPT_TEXT_SIZE * 2];
    std::snprintf(text, sizeof text, format, body.counter, statement);
    script_log_message(text);
}

bool emit(Body &body, uint8_t kind, const char *a, const char *b, const char *c)
{
    if (!script_emit_instruction(body.function, kind, a, b, c)) {
        script_report_error(body.previous, "too many instructions...");
        body.fatal = true;
        return false;
    }
    // script_emit_instruction appends a 0 to instruction_lines, and the entry just added gets its
    // source line here.
    body.function->instruction_lines.back() = body.line;
    return true;
}

bool push_block(Body &body, uint8_t closing, const char *text, uint8_t braceless)
{
    if (body.depth >= SCRIPT_MAX_OPEN_BLOCKS) {
        script_report_error(body.previous, "too many nested blocks...");
        log_numbered(body, "Erreur ligne n°%d [%s]", body.previous);
        body.fatal = true;
        return false;
    }
    // A run keeps 16 for loops and 17 while loops open at once.
    int loops = 0;
    // Counts the open blocks with the same closing kind. Loops have a limit of their own besides
    // the one for the whole stack; conditions and switches have just the latter.
    for (int i = 0; i < body.depth; i++)
        loops += body.blocks[i].closing == closing;
    if ((closing == TYPE_NEXT && loops >= SCRIPT_FOR_DEPTH) || (closing == TYPE_ENDWHILE && loops >= SCRIPT_WHILE_DEPTH)) {
        script_report_error(body.previous, "too many nested loops...");
        log_numbered(body, "Erreur ligne n°%d [%s]", body.previous);
        body.fatal = true;
        return false;
    }
    OpenBlock &block = body.blocks[body.depth++];
    block.closing = closing;
    // The caller's text is a local buffer that is gone before the block closes, so the block keeps
    // its own copy.
    block.text = text ? strdup(text) : nullptr;
    block.spare = 0;
    block.braceless = braceless;
    return true;
}

// Pops the block before writing its closing instruction. NEXT and ENDWHILE carry the block's text
// in text_b. The text is freed also when the instruction did not fit, as the block has left the
// stack by then.
void close_top_block(Body &body)
{
    OpenBlock block = body.blocks[--body.depth];
    bool carries_text = block.closing == TYPE_NEXT || block.closing == TYPE_ENDWHILE;
    if (emit(body, block.closing, nullptr, carries_text ? block.text : nullptr, nullptr) &&
        block.closing == TYPE_FINCONDITION) {
        ScriptInstruction &closing = body.function->instructions.back();
        // The depth the block had while open: with a single open block, body.depth is now 0 and 1
        // is stored. The braceless flag stored with it is what compile_else reads to find the
        // right if.
        closing.depth = static_cast<uint8_t>(body.depth + 1);
        closing.braceless = block.braceless;
    }
    std::free(block.text);
}

// Called after a complete statement, which is the whole body of a braceless head. For "if (a>0)
// while (b>0) c();" it writes ENDWHILE and then FINCONDITION; the first braced block below stops
// it.
void close_braceless_blocks(Body &body)
{
    while (body.depth > 0 && body.blocks[body.depth - 1].braceless && !body.fatal)
        close_top_block(body);
}

void script_remove_line_ends(char *out, const char *text)
{
    int n = 0;
    for (; *text && n < SCRIPT_TEXT_SIZE - 1; text++)
        if (*text != '\r' && *text != '\n')
            out[n++] = *text;
    out[n] = '\0';
}

bool is_blank_text(const char *text)
{
    for (; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// The read moves the mark to the statement made pending, so a head found there can in turn look
// for its own body from the mark.
void read_pending(Body &body)
{
    read_statement_n(body.stream, body.pending, SCRIPT_STATEMENT_MAX);
    body.has_pending = true;
}

// Opens the block of a head (FOR, WHILE, IF, ELSE) and makes the first
// statement of its body pending.
// Moves from the mark past the head itself: its parenthesised group, or the word "else".
void skip_head(TextStream *stream, bool after_else)
{
    if (after_else)
        script_skip_past_else(stream);
    else
        script_skip_paren_group(stream);
}

// True when only blanks and "#" comments stand between the position and end.
bool only_blanks_until(const TextStream *stream, int32_t end)
{
    for (int32_t p = stream->position; p < end && p < stream->size; p++) {
        char c = stream->text[p];
        if (c == '#') {
            // Stops on the line end, which the outer loop then steps over like a blank.
            while (p < end && stream->text[p] != '\r' && stream->text[p] != '\n')
                p++;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

// Works on a copy, because cutting the comment would otherwise change the pending statement
// itself.
bool is_blank_statement(const char *text)
{
    char copy[SCRIPT_TEXT_SIZE];
    copy_text(copy, text);
    script_cut_comment(copy);
    return is_blank_text(copy);
}

// Opens the block of a head (FOR, WHILE, IF, ELSE) and makes the first
// statement of its body pending.
void open_head_body(Body &body, uint8_t closing, const char *text, bool after_else)
{
    char found = '\0';
    int32_t start = find_body_start(body.stream, &found);
    bool braced = found == '{';
    if (braced) {
        // A head whose body is another head with a braced body ("else if (b>0) {",
        // "if (a>0) while (b>0) {") takes that inner head as its one statement.
        skip_head(body.stream, after_else);
        // In "if (a>0) while (b>0) {" the "{" is found, but "while (b>0)" stands before it. The if
        // is then braceless and the while becomes its pending statement, to claim the brace when
        // it is compiled.
        braced = only_blanks_until(body.stream, start);
    }
    if (!push_block(body, closing, text, braced ? 0 : 1))
        return;
    // The read of the head, and skip_head above, have moved the stream, so both cases below start
    // again from the head's mark.
    rewind_to_mark(body.stream);
    if (braced) {
        // Continues right behind the "{", so a first statement on the same line as the brace is
        // compiled too.
        advance_to(body.stream, start + 1);
        read_pending(body);
        return;
    }
    skip_head(body.stream, after_else);
    read_pending(body);
    // With the head alone on its line, the first read gives an empty rest. Reading goes on past
    // blank and comment lines until a real statement is pending or the stream ends.
    while (is_blank_statement(body.pending) && !tstream_at_end(body.stream))
        read_pending(body);
}

// Returns false so that a caller can end the compile with it. compile_switch and compile_case drop
// that value and return true, which goes on with the next statement.
bool syntax_error(Body &body, const char *statement, const char *log_format)
{
    script_report_error(statement, "syntax error...");
    log_numbered(body, log_format, statement);
    return false;
}

// The text between the parentheses of a head, blanks removed; false without.
bool head_text(const char *statement, char *out)
{
    const char *inside = script_paren_text(statement);
    if (!inside)
        return false;
    // script_paren_text returns a buffer shared with other readers, so its text is copied before
    // anything else can overwrite it.
    copy_text(out, inside);
    script_strip_whitespace(out);
    return true;
}

bool compile_switch(Body &body, const char *s)
{
    char value[SCRIPT_TEXT_SIZE];
    if (!head_text(s, value)) {
        syntax_error(body, s, "Warning ligne n°%d [%s] bad argument");
        return true;
    }
    // The block is opened as a braced one, so statements inside the switch do not close it; it
    // waits for its "}".
    return emit(body, TYPE_SWITCH, nullptr, value, nullptr) && push_block(body, TYPE_ENDSWITCH, nullptr, 0);
}

bool compile_case(Body &body, const char *s)
{
    if (!std::strchr(s, ':')) {
        syntax_error(body, s, "Warning ligne n°%d [%s] syntax error");
        return true;
    }
    char text[SCRIPT_TEXT_SIZE];
    copy_text(text, s);
    *std::strrchr(text, ':') = '\0';
    char value[SCRIPT_TEXT_SIZE];
    // With '\0' as the character, the search starts at the end of the text and gives the last
    // word: "case 12" gives 5, the start of "12".
    copy_text(value, text + script_name_start_before(text, '\0'));
    // The cut above was at the last ":", so an earlier one can remain: "case 1:b:" leaves the word
    // "1:b", which becomes "1" here.
    value[std::strcspn(value, ":")] = '\0';
    script_strip_whitespace(value);
    return emit(body, TYPE_CASE, nullptr, value, nullptr);
}

bool compile_for(Body &body, const char *s)
{
    char header[SCRIPT_TEXT_SIZE];
    char variable[SCRIPT_TEXT_SIZE], initial[SCRIPT_TEXT_SIZE], condition[SCRIPT_TEXT_SIZE], step[4];
    // For "for (i=0;i<10;i++)" the header is "i=0;i<10;i++", giving variable "i", initial "0",
    // condition "i<10" and step "++". Any other form ends the compile.
    if (!head_text(s, header) || !script_parse_for_header(header, variable, initial, condition, step))
        return syntax_error(body, s, "Warning ligne n°%d [%s]");
    if (!emit(body, TYPE_FOR, step, variable, initial))
        return false;
    // emit takes three texts, so the condition is added as the fourth. This must come before
    // open_head_body, while the FOR is still the last instruction.
    body.function->instructions.back().text_d = script_copy_instruction_text(condition);
    open_head_body(body, TYPE_NEXT, variable, false);
    return !body.fatal;
}

bool compile_conditional_head(Body &body, const char *s, uint8_t kind, uint8_t closing)
{
    char condition[SCRIPT_TEXT_SIZE];
    if (!head_text(s, condition))
        return syntax_error(body, s, "Warning ligne n°%d [%s]");
    if (!emit(body, kind, nullptr, condition, nullptr))
        return false;
    // A while hands its condition to the block, so that the ENDWHILE can carry it; an if needs no
    // text at its end.
    open_head_body(body, closing, closing == TYPE_ENDWHILE ? condition : nullptr, false);
    return !body.fatal;
}

// keep is a count, not an index, and must not exceed instruction_count. The four texts belong to
// the instruction and are freed before the arrays shrink; both arrays and the count end at the
// same length.
void drop_instructions_after(ScriptFunction *function, int keep)
{
    for (int i = keep; i < function->instruction_count; i++) {
        ScriptInstruction &instruction = function->instructions[i];
        std::free(instruction.text_a);
        std::free(instruction.text_b);
        std::free(instruction.text_c);
        std::free(instruction.text_d);
    }
    function->instructions.resize(static_cast<size_t>(keep));
    function->instruction_lines.resize(static_cast<size_t>(keep));
    function->instruction_count = keep;
}

// An else takes the innermost if whose body closed with the last statement;
// the FINCONDITIONs written for the ifs around it are dropped and
// their blocks opened again, to be closed after the else body.
bool compile_else(Body &body, const char *s)
{
    ScriptFunction *function = body.function;
    int n = function->instruction_count;
    // The else must follow the end of an if directly: one more instruction in between, such as a
    // call, and there is no if left to take it.
    if (n == 0 || function->instructions[n - 1].kind != TYPE_FINCONDITION) {
        script_report_error(s, "no if matching else...");
        log_numbered(body, "Warning ligne n°%d [%s] no if matching else", s);
        return false;
    }
    int j = n - 1;
    // The FINCONDITION before a braceless one may close a braced body: that is
    // an "else if (...) { }" or "if (...) if (...) { }" whose inner if is the
    // nearest one.
    while (j > 0 && function->instructions[j].braceless &&
           function->instructions[j - 1].kind == TYPE_FINCONDITION) {
        // For "if (a>0) if (b>0) c(); else d();" the list ends in the inner and then the outer
        // FINCONDITION. The outer one is passed, its block is opened again, and j stops on the
        // inner one, which has the call before it.
        if (!push_block(body, TYPE_FINCONDITION, nullptr, 1))
            return false;
        j--;
    }
    // The FINCONDITION is turned into the ELSE in place, so the instructions before it keep their
    // indexes. Depth and braceless belong to a closing instruction and are cleared.
    function->instructions[j].kind = TYPE_ELSE;
    function->instructions[j].depth = 0;
    function->instructions[j].braceless = 0;
    // Keeps the new ELSE and what comes before it. The closings dropped here are written again
    // when the reopened blocks end.
    drop_instructions_after(function, j + 1);
    // The else body gets a FINCONDITION block of its own on top of the reopened ones. For "else if
    // (b>0)" the pending statement is the "if", compiled as the one statement of that body.
    open_head_body(body, TYPE_FINCONDITION, nullptr, true);
    return !body.fatal;
}

bool compile_return(Body &body, const char *s)
{
    const char *word = std::strstr(s, "return");
    char expression[SCRIPT_TEXT_SIZE] = "";
    const char *after = word + 6;
    // "return;" (or "return" and blanks) gives 0.
    char rest[SCRIPT_TEXT_SIZE];
    // A copy cut at the ";" shows whether there is an expression at all: "return  ;" leaves just
    // blanks and is treated like "return;".
    copy_text(rest, after);
    rest[std::strcspn(rest, ";")] = '\0';
    if (*after && *after != ';' && !is_blank_text(rest)) {
        // Passes the one character behind "return", then cuts at the ";" and removes blanks:
        // "return a + 1;" gives "a+1".
        copy_text(expression, after + 1);
        expression[std::strcspn(expression, ";")] = '\0';
        script_strip_whitespace(expression);
    }
    if (!expression[0])
        copy_text(expression, "0");
    if (!emit(body, TYPE_RETOUR, nullptr, nullptr, expression))
        return false;
    close_braceless_blocks(body);
    return !body.fatal;
}

bool compile_assignment(Body &body, const char *s)
{
    char text[SCRIPT_TEXT_SIZE];
    copy_text(text, s);
    // Blanks go before the operator is looked for, so "a + = 2;" is taken as "+=".
    script_strip_whitespace(text);
    static const char *const operators[] = {"++", "--", "+=", "-=", "="};
    int index = first_assignment_operator(text);
    // The index starts at 6, hence the shift: "a+=2;" gives 8 and so operators[2], "+=".
    const char *op = index >= 0 ? operators[index - 6] : "=";
    char *destination = text_statement_lhs(text);
    // True for "++" and "--". For "=" the second character is the terminator, so it does not
    // match. A step has no right side and is stored with an empty value text.
    bool step = op[0] == op[1];
    char *value = step ? nullptr : text_statement_rhs(text);
    bool ok = emit(body, TYPE_OPERATION, destination, op, value ? value : "");
    std::free(destination);
    std::free(value);
    if (!ok)
        return false;
    close_braceless_blocks(body);
    return !body.fatal;
}

bool compile_local_declaration(Body &body)
{
    if (!script_declare_local(body.stream, body.function)) {
        log_numbered(body, "Erreur ligne n°%d", "");
        return false;
    }
    // At depth 0 a "}" in the previous statement ends the function, so a declaration whose text
    // holds braces must not stay there.
    body.previous[0] = '\0';
    return true;
}

bool compile_struct_statement(Body &body, const char *s)
{
    if (!std::strchr(s, ';')) {
        script_report_error(s, "structure definition inside function...");
        // The function is marked as failed, but true is returned, so the statements after it are
        // still compiled and their errors reported too.
        body.result = false;
        return true;
    }
    // The null first member and the function together form the declaration site, the same form
    // script_declare_local uses.
    if (!script_declare_struct_variable(DeclarationSite{nullptr, body.function}, s)) {
        log_numbered(body, "Erreur ligne n°%d", "");
        return false;
    }
    return true;
}

// The statement keywords, in the order they are tested.
enum : unsigned {
    KW_SWITCH = 1u << 0,
    KW_CASE = 1u << 1,
    KW_BREAK = 1u << 2,
    KW_FOR = 1u << 3,
    KW_WHILE = 1u << 4,
    KW_ELSE = 1u << 5,
    KW_RETURN = 1u << 6,
    KW_IF = 1u << 7,
};

// Which keywords the statement holds outside double quotes (a double quote
// toggles quoting), found in one scan.
unsigned statement_keywords(const char *s)
{
    // The blank, "(" or ";" at the end of a token is part of the match. Two entries share KW_FOR,
    // so that "for (" and "for(" are both found.
    static const struct {
        const char *token;
        size_t length;
        unsigned bit;
    } TOKENS[] = {{"switch ", 7, KW_SWITCH}, {"case ", 5, KW_CASE},   {"break;", 6, KW_BREAK},
                  {"for ", 4, KW_FOR},       {"for(", 4, KW_FOR},     {"while", 5, KW_WHILE},
                  {"else", 4, KW_ELSE},      {"return", 6, KW_RETURN}, {"if ", 3, KW_IF}};
    unsigned found = 0;
    bool quoted = false;
    for (const char *p = s; *p; p++) {
        if (*p == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        switch (*p) {
        // These are the first letters of the tokens above, letting most characters pass without a
        // search of the table. A new token with another first letter must be added here as well,
        // or it is not found.
        case 's': case 'c': case 'b': case 'f': case 'w': case 'e': case 'r': case 'i':
            for (const auto &t : TOKENS)
                if (*p == t.token[0] && p[1] == t.token[1] && std::strncmp(p + 1, t.token + 1, t.length - 1) == 0)
                    found |= t.bit;
            break;
        default:
            break;
        }
    }
    return found;
}

// Characters a statement holds, noted in one pass.
enum : unsigned {
    MARK_PAREN = 1u << 0,  // "("
    MARK_BRACE = 1u << 1,  // "}"
};

// Cuts a "#" comment off a statement and tells which marked characters the
// rest holds.
unsigned cut_comment_and_mark(char *s)
{
    unsigned marks = 0;
    for (char *p = s; *p; p++) {
        if (*p == '#') {
            *p = '\0';
            break;
        }
        if (*p == '(')
            marks |= MARK_PAREN;
        else if (*p == '}')
            marks |= MARK_BRACE;
    }
    return marks;
}

// Classifies and compiles one statement (marks: its cut_comment_and_mark);
// false on a fatal error.
bool compile_statement(Body &body, const char *s, unsigned marks)
{
    unsigned keywords = statement_keywords(s);
    if (keywords & KW_SWITCH)
        return compile_switch(body, s);
    if (keywords & KW_CASE)
        return compile_case(body, s);
    if (keywords & KW_BREAK) {
        if (!emit(body, TYPE_BREAK, nullptr, nullptr, nullptr))
            return false;
        // A break is a whole statement, so "if (a>0) break;" ends the if here.
        close_braceless_blocks(body);
        return !body.fatal;
    }
    if (keywords & KW_FOR)
        return compile_for(body, s);
    if (keywords & KW_WHILE)
        return compile_conditional_head(body, s, TYPE_WHILE, TYPE_ENDWHILE);
    if (keywords & KW_ELSE)
        return compile_else(body, s);
    if (keywords & KW_RETURN)
        return compile_return(body, s);
    if (keywords & KW_IF)
        return compile_conditional_head(body, s, TYPE_CONDITION, TYPE_FINCONDITION);
    // A call is a statement with "(" and no assignment operator outside quotes: print("a=1"); is
    // an action, while a=f(b); goes on to compile_assignment. The search gives -1 without a ";",
    // so a call missing it is an action too.
    if ((marks & MARK_PAREN) && script_find_assignment_operator(s) == -1) {
        if (!emit(body, TYPE_ACTION, nullptr, s, nullptr))
            return false;
        close_braceless_blocks(body);
        return !body.fatal;
    }
    if (script_is_declaration(s))
        return compile_local_declaration(body);
    if (script_assignment_operator_index(s) != -1)
        return compile_assignment(body, s);
    if (std::strstr(s, "struct"))
        return compile_struct_statement(body, s);
    return true;
}

// A statement holding "}" while blocks are open: closes blocks, one per "}",
// and leaves the text after the last one pending.
void close_blocks(Body &body, char *s)
{
    while (std::strchr(s, '}') && body.depth > 0 && !body.fatal) {
        close_top_block(body);
        // A braceless head around the closed block had that block as its one statement, so it ends
        // with it.
        close_braceless_blocks(body);
        // The stream already stands behind the whole statement, so it goes back to the mark and
        // reads on from behind the brace. With two open blocks, "} } a=1;" becomes " } a=1;" and
        // then " a=1;", which is left pending.
        rewind_to_mark(body.stream);
        tstream_skip_to_char(body.stream, '}');
        tstream_next_char(body.stream);
        read_statement_n(body.stream, s, SCRIPT_STATEMENT_MAX);
        script_cut_comment(s);
    }
    // The braces met here closed blocks. If the last one brought depth to 0, a "}" left in
    // previous would end the function too early. A "}" still in s, with no block left for it, ends
    // the function once the pending text is taken.
    body.previous[0] = '\0';
    copy_text(body.pending, s);
    body.has_pending = true;
}

}  // namespace

bool script_read_statement(TextStream *stream, char *buffer)
{
    // The buffer must hold SCRIPT_STATEMENT_MAX + 1 characters.
    return read_statement_n(stream, buffer, SCRIPT_STATEMENT_MAX);
}

bool script_body_is_single_statement(TextStream *stream)
{
    char found = '\0';
    // Looks from the mark. The result is also true when neither ";" nor "{" follows.
    find_body_start(stream, &found);
    return found != '{';
}

// Goes from the mark to just behind the ")" that closes the first "(", so nested groups in a
// condition are passed whole. Without a "(" or its match it stops at the end of the stream.
void script_skip_paren_group(TextStream *stream)
{
    rewind_to_mark(stream);
    if (!stream->text)
        return;
    int depth = 0;
    int32_t p = stream->position;
    while (p < stream->size && stream->text[p] != '(')
        p++;
    for (; p < stream->size; p++) {
        char c = stream->text[p];
        if (c == '(')
            depth++;
        else if (c == ')' && --depth == 0) {
            p++;
            break;
        }
    }
    advance_to(stream, p);
}

// Searches from the mark for the first "else" and stops right behind it; without one the stream
// goes to its end.
void script_skip_past_else(TextStream *stream)
{
    rewind_to_mark(stream);
    const char *text = stream->text;
    for (int32_t p = stream->position; p + 4 <= stream->size; p++) {
        if (std::strncmp(text + p, "else", 4) == 0) {
            advance_to(stream, p + 4);
            return;
        }
    }
    advance_to(stream, stream->size);
}

// Appends one instruction with its own copies of the texts; a null text stays null. False means
// the function is full and nothing was added. The entry in instruction_lines keeps both arrays the
// same length, and emit fills it in.
bool script_emit_instruction(ScriptFunction *function, uint8_t kind, const char *text_a, const char *text_b,
                             const char *text_c)
{
    if (function->instruction_count >= SCRIPT_MAX_INSTRUCTIONS)
        return false;
    ScriptInstruction instruction{};
    instruction.kind = kind;
    instruction.else_target = -1;
    instruction.text_a = text_a ? script_copy_instruction_text(text_a) : nullptr;
    instruction.text_b = text_b ? script_copy_instruction_text(text_b) : nullptr;
    instruction.text_c = text_c ? script_copy_instruction_text(text_c) : nullptr;
    function->instructions.push_back(instruction);
    function->instruction_lines.push_back(0);
    function->instruction_count = static_cast<int32_t>(function->instructions.size());
    return true;
}

// Needs a literal "()" and one of the types as a separate word: "int start()" is a head, while in
// "print()" the "int" follows an "r" and does not count. The main loop uses it to notice that the
// next function began before this one closed.
bool script_is_function_head(const char *text)
{
    if (!std::strstr(text, "()"))
        return false;
    static const char *const words[] = {"void", "int", "float"};
    for (const char *word : words) {
        size_t n = std::strlen(word);
        for (const char *p = std::strstr(text, word); p; p = std::strstr(p + 1, word)) {
            bool before = p == text || p[-1] == ' ' || p[-1] == '\t';
            bool after = p[n] == ' ' || p[n] == '\t';
            if (before && after)
                return true;
        }
    }
    return false;
}

int script_find_assignment_operator(const char *text)
{
    if (!std::strchr(text, ';'))
        return -1;
    char stripped[SCRIPT_TEXT_SIZE * 2];
    // script_remove_quoted_text has no size limit, but its result is not longer than its input, so
    // this check is enough to keep it inside the buffer.
    if (std::strlen(text) >= sizeof stripped)
        return -1;
    script_remove_quoted_text(text, stripped);
    return first_assignment_operator(stripped);
}

// Unlike script_find_assignment_operator this also looks inside quotes.
int script_assignment_operator_index(const char *text)
{
    if (!std::strchr(text, ';'))
        return -1;
    return first_assignment_operator(text);
}

// The outputs have no size limit, so each needs room for the whole text. In "i=0;i<10;i++" the "="
// is at 1 and the ";" at 3 and 8, giving lengths 1, 1 and 4. A "=" after the first ";" is refused,
// since the loop then sets no start value.
bool script_parse_for_header(const char *text, char *variable, char *initial, char *condition, char *step)
{
    const char *equal = std::strchr(text, '=');
    const char *first = std::strchr(text, ';');
    const char *second = first ? std::strchr(first + 1, ';') : nullptr;
    if (!equal || !first || !second || equal > first)
        return false;
    size_t n = static_cast<size_t>(equal - text);
    std::memcpy(variable, text, n);
    variable[n] = '\0';
    n = static_cast<size_t>(first - equal - 1);
    std::memcpy(initial, equal + 1, n);
    initial[n] = '\0';
    n = static_cast<size_t>(second - first - 1);
    std::memcpy(condition, first + 1, n);
    condition[n] = '\0';
    step[0] = '\0';
    if (std::strstr(text, "++"))
        std::strcpy(step, "++");
    // Tested last, so "--" wins if the header holds both.
    if (std::strstr(text, "--"))
        std::strcpy(step, "--");
    // A loop steps by one up or down; any other step is not a loop this
    // language can run.
    return step[0] != '\0';
}

bool script_declare_local(TextStream *stream, ScriptFunction *function)
{
    char line[DECLARATION_SIZE];
    // The main loop has already read the declaration into its own buffer. It is read again from
    // the mark with the limit of this larger unit, which leaves the stream behind the declaration.
    rewind_to_mark(stream);
    read_statement_n(stream, line, DECLARATION_SIZE - 1);
    DeclarationResult result = script_declare_line(DeclarationSite{nullptr, function}, line);
    return result == DECLARATION_DONE;
}

bool script_compile_function(const char *parameters, ScriptFunction *function, TextStream *stream)
{
    Body body;
    body.function = function;
    body.stream = stream;
    // Set before the parameters are declared, so that messages from there on can name this
    // function.
    copy_text(script_log_function_name, function->name);

    if (parameters && !is_blank_text(parameters)) {
        if (!script_declare_parameters(parameters, function)) {
            char text[SCRIPT_TEXT_SIZE * 2];
            std::snprintf(text, sizeof text, "Erreur definition de la fonction [%s]", function->name);
            script_log_message(text);
            return false;
        }
    } else {
        function->parameter_count = 0;
    }
    // Compiling a function again starts from an empty list and frees the texts of the earlier run.
    drop_instructions_after(function, 0);

    char line[LINE_SIZE];
    for (;;) {
        if (tstream_at_end(stream)) {
            log_numbered(body, "Erreur d'accolade n°%d", "");
            return false;
        }
        line[0] = '\0';
        tstream_read_line(stream, line, sizeof line);
        script_cut_comment(line);
        if (std::strchr(line, '{'))
            break;
    }
    // The line with the "{" becomes the previous statement, so a body written as "{ }" on one line
    // ends at the first test of the loop, with no instructions.
    copy_text(body.previous, line);

    char s[SCRIPT_TEXT_SIZE];
    for (;;) {
        if (body.depth == 0 && std::strchr(body.previous, '}'))
            break;
        // A pending statement is still compiled after the stream has ended; the missing brace is
        // reported when that is used up.
        if (!body.has_pending && tstream_at_end(stream)) {
            log_numbered(body, "Erreur d'accolade n°%d", "");
            body.result = false;
            break;
        }
        if (body.has_pending) {
            copy_text(s, body.pending);
            body.has_pending = false;
        } else {
            body.counter++;
            // Taken before the read, so the instructions get the line where the statement starts.
            // Pending text keeps the line of the last statement read here.
            body.line = stream->line_count;
            script_diagnostic_line = body.line;
            if (!read_statement_n(stream, s, SCRIPT_STATEMENT_MAX)) {
                // The stream ended inside parentheses: the body can never close.
                log_numbered(body, "Erreur d'accolade n°%d", "");
                body.result = false;
                break;
            }
        }
        unsigned marks = cut_comment_and_mark(s);
        // Copied after the cut, so a "}" in a comment does not end the function.
        copy_text(body.previous, s);

        if ((marks & MARK_PAREN) && script_is_function_head(s)) {
            script_report_error(s, "accolades missing ???");
            char text[SCRIPT_TEXT_SIZE];
            script_remove_line_ends(text, s);
            log_numbered(body, "Warning ligne n°%d [%s]", text);
            body.result = false;
            break;
        }
        // Braces are dealt with first while blocks are open, so "} else {" closes the if and
        // leaves " else {" for compile_else. At depth 0 the "}" passes through compile_statement
        // and the test at the top of the loop ends the function.
        if (body.depth > 0 && (marks & MARK_BRACE)) {
            close_blocks(body, s);
        } else if (!compile_statement(body, s, marks)) {
            body.result = false;
            break;
        }
        if (body.fatal) {
            body.result = false;
            break;
        }
    }
    // After an error blocks can still be open, and their texts are freed here; after a normal end
    // depth is 0 and there is nothing to do.
    for (int i = 0; i < body.depth; i++)
        std::free(body.blocks[i].text);
    return body.result;
}
