// Encoded texts parsed once into node arrays, and their evaluation with the
// text evaluator's rules: the first "+" or "-" at depth 0 splits a range, then
// the first "*", "/" or "%"; int division by zero gives 99999999; conditions
// split at the first "|" or "&" at depth 0, comparisons at the first letter
// "a" to "f"; "==" and the other int comparisons read ints exactly.
#include "script/script_text_code.h"

#include <cmath>
#include <cstring>

#include "script/script_access.h"

namespace {

// Goes through unsigned char because plain char may be signed, which would turn byte 131 into
// -125. Callers subtract 128 from the result to get an index, so byte 131 stands for index 3.
inline int byte_at(const char *text, int i)
{
    return static_cast<unsigned char>(text[i]);
}

// Takes a half-open range, start to end - 1, and turns it into the start and length the helper
// expects. Callers treat a negative result as not found and any other as a position in the whole
// text, not an offset from start.
int find_in(const char *text, int start, int end, char c)
{
    return script_find_char_in_range(c, text, start, end - start);
}

// Hands back an index instead of a pointer because push_back may move the node array. For the same
// reason the parsers build child nodes first and take a reference to the parent only after the
// last add_node call.
int32_t add_node(ScriptTextCode *code, uint8_t op)
{
    ScriptTextNode node{};
    node.op = op;
    code->nodes.push_back(node);
    return static_cast<int32_t>(code->nodes.size() - 1);
}

// Lets the chain and binary splitters serve scalar expressions, conditions and vectors alike: each
// grammar passes its own parser for the sub-ranges. The two ints are start and length, not start
// and end.
typedef int32_t (*RangeParser)(ScriptTextCode *, const char *, int, int);

// "a - b - c + d": terms after the first are subtracted until a "+", whose
// whole rest is added.
int32_t parse_chain(ScriptTextCode *code, uint8_t op, const char *text, int start, int j, int end,
                    RangeParser parse)
{
    // j is the position of the first "-". A chain is needed because splitting recursively at the
    // first minus would group to the right: 10-3-2 would become 10-(3-2) = 9 instead of 5.
    int32_t left = parse(code, text, start, j - start);
    // Collected locally first, since a term may itself contain a chain that appends to code->lists
    // while it is parsed. Writing straight to the shared list would mix the two sets of indices.
    std::vector<int32_t> terms;
    // -1 marks a chain without a "+" part; the evaluators test for >= 0 before adding it.
    int32_t plus_rest = -1;
    int position = j + 1;
    for (;;) {
        int k = script_find_top_level_of(text, position, end - position, "+-");
        if (k < 0) {
            terms.push_back(parse(code, text, position, end - position));
            break;
        }
        terms.push_back(parse(code, text, position, k - position));
        if (text[k] == '+') {
            // The rest goes to the parser as one range, so later operators in it are split there.
            // For 10-3-2+4-1 the terms are 3 and 2 and the rest is 4-1, giving 10-3-2+3 = 8, the
            // same as working left to right.
            plus_rest = parse(code, text, k + 1, end - k - 1);
            break;
        }
        position = k + 1;
    }
    int32_t n = add_node(code, op);
    ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
    node.left = left;
    node.plus_rest = plus_rest;
    // The terms occupy count consecutive entries of code->lists from this offset. The offset must
    // be read before the insert below moves the end of the list.
    node.list = static_cast<int32_t>(code->lists.size());
    node.count = static_cast<int32_t>(terms.size());
    code->lists.insert(code->lists.end(), terms.begin(), terms.end());
    return n;
}

// Everything after the operator becomes the right side, so operators of equal rank group to the
// right: 12/3*2 splits at "/" and is evaluated as 12/(3*2) = 2. Both sides are parsed before the
// node is added, and the node is reached by index, so growth of the array does no harm.
int32_t parse_binary(ScriptTextCode *code, uint8_t op, const char *text, int start, int j, int end,
                     RangeParser parse)
{
    int32_t left = parse(code, text, start, j - start);
    int32_t right = parse(code, text, j + 1, end - j - 1);
    int32_t n = add_node(code, op);
    code->nodes[static_cast<size_t>(n)].left = left;
    code->nodes[static_cast<size_t>(n)].right = right;
    return n;
}

// Turns one operand without top-level operators into a node, choosing the form by its first
// character. Malformed operands still yield a node, with -1 for an index that cannot be read, so
// that evaluation gives a default instead of parsing having to report an error. Store targets are
// parsed here too.
int32_t parse_operand(ScriptTextCode *code, const char *text, int start, int length)
{
    int end = start + length;
    if (length <= 0)
        return add_node(code, TX_ZERO);
    char c = text[start];
    switch (c) {
    case 'C': {
        int32_t n = add_node(code, TX_THIS);
        // The index byte follows the letter directly; with no such byte the index is -1.
        code->nodes[static_cast<size_t>(n)].index = length >= 2 ? byte_at(text, start + 1) - 128 : -1;
        return n;
    }
    case 'G':
    case 'V':
    case 'P':
    case 'T': {
        int32_t index = length >= 2 ? byte_at(text, start + 1) - 128 : -1;
        // A ":" right after the index byte marks an element access, whose index expression stands
        // in parentheses.
        bool indexed = length >= 3 && text[start + 2] == ':';
        int32_t index_expr = -1, member_index_expr = -1, member = 0;
        bool has_member = false;
        int position = start + 2;
        if (indexed) {
            // The search begins after the ":", and the matching parenthesis is looked up so that
            // groups or calls inside the index expression do not end it early.
            int open = find_in(text, start + 3, end, '(');
            int close = open >= 0 ? script_find_matching_paren(text, open, end) : -1;
            if (close >= 0) {
                // The range includes both parentheses, which the expression parser strips as an
                // outer group. Moving position past the closing one keeps a "~" inside the index
                // expression from being taken for this operand's own member mark.
                index_expr = script_parse_text_expr(code, text, open, close - open + 1);
                position = close + 1;
            } else {
                // Without a complete group the rest of the operand is skipped, so no member is
                // looked for. The node stays indexed with index_expr at -1, which index_of
                // evaluates as element 0.
                position = end;
            }
        }
        // Operands starting with "T" have no member part. For the others, "~" is followed by a
        // member byte with the same offset of 128, and then optionally by ":" and an index into
        // that member, which runs to the end of the operand.
        if (c != 'T') {
            int tilde = position < end ? find_in(text, position, end, '~') : -1;
            if (tilde >= 0 && tilde + 1 < end) {
                has_member = true;
                member = byte_at(text, tilde + 1) - 128;
                if (tilde + 2 < end && text[tilde + 2] == ':')
                    member_index_expr = script_parse_text_expr(code, text, tilde + 3, end - tilde - 3);
            }
        }
        // Added after both index expressions because parsing them adds nodes too; a reference
        // taken earlier could be left dangling.
        int32_t n = add_node(code, c == 'T' ? TX_HOST : TX_VAR);
        ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
        node.letter = c;
        node.index = index;
        node.indexed = indexed;
        node.index_expr = index_expr;
        node.has_member = has_member;
        node.member = member;
        node.member_index_expr = member_index_expr;
        return n;
    }
    case 'F': {
        // The length test guarantees two characters after the "F" before the index is read. A
        // callee of -1 is turned into a null function by callee_at, and the call then yields zero.
        int32_t callee = length >= 3 ? script_read_callee_index(text + start + 1) : -1;
        int open = find_in(text, start, end, '(');
        int32_t list = 0, count = 0;
        // The last character of the operand is taken as the closing parenthesis. In an
        // eight-character operand with "(" at position 3, the arguments are the three characters
        // at 4 to 6. Empty parentheses pass a length of 0 and give no arguments.
        if (open >= 0 && end - 1 > open)
            script_parse_text_args(code, text, open + 1, end - 1 - (open + 1), SCRIPT_MAX_PARAMETERS, &list, &count);
        int32_t n = add_node(code, TX_CALL);
        ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
        node.index = callee;
        node.list = list;
        node.count = count;
        return n;
    }
    case 'U':
    case 'W':
    case 'Z':
    case 'Y':
    case 'w':
    case 'z': {
        // The whole remainder after the letter is the argument, and any parentheses around it are
        // stripped by the expression parser.
        int32_t argument = script_parse_text_expr(code, text, start + 1, length - 1);
        int32_t n = add_node(code, TX_MATH);
        code->nodes[static_cast<size_t>(n)].letter = c;
        code->nodes[static_cast<size_t>(n)].left = argument;
        return n;
    }
    case 'H': {
        int open = find_in(text, start, end, '(');
        int close = open >= 0 ? find_in(text, open, end, ')') : -1;
        int32_t list = 0, count = 0;
        // With no "(" both positions are -1 and the test fails, as it does for empty parentheses,
        // so the node keeps an empty list. At most 16 arguments are kept.
        if (close > open + 1)
            script_parse_text_args(code, text, open + 1, close - open - 1, 16, &list, &count);
        int32_t n = add_node(code, TX_HASH);
        code->nodes[static_cast<size_t>(n)].list = list;
        code->nodes[static_cast<size_t>(n)].count = count;
        return n;
    }
    default:
        // A "." anywhere in the operand makes it a decimal constant; otherwise it is read as an
        // int. Constants are converted here once, so evaluation only loads them.
        if (find_in(text, start, end, '.') >= 0) {
            int32_t n = add_node(code, TX_DECIMAL);
            code->nodes[static_cast<size_t>(n)].value_float = script_parse_decimal_range(text, start, length);
            return n;
        } else {
            int32_t n = add_node(code, TX_INT);
            code->nodes[static_cast<size_t>(n)].value_int = script_parse_int_range(text, start, length);
            return n;
        }
    }
}

// ---- Evaluation helpers ----

ScriptFunction *callee_at(ScriptFunction *function, int32_t k)
{
    // The range check also covers the -1 that the parser stores for an unreadable callee, so
    // callers need just a null test.
    return k >= 0 && k < SCRIPT_MAX_FUNCTIONS ? function->function_table[k] : nullptr;
}

// Result of reading a variable before conversion to the type the evaluator wants. kind says which
// of the two values is valid; with kind 0 the evaluators use zero.
struct Read {
    int kind;  // 0 nothing, 1 int, 2 float
    int32_t i;
    float f;
};

// Finds the member's word and reads it by the kind that script_struct_word reports through its
// last argument: 1 and 4 are ints, the rest floats. A null word yields kind 0. The member index is
// itself an expression and defaults to 0.
Read read_struct(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node,
                 const ScriptVariable *variable, int32_t element)
{
    int32_t j = node.member_index_expr >= 0 ? script_text_int(function, code, node.member_index_expr) : 0;
    int member_kind = 0;
    void *word = script_struct_word(function, variable, element, node.member, j, &member_kind);
    if (!word)
        return {0, 0, 0.0f};
    if (member_kind == 1 || member_kind == 4)
        return {1, script_load_int(word), 0.0f};
    return {2, 0, script_load_float(word)};
}

// An absent index expression counts as 0, which covers both plain access and an index whose
// parentheses could not be matched.
int32_t index_of(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node)
{
    return node.index_expr >= 0 ? script_text_int(function, code, node.index_expr) : 0;
}

// Reads a variable in its stored type and leaves the conversion to script_text_int or
// script_text_float, so an int asked for as an int never passes through float.
// script_text_store_node follows the same lookup steps for writing and should be kept in step with
// this.
Read read_operand(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node)
{
    if (node.op == TX_THIS) {
        void *word = script_this_word(function, node.index);
        if (!word)
            return {0, 0, 0.0f};
        if (script_this_is_int(function, node.index))
            return {1, script_load_int(word), 0.0f};
        return {2, 0, script_load_float(word)};
    }
    if (node.op == TX_HOST) {
        const ScriptSymbol *row = script_host_row(function, node.index);
        // A host row holds a single value here, so an indexed access is accepted just for index 0
        // and anything else reads as nothing.
        if (!row || (node.indexed && index_of(function, code, node) != 0))
            return {0, 0, 0.0f};
        // The int kind depends on the form of access: 4 when indexed, 1 when plain. Every other
        // kind goes through float_var, and a null pointer in the row reads as nothing.
        bool is_int = node.indexed ? row->kind == 4 : row->kind == 1;
        if (is_int)
            return row->int_var ? Read{1, *row->int_var, 0.0f} : Read{0, 0, 0.0f};
        return row->float_var ? Read{2, 0, *row->float_var} : Read{0, 0, 0.0f};
    }
    ScriptVariable *variable = script_record(function, node.letter, node.index);
    if (!variable)
        return {0, 0, 0.0f};
    // Without an index, arrays and texts have no single value and give kind 0. A struct uses
    // element 0, and when no member is named, member 0.
    if (!node.indexed) {
        switch (variable->kind) {
        case SCRIPT_VAR_INT: return {1, variable->int_value, 0.0f};
        case SCRIPT_VAR_FLOAT: return {2, 0, variable->float_value};
        case SCRIPT_VAR_STRUCT: return read_struct(function, code, node, variable, 0);
        default: return {0, 0, 0.0f};
        }
    }
    int32_t e = index_of(function, code, node);
    switch (variable->kind) {
    case SCRIPT_VAR_INT_ARRAY: {
        int32_t *element = script_int_element(variable, e);
        return element ? Read{1, *element, 0.0f} : Read{0, 0, 0.0f};
    }
    case SCRIPT_VAR_FLOAT_ARRAY: {
        float *element = script_float_element(variable, e);
        return element ? Read{2, 0, *element} : Read{0, 0, 0.0f};
    }
    case SCRIPT_VAR_TEXT: {
        char *byte = script_text_byte(variable, e);
        // Through unsigned char, so a text byte reads as 0 to 255 whatever the signedness of char.
        return byte ? Read{1, static_cast<unsigned char>(*byte), 0.0f} : Read{0, 0, 0.0f};
    }
    case SCRIPT_VAR_STRUCT:
        return read_struct(function, code, node, variable, e);
    default:
        return {0, 0, 0.0f};
    }
}

// Angles are in radians, as in the standard library. The letter "U" is handled by both evaluators
// before they call this, because the absolute value has its own int form; a letter not listed
// gives 0.
double math(char letter, double x)
{
    switch (letter) {
    case 'W': return std::sin(x);
    case 'Z': return std::cos(x);
    case 'Y': return std::sqrt(x);
    case 'w': return std::asin(x);
    case 'z': return std::acos(x);
    }
    return 0.0;
}

// The results are dropped: the arguments are evaluated for the effects of any calls inside them,
// and the node itself has the value zero.
void eval_hash_args(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node)
{
    for (int32_t i = 0; i < node.count; i++)
        script_text_int(function, code, code->args[static_cast<size_t>(node.list + i)].expr);
}

// The target's type decides the conversion. is_float tells which of the two value parameters is
// meaningful; the other is ignored.
void store_to_word(void *word, bool as_int, bool is_float, int32_t int_value, float float_value)
{
    if (as_int)
        script_put_int(word, is_float ? script_float_to_int(float_value) : int_value);
    else
        script_put_float(word, is_float ? float_value : static_cast<float>(int_value));
}

// Writing counterpart of read_struct, with the same member index default and the same int kinds 1
// and 4. If no word is found the store is dropped silently.
void store_struct(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node,
                  ScriptVariable *variable, int32_t element, bool is_float, int32_t int_value, float float_value)
{
    int32_t j = node.member_index_expr >= 0 ? script_text_int(function, code, node.member_index_expr) : 0;
    int member_kind = 0;
    void *word = script_struct_word(function, variable, element, node.member, j, &member_kind);
    if (word)
        store_to_word(word, member_kind == 1 || member_kind == 4, is_float, int_value, float_value);
}

}  // namespace

