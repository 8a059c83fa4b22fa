// Operand trees built from encoded texts, their binding to the variables'
// storage, the scratch pool the encoder works in, and the operand-code helpers
// the interpreter uses.
#include "script/script.h"
#include "script/script_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature, which needs
// its own nested #if: a preprocessor without it would fail to parse the call.
#define SCRIPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIPT_ASAN 1
#endif
#endif
#ifdef SCRIPT_ASAN
#include <sanitizer/asan_interface.h>
#endif

// One block holding all the buffers end to end, allocated on first use and kept afterwards;
// freeing buffers only clears their marks.
static char *scratch_pool = nullptr;
static uint8_t scratch_used[SCRIPT_SCRATCH_COUNT];
// No buffer below this one is free: takers start their search here.
static int scratch_first_free = 0;
// No buffer from this one on was taken since the pool was last freed.
static int scratch_end_used = 0;
// Handed out once the pool is exhausted, after the error is reported, so that
// encoding can finish the instruction without writing anywhere else.
static char scratch_overflow[SCRIPT_SCRATCH_SIZE];

// The cast matters where char is signed: encoded bytes from 128 up would read as negative, and
// subtracting the bias of 128 would no longer give the index.
static inline int byte_at(const char *text, int i)
{
    return static_cast<unsigned char>(text[i]);
}

// ---- Scratch pool ----

void script_reset_scratch_pool()
{
    if (!scratch_pool)
        scratch_pool = static_cast<char *>(std::malloc(SCRIPT_SCRATCH_COUNT * SCRIPT_SCRATCH_SIZE));
    std::memset(scratch_used, 0, sizeof scratch_used);
    scratch_first_free = 0;
    scratch_end_used = 0;
}

// Clears marks only up to scratch_end_used, which is enough because taking a buffer raises that
// bound. Every buffer handed out before becomes free to take again, so pointers to them must no
// longer be relied on.
void script_free_scratch_buffers()
{
    std::memset(scratch_used, 0, static_cast<size_t>(scratch_end_used));
    scratch_first_free = 0;
    scratch_end_used = 0;
}

// Returns the lowest free buffer as an empty string, or null when all are taken. Buffers are
// released only all together, so the search never has to look below the last one taken.
char *script_take_scratch_buffer()
{
    if (!scratch_pool)
        script_reset_scratch_pool();
    for (int i = scratch_first_free; i < SCRIPT_SCRATCH_COUNT; i++) {
        if (!scratch_used[i]) {
            scratch_used[i] = 1;
            scratch_first_free = i + 1;
            if (scratch_end_used < i + 1)
                scratch_end_used = i + 1;
            char *buffer = scratch_pool + i * SCRIPT_SCRATCH_SIZE;
            buffer[0] = '\0';
            return buffer;
        }
    }
    return nullptr;
}

// When the pool is exhausted, this releases all buffers and hands out the first again, so it fits
// only callers that no longer need text from earlier takes.
char *script_take_scratch_buffer_recycling()
{
    char *buffer = script_take_scratch_buffer();
    if (!buffer) {
        script_free_scratch_buffers();
        buffer = script_take_scratch_buffer();
    }
    return buffer;
}

