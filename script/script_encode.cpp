// The expression encoder: rewrites instruction texts from source syntax into
// the encoded operand form, resolving names against the host table, the THIS
// members, the function's locals and parameters, the program's functions and
// globals. Intermediate texts live in the scratch pool.
#include "base/text_helpers.h"
#include "script/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Size of the working copies on the stack. copy_work keeps at most 511 characters and a
// terminator, so a longer text goes on in cut form.
const int WORK_SIZE = 512;
// The same seven characters that is_add_operator and is_other_operator divide between them. An
// operator added here alone would be detected but find no split, and its text would end up in
// encode_indexed_operand.
const char OPERATORS[] = "^|+-*/%";
const char UNKNOWN_OPERAND[] = "unknown operand or variable not initialized...";

// One result buffer per nesting level of script_encode_argument_list. A level is free again once
// its call returns, so a caller has to copy the result before it encodes another list; the callers
// here do so through Builder::add.
char arglist_buffers[SCRIPT_ARGLIST_DEPTH][SCRIPT_TEXT_SIZE];
int arglist_depth = 0;
// Holds the result of script_encode_object_call; the next call overwrites it.
char object_call_buffer[512];

// In these three tables the position of a name is the index written into the encoded form, so
// reordering or inserting changes the encoding. "DirectionX" stands at 4 and is written as 'M' and
// the byte 132.
const char *const MATRIX_MEMBERS[] = {"Id", "Rotation", "Translation", "Scaling", "DirectionX", "DirectionY",
                                      "DirectionZ"};
const char *const VECTOR_OPERATIONS[] = {"Zero", "Init"};
// encode_peek writes the position of "Peek" as a literal 1, so that number has to follow any
// change of order here.
const char *const HASH_METHODS[] = {"Load", "Peek", "Poke", "Set", "Blt"};

// A built-in function and the letter that replaces its name: "sqrt(4)" becomes "Y(4)".
struct Builtin {
    const char *name;
    char code;
};
// Tested in this order, so "acos" is not taken for "cos" nor "asin" for "sin".
const Builtin BUILTINS[] = {{"acos", 'z'}, {"cos", 'Z'}, {"sqrt", 'Y'}, {"asin", 'w'}, {"sin", 'W'}, {"abs", 'U'}};

// The target must hold WORK_SIZE bytes. The length is clamped but the source is not checked for
// its end, so a caller must not ask for more characters than the text has.
void copy_work(char *out, const char *text, int length)
{
    if (length >= WORK_SIZE)
        length = WORK_SIZE - 1;
    if (length < 0)
        length = 0;
    std::memcpy(out, text, static_cast<size_t>(length));
    out[length] = '\0';
}