// ---- Parsing ----

void script_parse_text_args(ScriptTextCode *code, const char *text, int start, int length, int max, int32_t *list,
                            int32_t *count)
{
    // Gathered locally because an argument may contain a call whose own arguments are appended to
    // code->args during parsing. Inserting the finished set at the end keeps each call's arguments
    // contiguous.
    std::vector<ScriptTextArg> parsed;
    int end = start + length;
    int position = start;
    // Testing position <= end instead of < lets a trailing comma produce a last, empty argument:
    // "1," gives two, the second evaluating to zero. An empty text is excluded by length > 0 and
    // gives none.
    while (length > 0 && position <= end) {
        int depth = 0;
        bool quoted = false;
        int comma = -1;
        for (int i = position; i < end; i++) {
            char c = text[i];
            if (c == '"')
                quoted = !quoted;
            // Commas and parentheses inside a quoted string are text and must neither split
            // arguments nor change the depth.
            if (quoted)
                continue;
            if (c == '(')
                depth++;
            else if (c == ')')
                depth--;
            else if (c == ',' && depth == 0) {
                comma = i;
                break;
            }
        }
        int stop = comma >= 0 ? comma : end;
        // Arguments beyond max are still scanned for their commas but are neither parsed nor
        // stored.
        if (static_cast<int>(parsed.size()) < max) {
            ScriptTextArg arg{};
            // An expression is parsed even for a quoted string, because the kind of parameter it
            // will be bound to is not known here. script_text_bind_call later picks the
            // expression, the literal, or the prefix and index.
            arg.expr = script_parse_text_expr(code, text, position, stop - position);
            arg.literal = -1;
            int quote = find_in(text, position, stop, '"');
            if (quote >= 0) {
                int close = find_in(text, quote + 1, stop, '"');
                if (close < 0)
                    close = stop;
                // An offset is kept instead of a pointer, since later literals can make chars
                // reallocate. The zero byte appended below lets each literal be used as a C
                // string; a missing closing quote ends it at the end of the argument.
                arg.literal = static_cast<int32_t>(code->chars.size());
                code->chars.append(text + quote + 1, static_cast<size_t>(close - quote - 1));
                code->chars.push_back('\0');
            }
            // The first two bytes are kept in raw form so that text and struct parameters can look
            // up the caller's variable itself rather than its value. Arguments too short for an
            // index byte get -1.
            arg.prefix = stop > position ? text[position] : 0;
            arg.index = stop - position >= 2 ? byte_at(text, position + 1) - 128 : -1;
            parsed.push_back(arg);
        }
        if (comma < 0)
            break;
        position = comma + 1;
    }
    *list = static_cast<int32_t>(code->args.size());
    *count = static_cast<int32_t>(parsed.size());
    // The caller receives the offset and count of this block, both taken before the insert, and
    // the offset is not 0 when nested arguments were added first.
    code->args.insert(code->args.end(), parsed.begin(), parsed.end());
}