char *script_scratch_copy(const char *text, int length)
{
    char *buffer = script_take_scratch_buffer();
    // From here on each further copy lands in the same overflow buffer and replaces the one
    // before. The raised error count is what tells that the encoded result is unusable.
    if (!buffer) {
        script_report_error(text, "expression too complex...");
        script_generation_errors++;
        buffer = scratch_overflow;
    }
    // One byte is kept for the terminator, so a longer text is cut to SCRIPT_SCRATCH_SIZE - 1
    // characters after the error is counted.
    if (length > SCRIPT_SCRATCH_SIZE - 1) {
        script_report_error(text, "expression too long...");
        script_generation_errors++;
        length = SCRIPT_SCRATCH_SIZE - 1;
    }
    // memmove rather than memcpy, because the source may already lie in the destination, as when a
    // text held in scratch_overflow is copied again.
    std::memmove(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
    return buffer;
}

char *script_concat_scratch(const char *a, const char *b)
{
    // Joining in a local array first lets a and b be scratch buffers themselves. The result is
    // then subject to the length limit and error reports of script_scratch_copy.
    char joined[SCRIPT_TEXT_SIZE * 4];
    int n = std::snprintf(joined, sizeof joined, "%s%s", a, b);
    // snprintf returns the length the full text would have had, so it is lowered to what the array
    // really holds before being used as a copy length.
    if (n >= static_cast<int>(sizeof joined))
        n = static_cast<int>(sizeof joined) - 1;
    return script_scratch_copy(joined, n);
}

// ---- Callee indices and function lookup ----

void script_write_callee_index(char *out, int k)
{
    // Two base-127 digits, each raised by 128 so that neither byte can be zero or an ASCII
    // operator, comma or parenthesis. For k = 300 the digits are 2 and 46, stored as 130 and 174,
    // and reading gives 2 * 127 + 46 = 300. The first digit fits its byte for k up to 16255.
    out[0] = static_cast<char>(128 + k / 127);
    out[1] = static_cast<char>(128 + k % 127);
}

int script_read_callee_index(const char *code)
{
    return (byte_at(code, 0) - 128) * 127 + (byte_at(code, 1) - 128);
}

ScriptFunction *script_function_at(ScriptFunction *function, int k)
{
    // The name index is used when there is one; otherwise the program's function list is walked k
    // steps from its head.
    if (const ScriptNameIndex *index = script_current_index(function))
        return script_indexed_function(index, k);
    ScriptFunction *f = function->program_functions;
    for (int i = 0; f && i < k; i++)
        f = f->next;
    // A k past the end has already left f null. A negative k skips the loop with f still at the
    // head, so it must be turned away here.
    return k >= 0 ? f : nullptr;
}

// ---- Nodes ----

// Operand nodes come from blocks and go back to a free list: a link builds
// thousands of them and freeing the program releases them all. Free nodes are
// poisoned for the address sanitizer, so a node used after its tree was freed
// is still reported.
namespace {

// A free slot keeps its list link in the same bytes a live node occupies. Both members start at
// offset 0, which is why a node pointer can be cast back to its slot when it is freed.
union NodeSlot {
    NodeSlot *next_free;
    alignas(ScriptOperandNode) unsigned char bytes[sizeof(ScriptOperandNode)];
};

const int NODES_PER_BLOCK = 256;
// Head of the last-in, first-out list of free slots shared by all trees.
NodeSlot *free_nodes = nullptr;
// Never destroyed: trees freed by exit handlers still return their nodes.
std::vector<std::unique_ptr<NodeSlot[]>> &node_blocks = *new std::vector<std::unique_ptr<NodeSlot[]>>;

void poison_node(NodeSlot *slot)
{
#ifdef SCRIPT_ASAN
    ASAN_POISON_MEMORY_REGION(slot, sizeof *slot);
#else
    (void)slot;
#endif
}

void unpoison_node(NodeSlot *slot)
{
#ifdef SCRIPT_ASAN
    ASAN_UNPOISON_MEMORY_REGION(slot, sizeof *slot);
#else
    (void)slot;
#endif
}

// The link is written before the slot is poisoned; take_node does the reverse and unpoisons before
// reading it. Either order swapped would trip the sanitizer.
void give_back_node(NodeSlot *slot)
{
    slot->next_free = free_nodes;
    free_nodes = slot;
    poison_node(slot);
}

NodeSlot *take_node()
{
    if (!free_nodes) {
        node_blocks.emplace_back(new NodeSlot[NODES_PER_BLOCK]);
        NodeSlot *block = node_blocks.back().get();
        // Pushed from last to first, so block[0] ends up on top and a fresh block is handed out in
        // ascending address order.
        for (int i = NODES_PER_BLOCK - 1; i >= 0; i--)
            give_back_node(&block[i]);
    }
    NodeSlot *slot = free_nodes;
    unpoison_node(slot);
    free_nodes = slot->next_free;
    return slot;
}

}  // namespace

ScriptOperandNode *script_new_operand_node()
{
    ScriptOperandNode *node = new (take_node()->bytes) ScriptOperandNode();  // zeroed
    // -1 stands for a node whose type is not settled. It differs from type 0, which the arithmetic
    // parser gives to a range it cannot split.
    node->type = -1;
    return node;
}

// Releases the node, its subtrees and everything reached through next, along with its text and
// text code. int_ptr and float_ptr are left alone, since they point into variables, host storage
// or the node itself. Null is accepted.
void script_free_operand_tree(ScriptOperandNode *node)
{
    while (node) {
        script_free_operand_tree(node->left);
        script_free_operand_tree(node->right);
        script_free_operand_tree(node->member_index_tree);
        // Read before the node is given back, because the free-list link overwrites the slot's
        // bytes.
        ScriptOperandNode *next = node->next;
        std::free(node->text);
        script_text_code_free(node->text_code);
        node->~ScriptOperandNode();
        give_back_node(reinterpret_cast<NodeSlot *>(node));
        node = next;  // chains (argument lists, subtract chains) are walked, not recursed
    }
}

// A negative length counts as zero. The copy comes from malloc because script_free_operand_tree
// releases node texts with free.
static char *copy_range_alloc(const char *text, int start, int length)
{
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(length > 0 ? length : 0) + 1));
    script_copy_range(copy, text, start, length > 0 ? length : 0);
    return copy;
}