// Appends to a text of SCRIPT_TEXT_SIZE * 2 bytes.
struct Builder {
    // Twice the size of an argument list result, so script_encode_argument_list can still see that
    // a list came out longer than its buffer and report it.
    char text[SCRIPT_TEXT_SIZE * 2];
    int length = 0;
    // Only the first byte is set; the add methods move the terminator along, so the text is a
    // valid C string after every append.
    Builder() { text[0] = '\0'; }
    // Stops one byte before the end to leave room for the terminator. What does not fit is dropped
    // without a report.
    void add(const char *s)
    {
        while (*s && length < static_cast<int>(sizeof text) - 1)
            text[length++] = *s++;
        text[length] = '\0';
    }
    void add_char(char c)
    {
        if (length < static_cast<int>(sizeof text) - 1) {
            text[length++] = c;
            text[length] = '\0';
        }
    }
    // Writes an index as one byte from 128 up, which keeps it apart from the ASCII letters, digits
    // and operators around it and from the terminator. Index 3 becomes byte 131; one byte has room
    // for 0 to 127.
    void add_index(int i) { add_char(static_cast<char>(128 + i)); }
    // The Builder lives on its function's stack, so a result that is returned has to be copied
    // into the scratch pool first.
    const char *scratch() const { return script_scratch_copy(text, length); }
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool has_top_level_operator(const char *text, int length)
{
    return script_find_top_level_of(text, 0, length, OPERATORS) >= 0;
}

// Counts of "(" less ")" and "[" less "]" over a text.
struct BracketCounts {
    int parens = 0;
    int brackets = 0;
    void add(char c)
    {
        parens += (c == '(') - (c == ')');
        brackets += (c == '[') - (c == ']');
    }
    // Only the net counts matter here, not the order in which the brackets came.
    bool balanced() const { return parens == 0 && brackets == 0; }
};

BracketCounts bracket_counts(const char *text, int length)
{
    BracketCounts counts;
    for (int i = 0; i < length; i++)
        counts.add(text[i]);
    return counts;
}

// The leftmost operator of set at which both sides balance; -1 when none. The
// operators are no brackets, so both sides balance exactly where the part
// before balances in a text that balances as a whole.
bool is_add_operator(char c)
{
    return c == '+' || c == '-';
}

bool is_other_operator(char c)
{
    return c == '%' || c == '*' || c == '/' || c == '^' || c == '|';
}

// The operator is tested before its own character is counted, so the counts cover just the part to
// its left. In "(a+b)*c" the "+" is met with one parenthesis open and skipped, and the "*" at
// position 5 is returned.
int balanced_split(const char *text, int length, bool (*is_operator)(char))
{
    BracketCounts before;
    for (int i = 0; i < length; i++) {
        if (before.balanced() && is_operator(text[i]))
            return i;
        before.add(text[i]);
    }
    return -1;
}

// Looks for "+" and "-" over the whole text before any other operator, so "a*b+c" splits at
// position 3, not at the "*". The halves are later joined again in source order without new
// parentheses, so the choice of the split does not regroup the encoded text.
int operator_split(const char *text, int length)
{
    if (!bracket_counts(text, length).balanced())
        return -1;
    int j = balanced_split(text, length, is_add_operator);
    return j >= 0 ? j : balanced_split(text, length, is_other_operator);
}

// Reports only: script_generation_errors is not raised here, unlike at the syntax errors further
// down, and the callers go on with a copy of the source text or with member 0.
void warn_unknown(const char *text)
{
    script_report_error(text, UNKNOWN_OPERAND);
}

// A name with its optional index and member part: name[index].member[index].
struct OperandParts {
    char name[WORK_SIZE];
    char index[WORK_SIZE];
    bool indexed = false;
    char member[WORK_SIZE];
    bool has_member = false;
    char member_index[WORK_SIZE];
    bool member_indexed = false;
};

// "a[1].b[2]" gives the name "a", index "1", member "b" and member index "2". A part that is
// absent stays an empty text with its flag false.
void split_operand(const char *text, OperandParts *parts)
{
    parts->index[0] = parts->member[0] = parts->member_index[0] = '\0';
    int bracket, dot;
    script_find_index_and_member(text, &bracket, &dot);
    // The first dot decides whom a bracket belongs to. In "v.m[3]" the dot comes first, so the
    // bracket is part of the member and the second branch takes "m[3]" as a whole; the last step
    // below then separates "m" from "3".
    int first_dot = script_find_char('.', text);
    if (bracket >= 0 && (first_dot < 0 || bracket < first_dot)) {
        int close = script_find_closing_bracket(text, bracket);
        // Without a closing bracket the index runs to the end of the text.
        if (close < 0)
            close = static_cast<int>(std::strlen(text));
        copy_work(parts->name, text, bracket);
        copy_work(parts->index, text + bracket + 1, close - bracket - 1);
        parts->indexed = true;
        if (dot >= 0) {
            copy_work(parts->member, text + dot + 1, static_cast<int>(std::strlen(text + dot + 1)));
            parts->has_member = true;
        }
    } else if (first_dot >= 0) {
        copy_work(parts->name, text, first_dot);
        copy_work(parts->member, text + first_dot + 1, static_cast<int>(std::strlen(text + first_dot + 1)));
        parts->has_member = true;
    } else {
        copy_work(parts->name, text, static_cast<int>(std::strlen(text)));
    }
    if (parts->has_member) {
        int open = script_find_char('[', parts->member);
        if (open >= 0) {
            int close = script_find_closing_bracket(parts->member, open);
            if (close < 0)
                close = static_cast<int>(std::strlen(parts->member));
            // The index has to be copied out while the member still holds the whole text; the
            // terminator written next shortens the member to its bare name.
            copy_work(parts->member_index, parts->member + open + 1, close - open - 1);
            parts->member[open] = '\0';
            parts->member_indexed = true;
        }
    }
}

void add_index_part(Builder &out, ScriptFunction *function, const OperandParts &parts)
{
    if (!parts.indexed)
        return;
    // The index is an expression of its own, so it goes back through script_encode_expression:
    // "[1]" is written as ":(1)".
    out.add(":(");
    out.add(script_encode_expression(function, parts.index));
    out.add(")");
}

// "~<i>" or "~<i>:(<e>)"; the member is looked up in the struct type of the
// variable, a global's type taken over a parameter's, a parameter's over a local's.
void add_member_part(Builder &out, ScriptFunction *function, const OperandParts &parts, int local, int parameter,
                     int global)
{
    if (!parts.has_member)
        return;
    // Up to three candidates may be given for one name; the later assignments override the earlier
    // ones, which produces the ranking stated above.
    int type = -1;
    if (local >= 0)
        type = function->locals[local].struct_type;
    if (parameter >= 0)
        type = function->arguments[parameter].struct_type;
    if (global >= 0)
        type = function->program_globals[global].struct_type;
    // Member 0 is written when the variable has no struct type in range, and also after an unknown
    // member was reported, so the "~" is followed by an index byte in either case.
    int member = 0;
    int count = function->program_struct_count ? *function->program_struct_count : 0;
    if (type >= 0 && type < count) {
        member = script_find_struct_member(&function->program_struct_types[type], parts.member);
        if (member < 0) {
            warn_unknown(parts.member);
            member = 0;
        }
    }
    out.add_char('~');
    out.add_index(member);
    if (parts.member_indexed) {
        out.add(":(");
        out.add(script_encode_expression(function, parts.member_index));
        out.add(")");
    }
}

// The prefix tells which table the index refers to: 'V' for locals, 'P' for parameters, 'G' for
// globals. Local 0 in "v[2]" gives 'V', the byte 128 and ":(2)". All three matches are passed
// along because add_member_part picks the struct type from them.
void add_variable(Builder &out, char prefix, int index, ScriptFunction *function, const OperandParts &parts,
                  int local, int parameter, int global)
{
    out.add_char(prefix);
    out.add_index(index);
    add_index_part(out, function, parts);
    add_member_part(out, function, parts, local, parameter, global);
}

// A call of a program function or a built-in, when the name before "(" is one.
const char *encode_call(ScriptFunction *function, const char *text, bool *resolved)
{
    *resolved = true;
    char name[WORK_SIZE];
    copy_work(name, text, static_cast<int>(std::strcspn(text, "(")));
    const char *inside = script_paren_text(text);
    char arguments[WORK_SIZE];
    copy_work(arguments, inside ? inside : "", inside ? static_cast<int>(std::strlen(inside)) : 0);
    // Program functions are tried before the built-ins, so a program function with the name of a
    // built-in takes its place.
    int k = script_find_function(function, name);
    if (k >= 0) {
        Builder out;
        // The callee index is written by script_write_callee_index instead of add_index. The array
        // is zeroed and has three bytes, so up to two index bytes still end as a C string for the
        // add below.
        char index[3] = {0, 0, 0};
        script_write_callee_index(index, k);
        out.add_char('F');
        out.add(index);
        out.add("(");
        out.add(script_encode_argument_list(arguments, function));
        out.add(")");
        return out.scratch();
    }
    for (const Builtin &builtin : BUILTINS) {
        if (std::strstr(text, builtin.name)) {
            Builder out;
            out.add_char(builtin.code);
            out.add("(");
            // A built-in takes a single expression, so its argument is not treated as a
            // comma-separated list as it is for a program function.
            out.add(script_encode_expression(function, arguments));
            out.add(")");
            return out.scratch();
        }
    }
    *resolved = false;
    return nullptr;
}

}  // namespace