// Additive operators are split off before multiplicative ones, so the latter bind tighter: 2+3*4
// becomes an addition of 2 and 3*4, giving 14. Each side comes back here through the splitters,
// which strips its own outer parentheses.
int32_t script_parse_text_expr(ScriptTextCode *code, const char *text, int start, int length)
{
    script_strip_outer_groups(text, &start, &length);
    if (length <= 0)
        return add_node(code, TX_ZERO);
    int end = start + length;
    // If the classification has no bit other than bit 0, the range goes straight to the operand
    // parser.
    if ((script_classify_arith_range(text, start, length) & ~1) != 0) {
        int j = script_find_top_level_of(text, start, length, "+-");
        if (j >= 0) {
            if (text[j] == '+')
                return parse_binary(code, TX_ADD, text, start, j, end, script_parse_text_expr);
            return parse_chain(code, TX_SUB, text, start, j, end, script_parse_text_expr);
        }
        j = script_find_top_level_of(text, start, length, "*/%");
        if (j >= 0) {
            uint8_t op = text[j] == '*' ? TX_MUL : text[j] == '/' ? TX_DIV : TX_REM;
            return parse_binary(code, op, text, start, j, end, script_parse_text_expr);
        }
    }
    // Also reached when operators exist but none is at depth 0, such as those inside a call's
    // arguments or an index.
    return parse_operand(code, text, start, length);
}