// Node types of variables by where they live: local, global, parameter.
struct PlaceTypes {
    // struct_base is the first of four consecutive types, one for each supported member kind;
    // local structs, for example, use 48 to 51.
    int int_scalar, float_scalar, int_array, float_array, text_byte, struct_base;
};
static const PlaceTypes LOCAL_TYPES = {6, 15, 20, 38, 25, 48};
static const PlaceTypes GLOBAL_TYPES = {7, 16, 21, 39, 26, 44};
static const PlaceTypes PARAMETER_TYPES = {9, 18, 23, 41, 28, 52};

// Picks the node type from the variable's place, its kind and how it is accessed. -1 means the
// combination has no node type, such as an array or text named without an index, or a struct
// member that does not exist.
static int variable_node_type(ScriptFunction *function, char prefix, const ScriptVariable *variable,
                              bool indexed, int member, bool index_with_operators)
{
    if (!variable)
        return -1;
    const PlaceTypes &types = prefix == 'V' ? LOCAL_TYPES : prefix == 'G' ? GLOBAL_TYPES : PARAMETER_TYPES;
    int kind = variable->kind;
    if (kind == SCRIPT_VAR_STRUCT) {
        int count = function->program_struct_count ? *function->program_struct_count : 0;
        // Both the struct number and the member number come from script data, so they are checked
        // before they index the type tables. A missing struct count acts as zero and turns every
        // struct away.
        if (variable->struct_type < 0 || variable->struct_type >= count || member < 0 ||
            member >= function->program_struct_types[variable->struct_type].member_count)
            return -1;
        // Member kinds 1, 2, 4 and 6 map to offsets 0 to 3: a global struct member of kind 4
        // becomes 44 + 2 = 46.
        switch (function->program_struct_types[variable->struct_type].member_kinds[member]) {
        case 1: return types.struct_base;
        case 2: return types.struct_base + 1;
        case 4: return types.struct_base + 2;
        case 6: return types.struct_base + 3;
        }
        return -1;
    }
    // An index containing operators makes a text byte access of anything but an int or float
    // array, whatever the variable's declared kind; structs have already returned above.
    if (index_with_operators && kind != SCRIPT_VAR_INT_ARRAY && kind != SCRIPT_VAR_FLOAT_ARRAY)
        return types.text_byte;
    if (!indexed) {
        if (kind == SCRIPT_VAR_INT)
            return types.int_scalar;
        if (kind == SCRIPT_VAR_FLOAT)
            return types.float_scalar;
        return -1;
    }
    if (kind == SCRIPT_VAR_INT_ARRAY)
        return types.int_array;
    if (kind == SCRIPT_VAR_FLOAT_ARRAY)
        return types.float_array;
    if (kind == SCRIPT_VAR_TEXT)
        return types.text_byte;
    return -1;
}