// The host row, THIS member and global a name stands for (-1 for none).
struct NameMatches {
    int host;
    int member;
    int global;
};
// Declared ahead because the operand encoder uses it; the definition stands below the link name
// table that it reads.
static NameMatches find_names(ScriptFunction *function, const char *name);

namespace {

// One operand; *direct is set for the variable forms, which are not wrapped in
// parentheses again.
const char *encode_operand(ScriptFunction *function, const char *text, bool *direct)
{
    *direct = false;
    int length = static_cast<int>(std::strlen(text));
    // Kept beyond the block below: when the text turns out to be a bare name, the later step
    // reuses this result instead of searching again.
    NameMatches whole = {-1, -1, -1};
    if (!std::strchr(text, '(')) {
        // Host variables come first and THIS members second, both ahead of locals, parameters and
        // globals, so a host name hides a local of the same name.
        whole = find_names(function, text);
        int row = whole.host;
        if (row >= 0) {
            *direct = true;
            Builder out;
            out.add_char('T');
            out.add_index(row);
            return out.scratch();
        }
        int member = whole.member;
        if (member >= 0) {
            *direct = true;
            Builder out;
            out.add_char('C');
            out.add_index(member);
            return out.scratch();
        }
        int bracket = script_find_char('[', text);
        // Accepts only a bracket that closes at the very end. For "h[3]" the length is 4 and the
        // bracket at 1, so one character, "3", is copied as the index. With a member behind the
        // bracket the text falls through to split_operand.
        if (bracket > 0 && script_find_closing_bracket(text, bracket) == length - 1) {
            char name[WORK_SIZE];
            copy_work(name, text, bracket);
            row = script_find_host_symbol(function, name);
            if (row >= 0) {
                *direct = true;
                char index[WORK_SIZE];
                copy_work(index, text + bracket + 1, length - bracket - 2);
                Builder out;
                out.add_char('T');
                out.add_index(row);
                out.add(":(");
                out.add(script_encode_expression(function, index));
                out.add(")");
                return out.scratch();
            }
        }
    }
    // A text that starts with a digit is copied as it stands whether or not it proves to be a
    // number; the warning is the only difference.
    if (is_digit(text[0])) {
        if (!script_is_number_text(text))
            warn_unknown(text);
        return script_scratch_copy(text, length);
    }
    // A call leaves *direct false, so parentheses around it in the source are written again by
    // script_encode_expression.
    if (std::strchr(text, '(')) {
        bool resolved;
        const char *call = encode_call(function, text, &resolved);
        if (resolved)
            return call;
        warn_unknown(text);
        return script_scratch_copy(text, length);
    }
    OperandParts parts;
    split_operand(text, &parts);
    Builder out;
    // A host variable or THIS member named by the part before "[" or ".": the
    // index is kept for a host variable, a member part is not written. A name
    // that is the whole text was looked up already.
    bool name_is_text = !parts.indexed && !parts.has_member;
    NameMatches named = name_is_text ? whole : find_names(function, parts.name);
    int row = named.host;
    if (row >= 0) {
        *direct = true;
        out.add_char('T');
        out.add_index(row);
        add_index_part(out, function, parts);
        return out.scratch();
    }
    int this_member = named.member;
    if (this_member >= 0) {
        *direct = true;
        out.add_char('C');
        out.add_index(this_member);
        return out.scratch();
    }
    // All three tables are searched even if the first has a match, since add_variable needs every
    // match to settle the struct type. The index itself comes from the first of local, parameter
    // and global.
    int local = script_find_local(function, parts.name);
    int parameter = script_find_parameter(function, parts.name);
    int global = named.global;
    if (local >= 0)
        add_variable(out, 'V', local, function, parts, local, parameter, global);
    else if (parameter >= 0)
        add_variable(out, 'P', parameter, function, parts, local, parameter, global);
    else if (global >= 0)
        add_variable(out, 'G', global, function, parts, local, parameter, global);
    else {
        // Numbers are tested once more because the digit test above saw only the first character.
        if (!script_is_number_text(text))
            warn_unknown(text);
        return script_scratch_copy(text, length);
    }
    *direct = true;
    return out.scratch();
}

// A text with operators that allows no split: the operators lie inside an index.
const char *encode_indexed_operand(ScriptFunction *function, const char *text)
{
    int length = static_cast<int>(std::strlen(text));
    int paren = script_find_char('(', text);
    int bracket = script_find_char('[', text);
    // A parenthesis ahead of any bracket marks a call; a bracket ahead of it marks an indexed
    // variable whose index may itself contain calls. An unresolved call is copied unchanged and
    // not reported here.
    if (paren >= 0 && (bracket < 0 || paren < bracket)) {
        bool resolved;
        const char *call = encode_call(function, text, &resolved);
        return resolved ? call : script_scratch_copy(text, length);
    }
    OperandParts parts;
    split_operand(text, &parts);
    int local = script_find_local(function, parts.name);
    int parameter = script_find_parameter(function, parts.name);
    int global = script_find_global(function, parts.name);
    Builder out;
    // The order here is global, local, parameter and last host variable, which is not the order of
    // encode_operand. It decides which of several equal names is taken.
    if (global >= 0) {
        add_variable(out, 'G', global, function, parts, local, parameter, global);
    } else if (local >= 0) {
        add_variable(out, 'V', local, function, parts, local, parameter, global);
    } else if (parameter >= 0) {
        add_variable(out, 'P', parameter, function, parts, local, parameter, global);
    } else {
        int row = script_find_host_symbol(function, parts.name);
        if (row < 0) {
            warn_unknown(text);
            return script_scratch_copy(text, length);
        }
        out.add_char('T');
        out.add_index(row);
        add_index_part(out, function, parts);
    }
    return out.scratch();
}

// Copies its text into a new one, so it can be given a scratch result as well as the text of a
// Builder that is about to go out of scope.
const char *wrap(const char *text)
{
    Builder out;
    out.add("(");
    out.add(text);
    out.add(")");
    return out.scratch();
}

// The first ".Peek" of a text, or null.
const char *find_peek(const char *text)
{
    for (const char *p = text; *p; p++)
        if (*p == '.' && p[1] == 'P' && std::strncmp(p, ".Peek", 5) == 0)
            return p;
    return nullptr;
}

const char *encode_peek(ScriptFunction *function, const char *text, const char *peek)
{
    // Walks back from ".Peek" to the start of the text or to just behind one of the listed
    // characters; what lies between is the object. In "h.Peek(k)" it reaches the start and the
    // object is "h".
    const char *start = peek;
    while (start > text && !std::strchr("+&,-*/^)|=", start[-1]))
        start--;
    char object[WORK_SIZE];
    copy_work(object, start, static_cast<int>(peek - start));
    const char *inside = script_paren_text(peek);
    char arguments[WORK_SIZE];
    copy_work(arguments, inside ? inside : "", inside ? static_cast<int>(std::strlen(inside)) : 0);
    Builder out;
    out.add_char('H');
    // 1 is the position of "Peek" in HASH_METHODS, so the result has the same form as a "Peek"
    // encoded by script_encode_object_call.
    out.add_index(1);
    out.add(":");
    out.add(script_encode_expression(function, object));
    out.add("(");
    out.add(script_encode_argument_list(arguments, function));
    out.add(")");
    return out.scratch();
}

}  // namespace