// "|" and "&" have equal rank and group to the right: with comparisons p, q and r, "p&q|r" means p
// and (q or r). Empty or malformed ranges become a TC_FALSE node, so they evaluate to false rather
// than failing.
int32_t script_parse_text_condition(ScriptTextCode *code, const char *text, int start, int length)
{
    script_strip_outer_groups(text, &start, &length);
    if (length <= 0)
        return add_node(code, TC_FALSE);
    int end = start + length;
    if ((script_classify_logic_range(text, start, length) & 6) != 0) {
        int j = script_find_top_level_of(text, start, length, "|&");
        if (j < 0)
            return add_node(code, TC_FALSE);
        return parse_binary(code, text[j] == '|' ? TC_OR : TC_AND, text, start, j, end, script_parse_text_condition);
    }
    // The letter found here separates the two sides, which are ordinary expressions. It is stored
    // in the node because the evaluator picks both the comparison and the operand type from it.
    int k = script_find_hex_letter(text, start, length);
    if (k < 0)
        return add_node(code, TC_FALSE);
    int32_t n = parse_binary(code, TC_COMPARE, text, start, k, end, script_parse_text_expr);
    code->nodes[static_cast<size_t>(n)].letter = text[k];
    return n;
}

// Vector grammar: "*" multiplies, "^" is the cross product and "|" the dot product, all of one
// rank below which nothing is split further. As in the scalar parser, sums are split first and
// subtraction uses a chain.
int32_t script_parse_text_vector(ScriptTextCode *code, const char *text, int start, int length)
{
    script_strip_outer_groups(text, &start, &length);
    int end = start + length;
    if (length > 0) {
        int j = script_find_top_level_of(text, start, length, "+-");
        if (j >= 0) {
            if (text[j] == '+')
                return parse_binary(code, VX_ADD, text, start, j, end, script_parse_text_vector);
            return parse_chain(code, VX_SUB, text, start, j, end, script_parse_text_vector);
        }
        j = script_find_top_level_of(text, start, length, "*^|");
        if (j >= 0) {
            uint8_t op = text[j] == '*' ? VX_MUL : text[j] == '^' ? VX_CROSS : VX_DOT;
            return parse_binary(code, op, text, start, j, end, script_parse_text_vector);
        }
    }
    // Wrapped in a leaf so that evaluation can first try to read a whole struct element and fall
    // back to a scalar. An empty range arrives here too and becomes a leaf over zero.
    int32_t operand = parse_operand(code, text, start, length);
    int32_t n = add_node(code, VX_LEAF);
    code->nodes[static_cast<size_t>(n)].left = operand;
    return n;
}

// ---- Evaluation ----