// One operand by its first character. index_with_operators: the range holds
// operators, all of them inside its index.
static ScriptOperandNode *build_operand(ScriptFunction *function, const char *text, int start, int length,
                                        bool index_with_operators)
{
    ScriptOperandNode *node = script_new_operand_node();
    int end = start + length;
    char prefix = text[start];
    switch (prefix) {
    case 'V':
    case 'P':
    case 'G':
    case 'T': {
        // The byte after the prefix is the record or row number plus 128; -1 marks an operand too
        // short to have one.
        node->index = length >= 2 ? byte_at(text, start + 1) - 128 : -1;
        bool indexed = length >= 3 && text[start + 2] == ':';
        int position = start + 2;
        if (indexed) {
            int open = script_find_char_in_range('(', text, start + 3, end - start - 3);
            int close = open >= 0 ? script_find_matching_paren(text, open, end) : -1;
            if (close >= 0) {
                // For a variable, next holds the index expression; for a call it holds the
                // argument list. The parentheses are passed along, since the parser strips outer
                // groups itself.
                node->next = script_parse_arith_tree(function, text, open, close - open + 1);
                position = close + 1;
            } else {
                // Without a balanced index the rest of the operand is skipped, so the member
                // search below gets an empty range.
                position = end;
            }
        }
        if (prefix == 'T') {
            const ScriptSymbol *row = script_host_row(function, node->index);
            int kind = row ? row->kind : 0;
            // A row that is not found has kind 0 and takes the same types as the non-int rows, 40
            // with an index and 17 without.
            if (indexed)
                node->type = kind == 4 ? 22 : 40;
            else
                node->type = kind == 1 ? 8 : 17;
            break;
        }
        // The search starts behind the index, so a member named inside the index expression is not
        // mistaken for this operand's own member.
        int tilde = script_find_char_in_range('~', text, position, end - position);
        if (tilde >= 0 && tilde + 1 < end) {
            node->member = byte_at(text, tilde + 1) - 128;
            if (tilde + 2 < end && text[tilde + 2] == ':')
                node->member_index_tree = script_parse_arith_tree(function, text, tilde + 3, end - tilde - 3);
        }
        // Comes after the member is read, because a struct's node type depends on its member
        // number.
        node->type = variable_node_type(function, prefix, script_record(function, prefix, node->index), indexed,
                                        node->member, index_with_operators);
        break;
    }
    case 'C': {
        node->index = length >= 2 ? byte_at(text, start + 1) - 128 : -1;
        node->type = script_this_is_int(function, node->index) ? 10 : 19;
        break;
    }
    case 'F': {
        node->type = 11;
        node->index = length >= 3 ? script_read_callee_index(text + start + 1) : -1;
        // Searching from the prefix is harmless: the two callee bytes are 128 or more and cannot
        // match a parenthesis.
        int open = script_find_char_in_range('(', text, start, length);
        int close = open >= 0 ? script_find_matching_paren(text, open, end) : -1;
        node->text = close >= 0 ? copy_range_alloc(text, open + 1, close - open - 1) : copy_range_alloc(text, 0, 0);
        // The arguments are parsed from the node's own copy of the text, with the callee's
        // declared parameters deciding how each one is read.
        node->next = script_parse_call_arguments(node->text, function, script_function_at(function, node->index));
        break;
    }
    case 'H':
        node->type = 14;
        node->text = copy_range_alloc(text, start, length);
        break;
    case 'U':
    case 'W':
    case 'Y':
    case 'Z':
    case 'w':
    case 'z':
        node->type = 14;
        // These letters share type 14 with 'H', but keep just the letter as text and their operand
        // as a tree in next, while 'H' keeps its whole text unparsed.
        node->text = copy_range_alloc(text, start, 1);
        node->next = script_parse_arith_tree(function, text, start + 1, length - 1);
        break;
    default:
        // Anything with no known prefix is read as a number, and a point anywhere in the range
        // makes it a decimal.
        if (script_find_char_in_range('.', text, start, length) >= 0) {
            node->type = 13;
            node->float_value = script_parse_decimal_range(text, start, length);
        } else {
            node->type = 12;
            node->index = script_parse_int_range(text, start, length);
        }
        break;
    }
    return node;
}