// Works by recursion: strips one outer pair of parentheses, splits at an operator, encodes both
// halves and joins them. With a local "a" at index 0, "(a+2)" is stripped to "a+2", split at 1 and
// returned as "(", 'V', byte 128, "+2)". The result is a constant empty text or lies in the
// scratch pool, so the caller does not free it.
const char *script_encode_expression(ScriptFunction *function, const char *source)
{
    // An empty text is no error. It lets a leading sign through: "-5" splits at position 0 into an
    // empty left half and "5", which join to "-5" again.
    if (!source || !*source)
        return "";
    char text[WORK_SIZE];
    int length = std::min(static_cast<int>(std::strlen(source)), WORK_SIZE - 1);
    copy_work(text, source, length);
    if (const char *peek = find_peek(text))
        return encode_peek(function, text, peek);
    // Remembered so that the parentheses can be put back around the result. The halves are joined
    // flat, so losing them would turn "(a+b)*c" into "a+b*c".
    bool wrapped = script_range_is_one_group(text, 0, length);
    if (wrapped) {
        // The ranges overlap, hence memmove. Both the opening and the closing parenthesis go: of a
        // text of 4 characters the middle 2 are kept.
        std::memmove(text, text + 1, static_cast<size_t>(length - 2));
        length -= 2;
        text[length] = '\0';
        if (!text[0])
            return wrap("");
    }
    // A string has to be taken out before the operator search, or a "-" inside the quotes could be
    // taken for an operator. Parentheses around the string are not written again.
    if (text[0] == '"') {
        script_strip_whitespace_unquoted(text);
        return script_scratch_copy(text, static_cast<int>(std::strlen(text)));
    }
    if (!has_top_level_operator(text, length)) {
        bool direct = false;
        const char *result = encode_operand(function, text, &direct);
        // Parentheses around a lone variable are dropped, as its encoded form is already one unit;
        // around a number or a call they stay, so "(5)" remains "(5)".
        return wrapped && !direct ? wrap(result) : result;
    }
    int j = operator_split(text, length);
    // There is an operator but no place where both sides balance, so it belongs to an index or the
    // brackets of the text do not match up.
    if (j < 0)
        return encode_indexed_operand(function, text);
    char left[WORK_SIZE], right[WORK_SIZE];
    copy_work(left, text, j);
    copy_work(right, text + j + 1, length - j - 1);
    Builder out;
    out.add(script_encode_expression(function, left));
    out.add_char(text[j]);
    out.add(script_encode_expression(function, right));
    return wrapped ? wrap(out.text) : out.scratch();
}