int32_t script_text_int(ScriptFunction *function, const ScriptTextCode *code, int32_t n)
{
    if (n < 0)
        return 0;
    const ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
    // A node that carries its own function bypasses the switch. script_text_float does not look at
    // int_fn.
    if (node.int_fn)
        return node.int_fn(function, code, node);
    switch (node.op) {
    case TX_INT:
        return node.value_int;
    case TX_DECIMAL:
        // Conversion to int happens at each leaf, before any arithmetic: in this evaluator 0.5+0.5
        // converts both constants first and adds the resulting ints.
        return script_float_to_int(node.value_float);
    case TX_ADD: {
        // The right side is evaluated before the left. The order matters because either side may
        // call a function that changes variables the other reads.
        int32_t right = script_text_int(function, code, node.right);
        return script_wrap_add(script_text_int(function, code, node.left), right);
    }
    case TX_SUB: {
        // Unlike the other int operators, a chain runs left to right: first operand, each
        // subtracted term, then the "+" part.
        int32_t v = script_text_int(function, code, node.left);
        for (int32_t i = 0; i < node.count; i++)
            v = script_wrap_sub(v, script_text_int(function, code, code->lists[static_cast<size_t>(node.list + i)]));
        if (node.plus_rest >= 0)
            v = script_wrap_add(v, script_text_int(function, code, node.plus_rest));
        return v;
    }
    case TX_MUL: {
        int32_t right = script_text_int(function, code, node.right);
        int32_t left = script_text_int(function, code, node.left);
        return script_wrap_mul(left, right);
    }
    case TX_DIV: {
        // The divisor comes first, and when it is zero the left side is not evaluated at all, so
        // calls inside it do not run. The remainder below behaves the same way but gives 0.
        int32_t right = script_text_int(function, code, node.right);
        if (right == 0)
            return 99999999;
        return script_int_divide(script_text_int(function, code, node.left), right);
    }
    case TX_REM: {
        int32_t right = script_text_int(function, code, node.right);
        if (right == 0)
            return 0;
        return script_int_remainder(script_text_int(function, code, node.left), right);
    }
    case TX_VAR:
        // A node with its record already set skips the lookup for plain int and float variables.
        // Other kinds and indexed access fall through to the general read.
        if (node.record && !node.indexed) {
            if (node.record->kind == SCRIPT_VAR_INT)
                return node.record->int_value;
            if (node.record->kind == SCRIPT_VAR_FLOAT)
                return script_float_to_int(node.record->float_value);
        }
        // fall through
    case TX_THIS:
    case TX_HOST: {
        Read r = read_operand(function, code, node);
        return r.kind == 1 ? r.i : r.kind == 2 ? script_float_to_int(r.f) : 0;
    }
    case TX_CALL: {
        ScriptFunction *callee = callee_at(function, node.index);
        if (!callee)
            return 0;
        // Parameters are evaluated in the caller and written into the callee before it runs. The
        // caller's this_base is passed on, so the callee works on the same one.
        script_text_bind_call(function, callee, code, node.list, node.count);
        return script_call_function_int(callee, function->this_base);
    }
    case TX_MATH: {
        // The argument is evaluated as an int, so a fraction is lost before the function is
        // applied; script_text_float keeps it.
        int32_t x = script_text_int(function, code, node.left);
        if (node.letter == 'U')
            return x < 0 ? script_wrap_sub(0, x) : x;
        return script_float_to_int(static_cast<float>(math(node.letter, static_cast<float>(x))));
    }
    case TX_HASH:
        eval_hash_args(function, code, node);
        return 0;
    }
    return 0;
}

// Same node tree as script_text_int, but each operand is converted to float at the leaf, so 7/2
// gives 3.5. One tree can therefore yield different results depending on which evaluator is asked.
float script_text_float(ScriptFunction *function, const ScriptTextCode *code, int32_t n)
{
    if (n < 0)
        return 0.0f;
    const ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
    switch (node.op) {
    case TX_INT:
        return static_cast<float>(node.value_int);
    case TX_DECIMAL:
        return node.value_float;
    case TX_ADD: {
        float right = script_text_float(function, code, node.right);
        return script_text_float(function, code, node.left) + right;
    }
    case TX_SUB: {
        float v = script_text_float(function, code, node.left);
        for (int32_t i = 0; i < node.count; i++)
            v -= script_text_float(function, code, code->lists[static_cast<size_t>(node.list + i)]);
        if (node.plus_rest >= 0)
            v += script_text_float(function, code, node.plus_rest);
        return v;
    }
    case TX_MUL: {
        float right = script_text_float(function, code, node.right);
        return script_text_float(function, code, node.left) * right;
    }
    case TX_DIV: {
        float right = script_text_float(function, code, node.right);
        // There is no zero test as in the int evaluator: with IEEE floats a zero divisor gives an
        // infinity, or NaN for 0/0.
        return script_text_float(function, code, node.left) / right;
    }
    case TX_REM: {
        // The remainder is an int operation even here: both sides are evaluated as ints and the
        // result is converted. The left side is evaluated before the zero test, so its calls run
        // even when the result is 0.
        int32_t right = script_text_int(function, code, node.right);
        int32_t left = script_text_int(function, code, node.left);
        return right == 0 ? 0.0f : static_cast<float>(script_int_remainder(left, right));
    }
    case TX_VAR:
        if (node.record && !node.indexed) {
            if (node.record->kind == SCRIPT_VAR_INT)
                return static_cast<float>(node.record->int_value);
            if (node.record->kind == SCRIPT_VAR_FLOAT)
                return node.record->float_value;
        }
        // fall through
    case TX_THIS:
    case TX_HOST: {
        Read r = read_operand(function, code, node);
        return r.kind == 1 ? static_cast<float>(r.i) : r.kind == 2 ? r.f : 0.0f;
    }
    case TX_CALL: {
        ScriptFunction *callee = callee_at(function, node.index);
        if (!callee)
            return 0.0f;
        script_text_bind_call(function, callee, code, node.list, node.count);
        return script_call_function_float(callee, function->this_base);
    }
    case TX_MATH: {
        float x = script_text_float(function, code, node.left);
        if (node.letter == 'U')
            return std::fabs(x);
        return static_cast<float>(math(node.letter, x));
    }
    case TX_HASH:
        eval_hash_args(function, code, node);
        return 0.0f;
    }
    return 0.0f;
}