// a - b - c ... : the first term on the node, each further term the left of a
// chain node; a "+" ends the chain with the tree of the whole rest.
static void build_subtract_chain(ScriptFunction *function, ScriptOperandNode *node, const char *text, int from,
                                 int end)
{
    // Keeping the terms side by side avoids the grouping 10-(3-2) for 10-3-2. For 10-3-2+4 the
    // node holds 10, a type 2 link holds 3, and a type 1 link holds 2 on its left and 4 on its
    // right.
    ScriptOperandNode *current = node;
    int position = from;
    for (;;) {
        int j = script_find_top_level_of(text, position, end - position, "+-");
        if (j < 0) {
            // The last term goes to the right of whichever node ends the chain: the first node for
            // 10-3, the last link for 10-3-2.
            current->right = script_parse_arith_tree(function, text, position, end - position);
            return;
        }
        ScriptOperandNode *link = script_new_operand_node();
        link->type = 2;
        link->left = script_parse_arith_tree(function, text, position, j - position);
        current->next = link;
        current = link;
        if (text[j] == '+') {
            link->type = 1;
            link->right = script_parse_arith_tree(function, text, j + 1, end - j - 1);
            return;
        }
        position = j + 1;
    }
}

// What the tree builder looks for in a range, found in one pass: whether any
// operator stands in it (at any depth), and the first "+" or "-", "*", "/" or
// "%", and ":" at parenthesis depth 0.
struct ArithScan {
    // Operators inside parentheses count here but not in the positions below; that difference is
    // how an operand whose index or arguments contain operators is recognised.
    bool any_operator = false;
    int first_add = -1;
    int first_multiply = -1;
    int first_colon = -1;
};

static ArithScan scan_arith_range(const char *text, int start, int length)
{
    ArithScan scan;
    int depth = 0;
    for (int i = start; i < start + length; i++) {
        switch (text[i]) {
        case '(':
            depth++;
            break;
        case ')':
            depth--;
            break;
        case '+': case '-':
            scan.any_operator = true;
            if (depth == 0 && scan.first_add < 0)
                scan.first_add = i;
            break;
        case '*': case '/': case '%':
            scan.any_operator = true;
            if (depth == 0 && scan.first_multiply < 0)
                scan.first_multiply = i;
            break;
        case '^': case '|':
            scan.any_operator = true;
            break;
        case ':':
            if (depth == 0 && scan.first_colon < 0)
                scan.first_colon = i;
            break;
        default:
            break;
        }
    }
    return scan;
}

ScriptOperandNode *script_parse_arith_tree(ScriptFunction *function, const char *text, int start, int length)
{
    // Done before scanning, since the operators of a range such as (a+b) would otherwise all sit
    // at depth 1 and offer no split.
    script_strip_outer_groups(text, &start, &length);
    if (length <= 0) {
        // An empty range is the literal 0. This also gives a leading minus its meaning: -5 splits
        // at its first character and becomes 0 - 5.
        ScriptOperandNode *zero = script_new_operand_node();
        zero->type = 12;
        zero->index = 0;
        return zero;
    }
    int end = start + length;
    ArithScan scan = scan_arith_range(text, start, length);
    if (!scan.any_operator)
        return build_operand(function, text, start, length, false);

    // The weakest operators split first, so in 2*3+4 the product becomes a subtree of the sum.
    int j = scan.first_add;
    if (j >= 0) {
        ScriptOperandNode *node = script_new_operand_node();
        node->left = script_parse_arith_tree(function, text, start, j - start);
        if (text[j] == '+') {
            node->type = 1;
            node->right = script_parse_arith_tree(function, text, j + 1, end - j - 1);
        } else {
            node->type = 2;
            build_subtract_chain(function, node, text, j + 1, end);
        }
        return node;
    }
    // Reached only when no "+" or "-" stands at depth 0. The right side takes the whole rest, so
    // 8/4/2 is built as 8/(4/2); there is no chain as there is for subtraction.
    j = scan.first_multiply;
    if (j >= 0) {
        ScriptOperandNode *node = script_new_operand_node();
        node->type = text[j] == '*' ? 3 : text[j] == '/' ? 4 : 5;
        node->left = script_parse_arith_tree(function, text, start, j - start);
        node->right = script_parse_arith_tree(function, text, j + 1, end - j - 1);
        return node;
    }
    // All remaining operators of an operand with a top-level ":" lie inside its index, which is
    // what the true flag reports.
    if (scan.first_colon >= 0)
        return build_operand(function, text, start, length, true);
    // strchr also matches the terminating zero of its list, hence the extra test that the
    // character is not zero.
    if (std::strchr("FHUWYZwz", text[start]) && text[start])
        return build_operand(function, text, start, length, false);
    ScriptOperandNode *node = script_new_operand_node();
    node->type = 0;
    return node;
}