// Splits the source at its top-level commas and encodes each part as an expression of its own. An
// empty part encodes to nothing but keeps its comma, so "1,,2" comes out as "1,,2" and the later
// arguments hold their positions.
const char *script_encode_argument_list(const char *source, ScriptFunction *function)
{
    if (!source || !*source)
        return "";
    // Lists nest when an argument contains another call. The check comes before the level is
    // taken, so this return leaves the depth as it was.
    if (arglist_depth >= SCRIPT_ARGLIST_DEPTH) {
        script_report_error(source, "expression too complex...");
        script_generation_errors++;
        return "";
    }
    // Takes the level before the arguments are encoded, so that calls inside them use the
    // following buffers. It is given back only at the end: a return added in between would have to
    // lower arglist_depth too, or the level would stay taken.
    char *result = arglist_buffers[arglist_depth++];
    char text[WORK_SIZE];
    copy_work(text, source, static_cast<int>(std::strlen(source)));
    script_strip_whitespace_unquoted(text);
    Builder out;
    const char *rest = text;
    for (bool first = true;; first = false) {
        int comma = script_find_top_comma(rest);
        char argument[WORK_SIZE];
        copy_work(argument, rest, comma >= 0 ? comma : static_cast<int>(std::strlen(rest)));
        if (!first)
            out.add(",");
        out.add(script_encode_expression(function, argument));
        if (comma < 0)
            break;
        rest += comma + 1;
    }
    int n = out.length;
    // A list that is too long is counted as an error and then cut to the buffer, so the caller
    // still gets a terminated text.
    if (n > SCRIPT_TEXT_SIZE - 1) {
        script_report_error(source, "expression too long...");
        script_generation_errors++;
        n = SCRIPT_TEXT_SIZE - 1;
    }
    std::memcpy(result, out.text, static_cast<size_t>(n));
    result[n] = '\0';
    arglist_depth--;
    return result;
}

// Turns the comparison kind into the letter that stands between the two encoded sides. The kind
// must lie in 0 to 5, as it is used as an index unchecked.
static char comparison_letter(const char *condition)
{
    static const char letters[] = "abcdef";
    return letters[text_comparison_kind(condition)];
}

// A condition that is one call, `f(x)`, or its negation, `!f(x)`: copies the
// call into call and tells whether it is negated; false for anything else.
static bool lone_call_condition(const char *text, char *call, bool *negated)
{
    *negated = text[0] == '!';
    // The "!" is skipped before the outer groups are stripped, so "!(f(x))" is seen as the call
    // "f(x)" with negated set. On a false return negated may be set as well and has no meaning.
    int start = *negated ? 1 : 0;
    int length = static_cast<int>(std::strlen(text)) - start;
    script_strip_outer_groups(text, &start, &length);
    const char *name = text + start;
    static const char NAME_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";
    int open = start + static_cast<int>(std::strspn(name, NAME_CHARACTERS));
    // Demands a name that is not empty and does not start with a digit, then "(", whose partner is
    // the last character. "f(x)==2" fails on the last test and is handled as a comparison. The dot
    // among the name characters admits method calls too.
    if (open == start || (*name >= '0' && *name <= '9') || text[open] != '(' ||
        script_find_matching_paren(text, open, start + length) != start + length - 1)
        return false;
    copy_work(call, name, length);
    return true;
}

// Returns null for a null source or after a syntax error that was already reported and counted, so
// a caller only has to pass the null on. A text with neither "&" nor "|" is a lone call or one
// comparison; the others are split at a logical operator and encoded by recursion.
const char *script_encode_condition(ScriptFunction *function, const char *source)
{
    if (!source)
        return nullptr;
    char text[WORK_SIZE];
    copy_work(text, source, static_cast<int>(std::strlen(source)));
    // As in script_encode_expression, one outer pair is taken off here and put back around the
    // finished result, which keeps the grouping of mixed "&&" and "||".
    bool wrapped = script_is_parenthesised(text);
    if (wrapped) {
        size_t n = std::strlen(text);
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = '\0';
    }
    Builder out;
    char call[WORK_SIZE];
    bool negated = false;
    if (!std::strchr(text, '&') && !std::strchr(text, '|') && lone_call_condition(text, call, &negated)) {
        // A call is true when its value is not zero, as in C: 0 < abs(call),
        // or 0 >= abs(call) when negated. These comparisons are exact where
        // "==" and "!=" would truncate a float native's result. The zero comes
        // first so that the comparison letter is the first letter "a" to "f"
        // of the encoded condition, whatever the call's arguments hold.
        out.add(negated ? "0dU(" : "0eU(");
        out.add(script_encode_expression(function, call));
        out.add(")");
    } else if (!std::strchr(text, '&') && !std::strchr(text, '|')) {
        if (!std::strpbrk(text, "=<!>")) {
            // A bare value is not a condition in this language.
            script_report_error(source, "syntax error...");
            script_generation_errors++;
            return nullptr;
        }
        char lhs[SCRIPT_TEXT_SIZE], rhs[SCRIPT_TEXT_SIZE];
        // The sides are cut from the text without its outer parentheses; each is then encoded as
        // an ordinary expression, with the comparison letter between them.
        script_condition_sides(text, lhs, rhs);
        out.add(script_encode_expression(function, lhs));
        out.add_char(comparison_letter(text));
        out.add(script_encode_expression(function, rhs));
    } else {
        int length = static_cast<int>(std::strlen(text));
        int split = -1;
        BracketCounts before;
        bool whole_balanced = bracket_counts(text, length).balanced();
        // Takes the leftmost "&&" or "||" outside brackets, without ranking one above the other:
        // "a==1||b==2&&c==3" splits at 4. If the brackets of the whole text do not balance, the
        // loop does not run and the error below follows.
        for (int i = 0; whole_balanced && i + 1 < length && split < 0; i++) {
            bool pair = (text[i] == '|' && text[i + 1] == '|') || (text[i] == '&' && text[i + 1] == '&');
            if (pair && before.balanced())
                split = i;
            before.add(text[i]);
        }
        // A single "&" or "|" with no doubled one outside brackets ends here as well.
        if (split < 0) {
            script_report_error(source, "syntax error...");
            script_generation_errors++;
            return nullptr;
        }
        char left[WORK_SIZE], right[WORK_SIZE];
        copy_work(left, text, split);
        copy_work(right, text + split + 2, length - split - 2);
        // Both sides are encoded before either result is checked, so errors in both halves are
        // reported in one pass. An empty half, as in "a==1&&", has no comparison and yields null.
        const char *encoded_left = script_encode_condition(function, left);
        const char *encoded_right = script_encode_condition(function, right);
        if (!encoded_left || !encoded_right)
            return nullptr;
        out.add(encoded_left);
        // The doubled operator is written as one character: "&&" becomes "&" and "||" becomes "|".
        out.add_char(text[split]);
        out.add(encoded_right);
    }
    return wrapped ? wrap(out.text) : out.scratch();
}