// Handles the condition nodes; TC_FALSE and any other op reach the final return. The right side of
// "|" or "&" is skipped when the left already decides the result, so calls in it may not run.
bool script_text_condition(ScriptFunction *function, const ScriptTextCode *code, int32_t n)
{
    if (n < 0)
        return false;
    const ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
    switch (node.op) {
    case TC_OR:
        return script_text_condition(function, code, node.left) || script_text_condition(function, code, node.right);
    case TC_AND:
        return script_text_condition(function, code, node.left) && script_text_condition(function, code, node.right);
    case TC_COMPARE:
        // The letter fixes the operand type as well as the test. "e" and "f" compare as floats,
        // while the others convert both sides to int first, so 1.2 and 1.4 count as equal under
        // "b". In both cases the left side is evaluated first.
        if (node.letter == 'e' || node.letter == 'f') {
            float left = script_text_float(function, code, node.left);
            float right = script_text_float(function, code, node.right);
            return node.letter == 'e' ? left < right : left > right;
        } else {
            int32_t left = script_text_int(function, code, node.left);
            int32_t right = script_text_int(function, code, node.right);
            switch (node.letter) {
            case 'a': return left != right;
            case 'b': return left == right;
            case 'c': return left <= right;
            default: return left >= right;
            }
        }
    }
    return false;
}

// Kind 0 marks a vector. The components arrive by value, so clearing the output first cannot
// disturb them even if they were read from it.
static void vector_of(ScriptValue *out, float x, float y, float z)
{
    *out = ScriptValue{};
    out->kind = 0;
    out->x = x;
    out->y = y;
    out->z = z;
}

// Kind 2 marks a plain number, held in scalar instead of x, y and z.
static void scalar_of(ScriptValue *out, float s)
{
    *out = ScriptValue{};
    out->kind = 2;
    out->scalar = s;
}

// A struct variable named without a member: its whole element, a vector for
// struct type 0 and a matrix of its first 16 words for any other type.
static bool read_whole_element(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node,
                               ScriptValue *out)
{
    // Returning false tells the leaf case to evaluate the operand as a scalar instead. That covers
    // anything that is not a struct variable as well as a named member.
    if (node.op != TX_VAR || node.has_member)
        return false;
    ScriptVariable *variable = script_record(function, node.letter, node.index);
    if (!variable || variable->kind != SCRIPT_VAR_STRUCT)
        return false;
    int32_t element = node.indexed ? index_of(function, code, node) : 0;
    const ScriptStructType *type = script_struct_type_of(function, variable);
    int32_t words = type ? script_struct_words(type) : 0;
    // Starts as zeros, so a missing type, absent data or an element out of range yields a zero
    // vector or matrix, still with true, and does not drop back to a scalar read.
    float w[16] = {};
    if (variable->int_data && words > 0 && element >= 0 && element < script_struct_elements(variable)) {
        // Elements lie one after another, each words long: with 16 words, element 2 begins at word
        // 32. The product is formed in 64 bits so that it cannot overflow int. Types shorter than
        // 16 words leave the rest of w at zero.
        const int32_t *base = variable->int_data + static_cast<int64_t>(element) * words;
        for (int k = 0; k < 16 && k < words; k++)
            w[k] = script_load_float(base + k);
    }
    if (variable->struct_type == 0)
        vector_of(out, w[0], w[1], w[2]);
    else
        script_value_set_matrix(out, w);
    return true;
}

// Writes its result to out on every path. Results of sums, differences and cross products are
// vectors, a dot product is a scalar, and for "*" script_value_multiply decides from its two
// inputs.
void script_text_vector(ScriptFunction *function, const ScriptTextCode *code, int32_t n, ScriptValue *out)
{
    if (n < 0) {
        scalar_of(out, 0.0f);
        return;
    }
    const ScriptTextNode &node = code->nodes[static_cast<size_t>(n)];
    switch (node.op) {
    case VX_ADD: {
        ScriptValue left, right;
        // Here the left side is evaluated first, unlike scalar addition. Just x, y and z of each
        // side are added, so the scalar field of a plain number plays no part.
        script_text_vector(function, code, node.left, &left);
        script_text_vector(function, code, node.right, &right);
        vector_of(out, left.x + right.x, left.y + right.y, left.z + right.z);
        return;
    }
    case VX_SUB: {
        ScriptValue v, term;
        script_text_vector(function, code, node.left, &v);
        // Accumulated in separate floats because term is overwritten by each evaluation. The
        // structure of the chain is the one script_text_int walks.
        float x = v.x, y = v.y, z = v.z;
        for (int32_t i = 0; i < node.count; i++) {
            script_text_vector(function, code, code->lists[static_cast<size_t>(node.list + i)], &term);
            x -= term.x;
            y -= term.y;
            z -= term.z;
        }
        if (node.plus_rest >= 0) {
            script_text_vector(function, code, node.plus_rest, &term);
            x += term.x;
            y += term.y;
            z += term.z;
        }
        vector_of(out, x, y, z);
        return;
    }
    case VX_MUL:
    case VX_CROSS:
    case VX_DOT: {
        ScriptValue left, right;
        // The right side is evaluated first, but the operands are still passed as left, right: the
        // cross product changes sign when they are swapped, and matrix multiplication depends on
        // the order too.
        script_text_vector(function, code, node.right, &right);
        script_text_vector(function, code, node.left, &left);
        if (node.op == VX_MUL)
            script_value_multiply(out, &left, &right);
        else if (node.op == VX_CROSS)
            vector_of(out, left.y * right.z - left.z * right.y, left.z * right.x - left.x * right.z,
                      left.x * right.y - left.y * right.x);
        else
            scalar_of(out, left.x * right.x + left.y * right.y + left.z * right.z);
        return;
    }
    case VX_LEAF: {
        // A leaf's left field holds the operand node. It is inspected directly because a whole
        // struct element cannot be returned by the scalar evaluators.
        const ScriptTextNode &operand = code->nodes[static_cast<size_t>(node.left)];
        if (!read_whole_element(function, code, operand, out))
            scalar_of(out, script_text_float(function, code, node.left));
        return;
    }
    }
    // Nodes without a vector op are evaluated as floats and returned as a scalar, so a tree built
    // by the scalar parser can be passed in as well.
    scalar_of(out, script_text_float(function, code, n));
}