static int comparison_type(char letter)
{
    switch (letter) {
    case 'a': return 37;
    case 'b': return 32;
    case 'c': return 34;
    case 'd': return 33;
    case 'e': return 36;
    default: return 35;
    }
}

// Builds and/or nodes down to single comparisons, whose two sides are arithmetic trees. An empty
// range or one without a comparison letter gives null, so a logic node may have a null child. The
// trees come back unbound.
ScriptOperandNode *script_parse_condition_tree(ScriptFunction *function, const char *text, int start, int length)
{
    script_strip_outer_groups(text, &start, &length);
    if (length <= 0)
        return nullptr;
    int end = start + length;
    int classes = script_classify_logic_range(text, start, length);
    if ((classes & 6) == 0) {
        int k = script_find_hex_letter(text, start, length);
        if (k < 0)
            return nullptr;
        ScriptOperandNode *node = script_new_operand_node();
        node->type = comparison_type(text[k]);
        node->left = script_parse_arith_tree(function, text, start, k - start);
        node->right = script_parse_arith_tree(function, text, k + 1, end - k - 1);
        return node;
    }
    // The first "|" or "&" at the top level splits, with no precedence between them: x&y|z is
    // built as x&(y|z).
    int j = script_find_top_level_of(text, start, length, "|&");
    if (j < 0)
        return nullptr;
    ScriptOperandNode *node = script_new_operand_node();
    node->type = text[j] == '|' ? 31 : 30;
    node->left = script_parse_condition_tree(function, text, start, j - start);
    node->right = script_parse_condition_tree(function, text, j + 1, end - j - 1);
    return node;
}

// Returns one node per argument, linked through next in parameter order, or null for an empty
// text. The argument nodes keep type -1; what they carry depends on the parameter's kind.
ScriptOperandNode *script_parse_call_arguments(const char *text, ScriptFunction *caller, ScriptFunction *callee)
{
    if (!text || !*text)
        return nullptr;
    ScriptOperandNode *head = nullptr;
    ScriptOperandNode *tail = nullptr;
    int start = 0;
    int total = static_cast<int>(std::strlen(text));
    // start may equal total, so an empty argument after a final comma still gets its node and the
    // positions stay aligned with the parameters.
    for (int i = 0; start <= total; i++) {
        int comma = script_find_top_comma(text + start);
        int length = comma >= 0 ? comma : total - start;
        // Checked before the callee's argument record is read, which keeps i inside the array. The
        // nodes built so far remain in the list.
        if (i >= SCRIPT_MAX_PARAMETERS) {
            script_report_error(text, "too many parameters...");
            script_generation_errors++;
            break;
        }
        ScriptOperandNode *node = script_new_operand_node();
        int kind = callee ? callee->arguments[i].kind : 0;
        if (kind == SCRIPT_VAR_INT || kind == SCRIPT_VAR_FLOAT) {
            // The value tree hangs on right because next already links the arguments. It is bound
            // against the caller, whose variables the expression names.
            node->right = script_parse_arith_tree(caller, text, start, length);
            script_bind_operand_tree(caller, node->right);
        } else if (kind == SCRIPT_VAR_TEXT) {
            // A global, a local or one of the caller's own parameters.
            if (length >= 2 && (text[start] == 'G' || text[start] == 'V' || text[start] == 'P')) {
                node->index = byte_at(text, start + 1) - 128;
                node->text = copy_range_alloc(text, start, length);
            } else {
                char *argument = copy_range_alloc(text, start, length);
                const char *quoted = script_quoted_text(argument);
                // Copied before the argument is freed, since the quoted part may lie inside it. An
                // argument without a quote becomes an empty string rather than null.
                node->text = strdup(quoted ? quoted : "");
                node->index = SCRIPT_STRING_ARGUMENT;
                std::free(argument);
            }
        } else if (kind == SCRIPT_VAR_STRUCT) {
            node->text = copy_range_alloc(text, start, length);
        }
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
        if (comma < 0)
            break;
        // comma is relative to start, so both are added up to reach the next argument.
        start += comma + 1;
    }
    return head;
}