static int table_index(const char *const *table, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (std::strcmp(table[i], name) == 0)
            return i;
    return -1;
}

// Null means that the statement is not an object call of a known method; nothing is reported for
// it. Otherwise the form is letter, index byte, ":", object, "(", arguments, ")". "h.Set(1,2)"
// gets the letter 'H' and the byte 131, as "Set" is at position 3 of its table.
const char *script_encode_object_call(ScriptFunction *function, const char *statement)
{
    int paren = script_find_char('(', statement);
    if (paren < 0)
        return nullptr;
    char head[WORK_SIZE];
    copy_work(head, statement, paren);
    // The last dot before the parenthesis separates object and method, so "a.b.Set(1)" has the
    // object "a.b". The terminator written over the dot leaves head as the object alone, while
    // name still points at the method behind it.
    char *dot = std::strrchr(head, '.');
    if (!dot)
        return nullptr;
    *dot = '\0';
    const char *name = dot + 1;
    char letter;
    int index;
    // The tables are tried in turn, and the counts 7, 2 and 5 are their lengths; they have to be
    // changed together with the tables.
    if ((index = table_index(MATRIX_MEMBERS, 7, name)) >= 0)
        letter = 'M';
    else if ((index = table_index(VECTOR_OPERATIONS, 2, name)) >= 0)
        letter = 'N';
    else if ((index = table_index(HASH_METHODS, 5, name)) >= 0)
        letter = 'H';
    else
        return nullptr;
    const char *inside = script_paren_text(statement);
    char arguments[WORK_SIZE];
    copy_work(arguments, inside ? inside : "", inside ? static_cast<int>(std::strlen(inside)) : 0);
    Builder out;
    out.add_char(letter);
    out.add_index(index);
    out.add(":");
    out.add(script_encode_expression(function, head));
    out.add("(");
    out.add(script_encode_argument_list(arguments, function));
    out.add(")");
    script_copy_text(object_call_buffer, sizeof object_call_buffer, out.text);
    return object_call_buffer;
}

int script_memory_builtin_kind(const char *name)
{
    char text[WORK_SIZE];
    copy_work(text, name, static_cast<int>(std::strlen(name)));
    script_strip_whitespace(text);
    static const char *const names[] = {"memset", "memcpy", "free", "alloc"};
    // The position is the return value: 0 for "memset" up to 3 for "alloc", and -1 for any other
    // name. The order of the names is therefore fixed.
    return table_index(names, 4, text);
}

// Follows the same steps as script_encode_expression, stripping one group and splitting at
// operators, but only asks for the type. One half with a struct type is enough, so "v*2" counts as
// a vector expression when v has one.
bool script_is_vector_expression(ScriptFunction *function, const char *source)
{
    if (!source || !*source)
        return false;
    char text[WORK_SIZE];
    copy_work(text, source, static_cast<int>(std::strlen(source)));
    int length = static_cast<int>(std::strlen(text));
    if (script_range_is_one_group(text, 0, length)) {
        std::memmove(text, text + 1, static_cast<size_t>(length - 2));
        length -= 2;
        text[length] = '\0';
    }
    if (has_top_level_operator(text, length)) {
        int j = operator_split(text, length);
        if (j >= 0) {
            char left[WORK_SIZE], right[WORK_SIZE];
            copy_work(left, text, j);
            copy_work(right, text + j + 1, length - j - 1);
            return script_is_vector_expression(function, left) || script_is_vector_expression(function, right);
        }
    }
    // Host variables and THIS members come first, as in encode_operand, and do not count as
    // vectors. The result is kept because its global row is used further down.
    NameMatches whole = find_names(function, text);
    if (whole.host >= 0 || whole.member >= 0)
        return false;
    if (std::strchr(text, '(') || is_digit(text[0]))
        return false;
    OperandParts parts;
    split_operand(text, &parts);
    // Selecting a member gives one part of the struct, not the struct itself.
    if (parts.has_member)
        return false;
    int local = script_find_local(function, parts.name);
    // A negative struct_type means that the variable has none. The first table that knows the name
    // decides, so a plain local hides a global struct of the same name.
    if (local >= 0)
        return function->locals[local].struct_type >= 0;
    int parameter = script_find_parameter(function, parts.name);
    if (parameter >= 0)
        return function->arguments[parameter].struct_type >= 0;
    // Without an index the name is the whole text, whose global row find_names has already
    // delivered; only an indexed name needs a search of its own.
    int global = parts.indexed ? script_find_global(function, parts.name) : whole.global;
    if (global >= 0)
        return function->program_globals[global].struct_type >= 0;
    return false;
}

bool script_is_text_variable(ScriptFunction *function, const char *name)
{
    int local = script_find_local(function, name);
    if (local >= 0 && function->locals[local].kind == SCRIPT_VAR_TEXT)
        return true;
    int global = script_find_global(function, name);
    return global >= 0 && function->program_globals[global].kind == SCRIPT_VAR_TEXT;
}

// ---- Name lookups ----

// Name comparison of the lookups: most names differ in their first
// character, which is compared before the whole.
static inline bool same_name(const char *a, const char *b)
{
    return a[0] == b[0] && std::strcmp(a, b) == 0;
}