// Assigns to the variable a node names, following the lookups of read_operand. The value arrives
// either as an int or as a float, chosen by is_float, and is converted to the target's type.
// Unknown targets, null pointers and elements that cannot be found are ignored without a report.
void script_text_store_node(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node,
                            bool is_float, int32_t int_value, float float_value)
{
    if (node.op == TX_THIS) {
        void *word = script_this_word(function, node.index);
        if (word)
            store_to_word(word, script_this_is_int(function, node.index), is_float, int_value, float_value);
        return;
    }
    if (node.op == TX_HOST) {
        const ScriptSymbol *row = script_host_row(function, node.index);
        if (!row || (node.indexed && index_of(function, code, node) != 0))
            return;
        // The same choice of int kinds as in read_operand, 4 when indexed and 1 when plain, so
        // that a value is read back through the pointer it was stored through.
        bool as_int = node.indexed ? row->kind == 4 : row->kind == 1;
        void *word = as_int ? static_cast<void *>(row->int_var) : static_cast<void *>(row->float_var);
        if (word)
            store_to_word(word, as_int, is_float, int_value, float_value);
        return;
    }
    // Constants, calls and math nodes have no storage, so a store to them does nothing.
    if (node.op != TX_VAR)
        return;
    ScriptVariable *variable = script_record(function, node.letter, node.index);
    if (!variable)
        return;
    // Arrays and texts need an index to be written; without one the switch has no case for them
    // and the store is dropped.
    if (!node.indexed) {
        switch (variable->kind) {
        case SCRIPT_VAR_INT:
            variable->int_value = is_float ? script_float_to_int(float_value) : int_value;
            break;
        case SCRIPT_VAR_FLOAT:
            variable->float_value = is_float ? float_value : static_cast<float>(int_value);
            break;
        case SCRIPT_VAR_STRUCT:
            store_struct(function, code, node, variable, 0, is_float, int_value, float_value);
            break;
        }
        return;
    }
    int32_t e = index_of(function, code, node);
    switch (variable->kind) {
    case SCRIPT_VAR_INT_ARRAY:
        if (int32_t *element = script_int_element(variable, e))
            *element = is_float ? script_float_to_int(float_value) : int_value;
        break;
    case SCRIPT_VAR_FLOAT_ARRAY:
        if (float *element = script_float_element(variable, e))
            *element = is_float ? float_value : static_cast<float>(int_value);
        break;
    case SCRIPT_VAR_STRUCT:
        store_struct(function, code, node, variable, e, is_float, int_value, float_value);
        break;
    default:
        // Just the low eight bits are kept, so 300 is stored as 44 and -1 reads back as 255.
        if (char *byte = script_text_byte(variable, e))
            *byte = static_cast<char>((is_float ? script_float_to_int(float_value) : int_value) & 0xFF);
        break;
    }
}

// Index form of script_text_store_node; a negative node index is accepted and does nothing.
void script_text_store(ScriptFunction *function, const ScriptTextCode *code, int32_t n, bool is_float,
                       int32_t int_value, float float_value)
{
    if (n >= 0)
        script_text_store_node(function, code, code->nodes[static_cast<size_t>(n)], is_float, int_value, float_value);
}

// Fills the callee's parameters in order, each by its declared kind and not by the look of the
// argument. An int parameter therefore converts a float argument, and text or struct parameters
// ignore the parsed expression. Expressions and variable names are resolved in the caller.
void script_text_bind_call(ScriptFunction *caller, ScriptFunction *callee, const ScriptTextCode *code, int32_t list,
                           int32_t count)
{
    // Must come before the loop, since parameters for which no argument is given are left as the
    // reset leaves them.
    script_reset_parameters(callee);
    for (int32_t i = 0; i < count && i < SCRIPT_MAX_PARAMETERS; i++) {
        const ScriptTextArg &arg = code->args[static_cast<size_t>(list + i)];
        ScriptVariable &argument = callee->arguments[i];
        switch (argument.kind) {
        case SCRIPT_VAR_INT:
            argument.int_value = script_text_int(caller, code, arg.expr);
            break;
        case SCRIPT_VAR_FLOAT:
            argument.float_value = script_text_float(caller, code, arg.expr);
            break;
        case SCRIPT_VAR_TEXT:
            // An argument with a quoted string is bound from the literal; otherwise its first two
            // bytes name a variable of the caller whose text is used.
            if (arg.literal >= 0)
                script_bind_text_argument(&argument, code->chars.c_str() + arg.literal, SCRIPT_SCRATCH_SIZE);
            else
                script_bind_text_from_record(&argument, script_record(caller, arg.prefix, arg.index));
            break;
        case SCRIPT_VAR_STRUCT:
            // A struct is bound through the caller's record, not through an evaluated value.
            script_bind_reference(&argument, script_record(caller, arg.prefix, arg.index));
            break;
        default:
            break;
        }
    }
}