// Stores direct pointers to scalar values in the nodes, so evaluation needs no lookup; the
// variables' records must stay in place while the tree is in use. Following next covers index
// expressions, call arguments and subtract chains alike.
void script_bind_operand_tree(ScriptFunction *function, ScriptOperandNode *node)
{
    for (; node; node = node->next) {
        int index = node->index;
        switch (node->type) {
        case 6: case 7: case 9: case 15: case 16: case 18: {
            char prefix = node->type == 6 || node->type == 15 ? 'V' : node->type == 7 || node->type == 16 ? 'G' : 'P';
            // A variable that is not found leaves the node's pointers as they were.
            ScriptVariable *variable = script_record(function, prefix, index);
            if (variable) {
                if (node->type == 6 || node->type == 7 || node->type == 9)
                    node->int_ptr = &variable->int_value;
                else
                    node->float_ptr = &variable->float_value;
            }
            break;
        }
        case 8:
        case 17:
            if (const ScriptSymbol *row = script_host_row(function, index)) {
                node->int_ptr = row->int_var;
                node->float_ptr = row->float_var;
            }
            break;
        case 12:
            // A literal points at its own field, so the node must not be moved or copied after
            // binding.
            node->int_ptr = &node->index;
            break;
        case 13:
            node->float_ptr = &node->float_value;
            break;
        }
        script_bind_operand_tree(function, node->left);
        script_bind_operand_tree(function, node->right);
        script_bind_operand_tree(function, node->member_index_tree);
        // Runs once the node's pointers and its left, right and member trees are ready. Nodes
        // reached through next are bound only in later rounds of the loop.
        script_choose_node_evaluators(node);
    }
}

// ---- Operand codes for the interpreter ----

static ScriptVariable *code_record(ScriptFunction *function, const char *code, bool parameters)
{
    if (!code || !code[0])
        return nullptr;
    if (code[0] == 'P' && !parameters)
        return nullptr;
    return script_record(function, code[0], byte_at(code, 1) - 128);
}

void script_var_set(ScriptFunction *function, const char *code, int32_t kind, float value, float x, float y,
                    float z)
{
    ScriptVariable *variable = code_record(function, code, true);
    if (!variable)
        return;
    if (kind == SCRIPT_VAR_FLOAT) {
        variable->float_value = value;
        // The int value is updated as well, so a later int read of the variable sees the converted
        // number.
        variable->int_value = script_float_to_int(value);
    } else if (variable->float_data) {
        // Any other kind is treated as a vector: value is ignored and three floats are written, so
        // the storage must hold at least three.
        variable->float_data[0] = x;
        variable->float_data[1] = y;
        variable->float_data[2] = z;
    }
}

void script_var_bind(void *pointer, ScriptFunction *function, const char *code)
{
    ScriptVariable *variable = code_record(function, code, false);
    if (variable) {
        // The record keeps the pointer itself, not a copy of the block, so the block has to
        // outlive its use through the variable.
        variable->data = static_cast<char *>(pointer);
        variable->data_size = 0;  // a block of unknown size: its bytes stay out of reach
    }
}

void *script_var_record(const char *code, ScriptFunction *function)
{
    ScriptVariable *variable = code_record(function, code, false);
    // A code that names no global or local record comes back as the same pointer, so the caller
    // receives either a record or its original text.
    return variable ? static_cast<void *>(variable) : const_cast<char *>(code);
}