namespace {

// The names a program's code is generated against (host variables, THIS
// members, globals), hashed once per link: code generation looks names up
// thousands of times. Each name keeps the first row that carries it, as the
// searches below find it.
struct LinkNames {
    // One slot serves all three tables, so a single probe answers a lookup in each of them. -1
    // marks a table that lacks the name. The name points at the program's own text and is not
    // copied, so that text must stay alive while the index is active.
    struct Slot {
        const char *name = nullptr;
        uint32_t hash = 0;
        int16_t host = -1;
        int16_t member = -1;
        int16_t global = -1;
    };
    bool active = false;
    bool digit_names = false;  // some name starts with a digit (numbers need no look-up otherwise)
    // These pointers and the count also identify the tables that were hashed. The searches below
    // compare them with those of the function and use the index only on a match.
    const ScriptSymbol *symbols = nullptr;
    const ScriptThisMember *members = nullptr;
    const ScriptVariable *globals = nullptr;
    int32_t global_count = 0;
    std::vector<Slot> slots;  // open addressing, a power of two in size
    uint32_t mask = 0;

    // 32-bit FNV-1a, whose multiplication relies on unsigned wrap-around. The bytes are read as
    // unsigned, so characters above 127 hash alike whether char is signed or not. ScriptNameIndex
    // uses this hash too.
    static uint32_t hash_of(const char *name)
    {
        uint32_t h = 2166136261u;
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
            h = (h ^ *p) * 16777619u;
        return h;
    }

    // Returns the slot of the name or the free slot where it belongs. The loop has no other end,
    // so the table must keep at least one free slot, which the sizing in script_index_link_names
    // ensures. The mask makes the probe wrap to slot 0 after the last one.
    Slot *find(const char *name, uint32_t hash)
    {
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = slots[i];
            if (!slot.name || (slot.hash == hash && std::strcmp(slot.name, name) == 0))
                return &slot;
        }
    }

    // A name that is already present gets its existing slot back with the rows kept, so one name
    // can collect a host row, a member row and a global row.
    Slot &add(const char *name)
    {
        digit_names |= name[0] >= '0' && name[0] <= '9';
        uint32_t hash = hash_of(name);
        Slot *slot = find(name, hash);
        slot->name = name;
        slot->hash = hash;
        return *slot;
    }

    const Slot *lookup(const char *name)
    {
        // Spares hashing for number texts, which the encoder also passes through find_names, as
        // long as no indexed name starts with a digit.
        if (!digit_names && name[0] >= '0' && name[0] <= '9')
            return nullptr;
        const Slot *slot = find(name, hash_of(name));
        return slot->name ? slot : nullptr;
    }
};

LinkNames link_names;

}  // namespace

// Hashes the names of one program in place of the previous index. It has to run again when the
// tables change, since the slots hold row numbers and pointers into them.
void script_index_link_names(const ScriptProgram *program)
{
    LinkNames &names = link_names;
    names.symbols = program->host_symbols;
    names.members = program->this_members;
    names.globals = program->globals;
    names.global_count = program->global_count;
    // An upper bound: rows without a name and repeated names are counted too, which can only make
    // the table roomier.
    size_t count = static_cast<size_t>(program->global_count);
    for (const ScriptSymbol *row = names.symbols; row && row->kind != SCRIPT_HOST_END; row++)
        count++;
    for (const ScriptThisMember *row = names.members; row && row->type != SCRIPT_HOST_END; row++)
        count++;
    size_t size = 16;
    // Keeps the table at most half full and its size a power of two, as the mask requires. For 20
    // rows the size goes from 16 over 32 to 64.
    while (size < count * 2)
        size *= 2;
    names.slots.assign(size, LinkNames::Slot());
    names.digit_names = false;
    names.mask = static_cast<uint32_t>(size - 1);
    for (int i = 0; names.symbols && names.symbols[i].kind != SCRIPT_HOST_END; i++)
        if (names.symbols[i].name) {
            LinkNames::Slot &slot = names.add(names.symbols[i].name);
            // Only the first row of a name is stored, to agree with the linear searches, which
            // return the first match.
            if (slot.host < 0)
                slot.host = static_cast<int16_t>(i);
        }
    for (int i = 0; names.members && names.members[i].type != SCRIPT_HOST_END; i++)
        if (names.members[i].name) {
            LinkNames::Slot &slot = names.add(names.members[i].name);
            if (slot.member < 0)
                slot.member = static_cast<int16_t>(i);
        }
    for (int i = 0; i < names.global_count; i++)
        if (names.globals[i].name) {
            LinkNames::Slot &slot = names.add(names.globals[i].name);
            if (slot.global < 0)
                slot.global = static_cast<int16_t>(i);
        }
    names.active = true;
}

void script_forget_link_names()
{
    // Only switches the index off; the slots stay allocated until the next link fills them anew.
    link_names.active = false;
}

static NameMatches find_names(ScriptFunction *function, const char *name)
{
    // The index is used only if all three tables of the function are the ones that were hashed.
    // Any other function gets the same answer from three separate searches, each of which may
    // still use the index for its own table.
    if (link_names.active && function->host_symbols == link_names.symbols &&
        function->this_members == link_names.members && function->program_globals == link_names.globals &&
        function->program_global_count == link_names.global_count) {
        const LinkNames::Slot *slot = link_names.lookup(name);
        return slot ? NameMatches{slot->host, slot->member, slot->global} : NameMatches{-1, -1, -1};
    }
    return {script_find_host_symbol(function, name), script_find_member(function, name),
            script_find_global(function, name)};
}

int script_find_host_symbol(ScriptFunction *function, const char *name)
{
    const ScriptSymbol *rows = function->host_symbols;
    if (!rows)
        return -1;
    // Only the host table has to match here, as no other row of the slot is read. Otherwise the
    // rows are scanned up to the one marked SCRIPT_HOST_END.
    if (link_names.active && rows == link_names.symbols) {
        const LinkNames::Slot *slot = link_names.lookup(name);
        return slot ? slot->host : -1;
    }
    for (int i = 0; rows[i].kind != SCRIPT_HOST_END; i++)
        if (rows[i].name && same_name(rows[i].name, name))
            return i;
    return -1;
}