// The text is parsed on the first evaluation and the result kept in the node, so later calls just
// evaluate. The const_cast is there for this cache: the node is const to callers, yet its first
// evaluation writes to it.
void script_eval_hash_node(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (!node->text)
        return;
    ScriptOperandNode *mutable_node = const_cast<ScriptOperandNode *>(node);
    if (!mutable_node->text_code) {
        mutable_node->text_code = new ScriptTextCode();
        // Uses the operand parser directly, so the text is taken as one operand from its first
        // character, without stripping groups or splitting at operators.
        mutable_node->text_code->root =
            parse_operand(mutable_node->text_code, node->text, 0, static_cast<int>(std::strlen(node->text)));
    }
    script_text_int(function, mutable_node->text_code, mutable_node->text_code->root);
}

void script_text_code_free(ScriptTextCode *code)
{
    // Matches the new in script_eval_hash_node. Deleting null is allowed in C++, so code that was
    // never parsed can be passed.
    delete code;
}

// ---- Whole-text entry points ----

int32_t script_eval_int_text(ScriptFunction *function, const char *text, int start, int length)
{
    // Parsed for this one call and destroyed on return. Text evaluated repeatedly is cheaper to
    // parse once with script_parse_text_expr, keeping the node index for script_text_int.
    ScriptTextCode code;
    int32_t root = script_parse_text_expr(&code, text, start, length);
    return script_text_int(function, &code, root);
}

float script_eval_float_text(ScriptFunction *function, const char *text, int start, int length)
{
    // Parsing is the same as for ints; just the evaluator differs, so divisions keep their
    // fraction.
    ScriptTextCode code;
    int32_t root = script_parse_text_expr(&code, text, start, length);
    return script_text_float(function, &code, root);
}

float script_eval_float_string(ScriptFunction *function, const char *text)
{
    return script_eval_float_text(function, text, 0, static_cast<int>(std::strlen(text)));
}

bool script_eval_condition_text(ScriptFunction *function, const char *text, int start, int length)
{
    // Needs the condition parser, since script_text_condition returns false for the nodes a scalar
    // expression produces.
    ScriptTextCode code;
    int32_t root = script_parse_text_condition(&code, text, start, length);
    return script_text_condition(function, &code, root);
}

bool script_eval_condition_string(ScriptFunction *function, const char *text)
{
    return script_eval_condition_text(function, text, 0, static_cast<int>(std::strlen(text)));
}

// values receives at most 16 elements.
int32_t script_eval_int_args(const char *text, ScriptFunction *function, int32_t *values)
{
    ScriptTextCode code;
    int32_t list = 0, count = 0;
    script_parse_text_args(&code, text, 0, static_cast<int>(std::strlen(text)), 16, &list, &count);
    // Returned unchanged when the text holds no arguments, in which case values is not written
    // either.
    int32_t last = 0;
    for (int32_t i = 0; i < count; i++)
        values[i] = last = script_text_int(function, &code, code.args[static_cast<size_t>(i)].expr);
    return last;
}

float script_eval_float_args(const char *text, ScriptFunction *function, float *values)
{
    ScriptTextCode code;
    int32_t list = 0, count = 0;
    script_parse_text_args(&code, text, 0, static_cast<int>(std::strlen(text)), 16, &list, &count);
    // As in the int form, zero is the result for a text without arguments.
    float last = 0.0f;
    for (int32_t i = 0; i < count; i++)
        values[i] = last = script_text_float(function, &code, code.args[static_cast<size_t>(i)].expr);
    return last;
}

void script_bind_call_arguments_text(ScriptFunction *caller, ScriptFunction *callee, const char *text)
{
    ScriptTextCode code;
    int32_t list = 0, count = 0;
    script_parse_text_args(&code, text, 0, static_cast<int>(std::strlen(text)), SCRIPT_MAX_PARAMETERS, &list,
                           &count);
    // list is passed on because arguments of nested calls may come first in code.args, so this
    // call's own block need not start at 0.
    script_text_bind_call(caller, callee, &code, list, count);
}

void script_store_float(ScriptFunction *function, const char *text, float value)
{
    ScriptTextCode code;
    // A target has to be a single variable, so the operand parser is used instead of the
    // expression parser, and parentheses around it are not stripped.
    int32_t target = parse_operand(&code, text, 0, static_cast<int>(std::strlen(text)));
    script_text_store(function, &code, target, true, 0, value);
}

void script_store_int(ScriptFunction *function, const char *text, int32_t value)
{
    ScriptTextCode code;
    int32_t target = parse_operand(&code, text, 0, static_cast<int>(std::strlen(text)));
    // false selects the int value, which reaches an int target without passing through float; the
    // 0.0f is just a filler.
    script_text_store(function, &code, target, false, value, 0.0f);
}

void script_eval_vector_text(ScriptFunction *function, ScriptValue *out, const char *text, int start, int length)
{
    // The text is parsed with the vector operators, under which "|" is a dot product and not the
    // "or" of conditions.
    ScriptTextCode code;
    int32_t root = script_parse_text_vector(&code, text, start, length);
    script_text_vector(function, &code, root, out);
}

// Gives callers outside this file the operand parser, which sits in the unnamed namespace. The
// range must already be free of outer parentheses and top-level operators, because neither is
// handled there.
int32_t script_parse_text_operand(ScriptTextCode *code, const char *text, int start, int length)
{
    return parse_operand(code, text, start, length);
}