int script_find_member(ScriptFunction *function, const char *name)
{
    const ScriptThisMember *rows = function->this_members;
    if (!rows)
        return -1;
    if (link_names.active && rows == link_names.members) {
        const LinkNames::Slot *slot = link_names.lookup(name);
        return slot ? slot->member : -1;
    }
    for (int i = 0; rows[i].type != SCRIPT_HOST_END; i++)
        if (rows[i].name && same_name(rows[i].name, name))
            return i;
    return -1;
}

// Locals and parameters belong to one function and are not in the link index, so they are scanned
// directly; the first match wins and rows without a name are passed over.
int script_find_local(ScriptFunction *function, const char *name)
{
    for (int i = 0; i < function->local_count; i++)
        if (function->locals[i].name && same_name(function->locals[i].name, name))
            return i;
    return -1;
}

int script_find_parameter(ScriptFunction *function, const char *name)
{
    for (int i = 0; i < function->parameter_count; i++)
        if (function->arguments[i].name && same_name(function->arguments[i].name, name))
            return i;
    return -1;
}

int script_find_global(ScriptFunction *function, const char *name)
{
    if (!function->program_globals)
        return -1;
    // The count is compared as well as the pointer, so an index made before globals were added to
    // the same array is not used.
    if (link_names.active && function->program_globals == link_names.globals &&
        function->program_global_count == link_names.global_count) {
        const LinkNames::Slot *slot = link_names.lookup(name);
        return slot ? slot->global : -1;
    }
    for (int i = 0; i < function->program_global_count; i++)
        if (function->program_globals[i].name && same_name(function->program_globals[i].name, name))
            return i;
    return -1;
}

// Open addressing over the names' hashes; each name keeps the position of
// the first function that carries it.
struct ScriptNameIndex {
    struct Slot {
        const char *name = nullptr;
        uint32_t hash = 0;
        int position = -1;
    };
    std::vector<Slot> slots;
    uint32_t mask = 0;
    // The position in this vector is the function's place in the linked list, and it is the number
    // encode_call writes as the callee index.
    std::vector<ScriptFunction *> functions;  // the list in order

    Slot *find(const char *name, uint32_t hash)
    {
        for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &slot = slots[i];
            if (!slot.name || (slot.hash == hash && std::strcmp(slot.name, name) == 0))
                return &slot;
        }
    }
    int position_of(const char *name) const
    {
        uint32_t hash = LinkNames::hash_of(name);
        // find is not const because script_build_name_index fills the slots through it; nothing is
        // written here, so casting the const away is harmless.
        const Slot *slot = const_cast<ScriptNameIndex *>(this)->find(name, hash);
        return slot->name ? slot->position : -1;
    }
};

// The caller owns the result and releases it with script_free_name_index. The functions and their
// names are only pointed to, so they have to outlive the index.
ScriptNameIndex *script_build_name_index(const ScriptFunction *head)
{
    ScriptNameIndex *index = new ScriptNameIndex;
    for (const ScriptFunction *f = head; f; f = f->next)
        index->functions.push_back(const_cast<ScriptFunction *>(f));
    size_t size = 16;
    while (size < index->functions.size() * 2)
        size *= 2;
    index->slots.resize(size);
    index->mask = static_cast<uint32_t>(size - 1);
    for (size_t k = 0; k < index->functions.size(); k++) {
        const char *name = index->functions[k]->name;
        // A function without a name gets no slot but keeps its position, so the numbers of those
        // after it still match the list.
        if (!name)
            continue;
        uint32_t hash = LinkNames::hash_of(name);
        ScriptNameIndex::Slot *slot = index->find(name, hash);
        if (!slot->name)  // the first of equal names stays
            *slot = {name, hash, static_cast<int>(k)};
    }
    return index;
}

// An index describes the list while it starts at the same head and nothing
// was appended after its last function.
static bool index_is_current(const ScriptNameIndex *index, const ScriptFunction *head)
{
    if (!index)
        return false;
    if (index->functions.empty())
        return head == nullptr;
    // Looks at the two ends only, which keeps the test cheap on each lookup. A function inserted
    // or removed in the middle is not noticed and calls for a new index. The last function is read
    // here, so it must still exist.
    return index->functions.front() == head && index->functions.back()->next == nullptr;
}

const ScriptNameIndex *script_current_index(const ScriptFunction *function)
{
    return index_is_current(function->function_names, function->program_functions) ? function->function_names
                                                                                    : nullptr;
}

// The reverse of script_find_function: gives the function at a position of the index, or null for
// a position outside it, including the -1 of a failed search.
ScriptFunction *script_indexed_function(const ScriptNameIndex *index, int k)
{
    return k >= 0 && static_cast<size_t>(k) < index->functions.size() ? index->functions[static_cast<size_t>(k)]
                                                                      : nullptr;
}

void script_free_name_index(ScriptNameIndex *index)
{
    delete index;
}

int script_find_function(ScriptFunction *function, const char *name)
{
    if (const ScriptNameIndex *index = script_current_index(function))
        return index->position_of(name);
    int k = 0;
    // k also advances over functions without a name, so the scan returns the same position as the
    // index would.
    for (ScriptFunction *f = function->program_functions; f; f = f->next, k++)
        if (f->name && same_name(f->name, name))
            return k;
    return -1;
}

// Returns the member's position within its struct type, which add_member_part writes behind the
// "~", or -1 if the type lacks the name. The type must not be null.
int script_find_struct_member(const ScriptStructType *type, const char *name)
{
    for (int i = 0; i < type->member_count; i++)
        if (type->member_names[i] && same_name(type->member_names[i], name))
            return i;
    return -1;
}
