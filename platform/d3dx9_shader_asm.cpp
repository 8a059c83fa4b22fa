// The shader assembler: text to a validated instruction list, and the token
// stream that carries it to the device.
#include "platform/d3dx9_shader_asm.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses shader assembly into a checked instruction list, and carries the text to the device
// inside a token stream. The first line that is not blank must be the version, which fixes the
// model bit and register limits used for the rest. Later lines go through parse_line, which reads
// operands with parse_dest and parse_source and then calls validate. Validation tracks what has
// been declared and written so far, so instructions must be handled in source order. asm_tokens
// stores the text itself, not encoded instructions, and asm_text_from_tokens gets it back for a
// second parse.
enum : uint8_t { VS11 = 1, VS2 = 2, PS14 = 4, PS2 = 8, ANY = 15, VS = VS11 | VS2 };

// One row per mnemonic. sources is the usual operand count, which parse_line adjusts for texld and
// sincos. has_dest is false for texkill, so its one register is read as a source. models is a set
// of model bits tested against the single bit in Parser::model.
struct OpInfo {
    const char *name;
    AsmOp op;
    int sources;
    bool has_dest;
    uint8_t models;
};

// VS | PS2 covers each model but ps.1.4. dcl has no row because its usage is part of the mnemonic,
// and def lists no sources because parse_def reads its numbers.
const OpInfo k_ops[] = {
    {"nop", AsmOp::Nop, 0, false, ANY},       {"mov", AsmOp::Mov, 1, true, ANY},
    {"mova", AsmOp::Mova, 1, true, VS2},      {"add", AsmOp::Add, 2, true, ANY},
    {"sub", AsmOp::Sub, 2, true, ANY},        {"mul", AsmOp::Mul, 2, true, ANY},
    {"mad", AsmOp::Mad, 3, true, ANY},        {"dp3", AsmOp::Dp3, 2, true, ANY},
    {"dp4", AsmOp::Dp4, 2, true, ANY},        {"rcp", AsmOp::Rcp, 1, true, VS | PS2},
    {"rsq", AsmOp::Rsq, 1, true, VS | PS2},   {"min", AsmOp::Min, 2, true, VS | PS2},
    {"max", AsmOp::Max, 2, true, VS | PS2},   {"slt", AsmOp::Slt, 2, true, VS},
    {"sge", AsmOp::Sge, 2, true, VS},         {"exp", AsmOp::Exp, 1, true, VS | PS2},
    {"log", AsmOp::Log, 1, true, VS | PS2},   {"expp", AsmOp::Expp, 1, true, VS},
    {"logp", AsmOp::Logp, 1, true, VS},       {"lit", AsmOp::Lit, 1, true, VS},
    {"frc", AsmOp::Frc, 1, true, VS | PS2},   {"dst", AsmOp::Dst, 2, true, VS},
    {"m4x4", AsmOp::M4x4, 2, true, VS | PS2}, {"m4x3", AsmOp::M4x3, 2, true, VS | PS2},
    {"m3x4", AsmOp::M3x4, 2, true, VS | PS2}, {"m3x3", AsmOp::M3x3, 2, true, VS | PS2},
    {"m3x2", AsmOp::M3x2, 2, true, VS | PS2}, {"lrp", AsmOp::Lrp, 3, true, VS2 | PS14 | PS2},
    {"cmp", AsmOp::Cmp, 3, true, PS14 | PS2}, {"cnd", AsmOp::Cnd, 3, true, PS14},
    {"abs", AsmOp::Abs, 1, true, VS2 | PS2},  {"nrm", AsmOp::Nrm, 1, true, VS2 | PS2},
    {"pow", AsmOp::Pow, 2, true, VS2 | PS2},  {"crs", AsmOp::Crs, 2, true, VS2 | PS2},
    {"sincos", AsmOp::Sincos, 3, true, VS2 | PS2},
    {"texld", AsmOp::Texld, 1, true, PS14 | PS2},
    {"texcrd", AsmOp::Texcrd, 1, true, PS14}, {"texkill", AsmOp::Texkill, 1, false, PS14 | PS2},
    {"phase", AsmOp::Phase, 0, false, PS14},  {"def", AsmOp::Def, 0, true, ANY},
};

// The position in this list is stored as the instruction's usage and later compared with the
// D3DDECLUSAGE values, so the order must follow that enumeration: position is 0 and color is 10.
const char *const k_usages[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                                "binormal", "tessfactor", "positiont", "color", "fog", "depth", "sample"};

// Register counts, so the highest valid index is one less. Zero means that the model lacks the
// register file.
struct Limits {
    int temps, consts, inputs, textures, samplers, colour_outs;
};

// Good for one parse. run resets the program but not the validation state below, so asm_parse
// makes a new Parser for each text.
class Parser {
  public:
    Parser(AsmProgram *p, std::string *errors) : prog(p), errors(errors) {}

    bool run(const char *text, size_t length, int first_line);

  private:
    AsmProgram *prog;
    std::string *errors;
    int line = 0;
    // Stays set once an error occurs. Later lines are still parsed and can report syntax errors,
    // but validate stops early, which avoids follow-on errors from incomplete state.
    bool failed = false;
    uint8_t model = 0;
    Limits lim = {};
    // Validation state.
    uint16_t temps_written[32] = {};
    // The tracking arrays are as long as the largest limits in parse_version: 32 temporaries, 16
    // inputs, 8 textures and 16 samplers. check_register bounds an index before it is used here,
    // so raising a limit means enlarging the array too.
    bool input_declared[16] = {};
    bool texture_declared[8] = {};
    bool sampler_declared[16] = {};
    uint32_t usage_declared[16] = {}; // vertex: bit per usage index, by usage
    // Zero during the first phase of a ps.1.4 shader, one after the phase instruction.
    int phase_count = 0;
    bool address_written = false;
    // Set by the first arithmetic instruction of a ps.1.4 phase; from then on texture instructions
    // are refused until the next phase.
    bool arithmetic_in_phase = false;
    // Zero means no v# has been read yet, which relies on line numbers starting at 1.
    int first_input_read_line = 0;

    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    bool parse_version(const std::string &word);
    void parse_line(std::string s);
    bool parse_register(const std::string &s, size_t *pos, AsmFile *file, int *index, bool *relative);
    bool parse_dest(const std::string &s, AsmDest *d);
    bool parse_source(std::string s, AsmSource *src);
    bool check_register(AsmFile file, int index, bool dest, bool relative);
    void parse_dcl(const std::string &mnemonic, const std::vector<std::string> &ops);
    void parse_def(const std::vector<std::string> &ops, const std::string &rest);
    void validate(AsmInstruction &ins, const OpInfo &info);
    void validate_source(const AsmInstruction &ins, const AsmSource &s, int slot);
    void finish();
};

// The failure is recorded even when the caller passed no string, so leaving out the messages does
// not change the result of the parse.
void Parser::error(const char *format, ...) {
    if (errors) {
        va_list args;
        va_start(args, format);
        asm_append_error(errors, line, format, args);
        va_end(args);
    }
    failed = true;
}

std::string lower(std::string s) {
    // The cast matters here and in trim: the ctype functions are undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a]))
        a++;
    while (b > a && isspace((unsigned char)s[b - 1]))
        b--;
    return s.substr(a, b - a);
}

// Receives the whole trimmed line, so extra words after the version make it fail. The 2.x forms
// keep minor version 0 and differ only in the extended flag, taken from the final x, which allows
// more temporaries and, in pixel shaders, free swizzles.
bool Parser::parse_version(const std::string &word) {
    std::string w = lower(word);
    if (w == "vs.1.1" || w == "vs_1_1") {
        prog->pixel = false, prog->major = 1, prog->minor = 1, model = VS11;
        // The order is temporaries, constants, inputs, textures, samplers, colour outputs. vs.1.1
        // thus has r0 to r11, c0 to c255 and v0 to v15, and none of the rest.
        lim = {12, 256, 16, 0, 0, 0};
    } else if (w == "vs.2.0" || w == "vs_2_0" || w == "vs.2.x" || w == "vs_2_x") {
        prog->pixel = false, prog->major = 2, prog->minor = 0, model = VS2;
        prog->extended = w.back() == 'x';
        lim = {prog->extended ? 32 : 12, 256, 16, 0, 0, 0};
    } else if (w == "ps.1.4" || w == "ps_1_4") {
        prog->pixel = true, prog->major = 1, prog->minor = 4, model = PS14;
        // The sampler count is zero because ps.1.4 has no s# registers in its text; texld takes
        // the sampler from its destination number.
        lim = {6, 8, 2, 6, 0, 0};
    } else if (w == "ps.2.0" || w == "ps_2_0" || w == "ps.2.x" || w == "ps_2_x") {
        prog->pixel = true, prog->major = 2, prog->minor = 0, model = PS2;
        prog->extended = w.back() == 'x';
        lim = {prog->extended ? 32 : 12, 32, 2, 8, 16, 4};
    } else {
        return false;
    }
    return true;
}

bool Parser::run(const char *text, size_t length, int first_line) {
    *prog = AsmProgram();
    // A zero byte inside the given length ends the text.
    std::string all(text, strnlen(text, length));
    line = first_line;
    size_t at = 0;
    bool have_version = false;
    // The test includes at == size, so text without a final newline, and empty text, pass through
    // like other lines. The loop ends because at then moves to size + 1.
    while (at <= all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string s = all.substr(at, end - at);
        // Comments: "//" and ";" to the end of the line.
        size_t cut = s.find("//");
        // Comments go before the blank test, so a line holding just a comment may come before the
        // version line.
        if (cut != std::string::npos)
            s.resize(cut);
        cut = s.find(';');
        if (cut != std::string::npos)
            s.resize(cut);
        s = trim(s);
        if (!s.empty()) {
            // Without a known version there are no limits to check against, so parsing stops here
            // instead of going on to the next line.
            if (!have_version) {
                if (!parse_version(s)) {
                    error("unknown or missing shader version '%s'", s.c_str());
                    return false;
                }
                have_version = true;
            } else {
                parse_line(s);
            }
        }
        at = end + 1;
        // Blank and comment lines count too, which keeps the numbers in messages in step with the
        // source.
        line++;
    }
    if (!have_version) {
        error("missing shader version");
        return false;
    }
    finish();
    return !failed;
}

// Splits "a, b , c" into trimmed operands (commas inside brackets do not occur).
std::vector<std::string> split_operands(const std::string &s) {
    std::vector<std::string> out;
    // Blank text means no operands at all, as for nop. Otherwise each comma separates two entries,
    // so "r0,,r1" gives an empty middle one and "r0," an empty last one; parse_line rejects both.
    if (trim(s).empty())
        return out;
    size_t at = 0;
    for (;;) {
        size_t comma = s.find(',', at);
        out.push_back(trim(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return out;
}

// Handles one instruction: split the mnemonic from its operands, find the table row, read the
// modifiers, check the operand count, then parse and validate. An error leaves the instruction out
// of the program.
void Parser::parse_line(std::string s) {
    size_t space = 0;
    while (space < s.size() && !isspace((unsigned char)s[space]))
        space++;
    std::string mnemonic = lower(s.substr(0, space));
    std::string rest = s.substr(space);
    std::vector<std::string> ops = split_operands(rest);
    for (const std::string &o : ops)
        if (o.empty()) {
            error("empty operand");
            return;
        }
    // Must come before the modifier split below, because what follows the underscore in
    // dcl_texcoord0 is a usage and not a modifier.
    if (mnemonic.compare(0, 3, "dcl") == 0) {
        parse_dcl(mnemonic, ops);
        return;
    }
    // Instruction modifiers follow the name: mul_x2, dp3_sat, texld_pp.
    std::string name = mnemonic.substr(0, mnemonic.find('_'));
    const OpInfo *info = nullptr;
    for (const OpInfo &o : k_ops)
        if (name == o.name)
            info = &o;
    if (!info) {
        error("unknown instruction '%s'", name.c_str());
        return;
    }
    // model holds exactly one bit, so a non-zero result means the row includes the current
    // version.
    if (!(info->models & model)) {
        error("instruction '%s' is not supported in this shader version", name.c_str());
        return;
    }
    if (info->op == AsmOp::Def) {
        parse_def(ops, rest);
        return;
    }
    AsmInstruction ins;
    ins.op = info->op;
    ins.line = line;
    // Points at the underscore before the next modifier. For mul_x2_sat it starts at 3, reads
    // "x2", moves to 6, reads "sat" and then reaches the end. Without modifiers it starts at the
    // end and the loop is skipped.
    size_t mod_at = name.size();
    while (mod_at < mnemonic.size()) {
        size_t next = mnemonic.find('_', mod_at + 1);
        std::string mod = mnemonic.substr(mod_at + 1, next == std::string::npos ? std::string::npos : next - mod_at - 1);
        mod_at = next == std::string::npos ? mnemonic.size() : next;
        // The exponent of a power-of-two scale, 3 for _x8 and -3 for _d8; zero means this modifier
        // is not a scale. _pp is accepted in the 2.0 pixel models and then dropped, since no
        // precision is kept in the instruction.
        int shift = 0;
        if (mod == "sat")
            ins.saturate = true;
        else if (mod == "pp" && model == PS2)
            continue;
        else if (mod == "x2")
            shift = 1;
        else if (mod == "x4")
            shift = 2;
        else if (mod == "x8")
            shift = 3;
        else if (mod == "d2")
            shift = -1;
        else if (mod == "d4")
            shift = -2;
        else if (mod == "d8")
            shift = -3;
        else {
            error("unknown instruction modifier '_%s'", mod.c_str());
            return;
        }
        if (shift) {
            // Scaling exists in ps.1.4 alone, and a second scale such as mul_x2_x4 is refused
            // instead of being combined with the first.
            if (model != PS14 || ins.shift) {
                error("instruction modifier '_%s' is not allowed here", mod.c_str());
                return;
            }
            ins.shift = shift;
        }
        if (ins.saturate && (model & VS)) {
            error("instruction modifier '_sat' is not allowed in vertex shaders");
            return;
        }
    }
    int sources = info->sources;
    // The table gives texld one source, which fits ps.1.4. In ps.2.0 the sampler is a second
    // source.
    if (ins.op == AsmOp::Texld && model == PS2)
        sources = 2;
    // ps.2.x may leave out the two constant operands, so sincos r0.xy, r1.x is accepted there.
    // Elsewhere all three sources are needed.
    if (ins.op == AsmOp::Sincos && model == PS2 && prog->extended && ops.size() == 2)
        sources = 1;
    int expected = sources + (info->has_dest ? 1 : 0);
    if ((int)ops.size() != expected) {
        error("'%s' takes %d operands, %d given", name.c_str(), expected, (int)ops.size());
        return;
    }
    // The count was checked above, so k stays inside the list. With no destination the first
    // operand is left for the source loop, which is how texkill's register becomes src[0].
    size_t k = 0;
    if (info->has_dest && !parse_dest(ops[k++], &ins.dst))
        return;
    ins.src_count = sources;
    for (int i = 0; i < sources; i++)
        if (!parse_source(ops[k++], &ins.src[i]))
            return;
    validate(ins, *info);
    // failed may come from an earlier line, so after the first error no more instructions are
    // added here.
    if (!failed)
        prog->code.push_back(ins);
}

void Parser::parse_dcl(const std::string &mnemonic, const std::vector<std::string> &ops) {
    if (model == PS14) {
        error("dcl is not supported in this shader version");
        return;
    }
    if (ops.size() != 1) {
        error("dcl takes one register");
        return;
    }
    AsmInstruction ins;
    ins.op = AsmOp::Dcl;
    ins.line = line;
    if (!parse_dest(ops[0], &ins.dst))
        return;
    // For dcl_texcoord3 this is "texcoord3". A plain dcl gives an empty usage, which suits pixel
    // registers but fails as an unknown usage in a vertex shader.
    std::string usage = mnemonic.size() > 4 ? mnemonic.substr(4) : std::string();
    // Refuses a name that merely starts with dcl, such as "dclx".
    if (mnemonic.size() > 3 && mnemonic[3] != '_') {
        error("unknown instruction '%s'", mnemonic.c_str());
        return;
    }
    if (model & VS) {
        if (ins.dst.file != AsmFile::Input) {
            error("dcl needs an input register v#");
            return;
        }
        int u = -1;
        size_t len = 0;
        // Keeps the longest match, because one name can be the start of another: "positiont" also
        // matches "position", and the shorter match would leave "t" to be read as an index.
        for (int i = 0; i < (int)(sizeof k_usages / sizeof *k_usages); i++) {
            size_t n = strlen(k_usages[i]);
            if (usage.compare(0, n, k_usages[i]) == 0 && n > len)
                u = i, len = n;
        }
        std::string number = usage.substr(len);
        // At most two digits, so atoi cannot overflow and the range test below sees the true
        // value.
        bool digits = !number.empty() && number.size() <= 2;
        for (char c : number)
            digits = digits && isdigit((unsigned char)c);
        if (u < 0 || (!number.empty() && !digits)) {
            error("unknown declaration usage '%s'", usage.c_str());
            return;
        }
        // A usage without a number means index 0, so dcl_normal and dcl_normal0 are the same
        // declaration and clash when both appear.
        int index = number.empty() ? 0 : atoi(number.c_str());
        if (index > 15) {
            error("usage index %d out of range", index);
            return;
        }
        if (input_declared[ins.dst.index]) {
            error("register v%d declared twice", ins.dst.index);
            return;
        }
        // The register was checked just above and the usage is checked here, so neither two usages
        // on one register nor one usage on two registers gets through.
        if (usage_declared[u] & (1u << index)) {
            error("usage %s%d declared twice", k_usages[u], index);
            return;
        }
        input_declared[ins.dst.index] = true;
        usage_declared[u] |= 1u << index;
        ins.usage = (uint8_t)u;
        ins.usage_index = (uint8_t)index;
    } else {
        if (ins.dst.file == AsmFile::Sampler) {
            // Only two-dimensional samplers are accepted, which fits the generated lookup, as it
            // passes just .xy.
            if (usage != "2d") {
                error("sampler declarations must be dcl_2d");
                return;
            }
            if (sampler_declared[ins.dst.index]) {
                error("register s%d declared twice", ins.dst.index);
                return;
            }
            sampler_declared[ins.dst.index] = true;
        } else if (usage.empty() && ins.dst.file == AsmFile::Texture) {
            // Declaring the same t# or v# again is accepted and sets the same flag; only samplers
            // are checked for repeats in pixel shaders.
            texture_declared[ins.dst.index] = true;
        } else if (usage.empty() && ins.dst.file == AsmFile::Input) {
            input_declared[ins.dst.index] = true;
        } else {
            error("invalid declaration");
            return;
        }
    }
    prog->code.push_back(ins);
}

// A float as the compiler writes it: optional sign, digits, exponent of any
// length, and an optional "f" suffix.
bool parse_float(const std::string &s, float *out) {
    if (s.empty())
        return false;
    const char *begin = s.c_str();
    char *end = nullptr;
    double v = strtod(begin, &end);
    // Nothing was converted, as for "abc".
    if (end == begin)
        return false;
    if (*end == 'f' || *end == 'F')
        end++;
    // Whatever is left after the optional suffix makes the number invalid, so "1.5f" passes and
    // "1.5fx" does not.
    if (*end)
        return false;
    *out = (float)v;
    return true;
}

void Parser::parse_def(const std::vector<std::string> &ops, const std::string &rest) {
    (void)rest;
    if (ops.size() != 5) {
        error("def takes a constant register and four values");
        return;
    }
    AsmInstruction ins;
    ins.op = AsmOp::Def;
    ins.line = line;
    if (!parse_dest(ops[0], &ins.dst))
        return;
    // parse_dest gives mask 0xF when none is written, so c0 passes and c0.xy fails.
    if (ins.dst.file != AsmFile::Const || ins.dst.mask != 0xF) {
        error("def needs a constant register without a mask");
        return;
    }
    // The values follow the register in ops, hence the offset of one.
    for (int i = 0; i < 4; i++)
        if (!parse_float(ops[i + 1], &ins.def[i])) {
            error("invalid number '%s' in def", ops[i + 1].c_str());
            return;
        }
    prog->code.push_back(ins);
}

// Reads a register name and number starting at *pos and moves *pos past them only on success. A
// modifier, mask or swizzle that follows is left for the caller. After a failure file, index and
// relative may already have changed, so they must not be used.
bool Parser::parse_register(const std::string &s, size_t *pos, AsmFile *file, int *index, bool *relative) {
    size_t p = *pos;
    *relative = false;
    // Reads at p and advances it. At most four digits are taken, so atoi cannot overflow, and a
    // fifth digit makes the register invalid.
    auto number = [&](int *out) {
        size_t start = p;
        while (p < s.size() && isdigit((unsigned char)s[p]))
            p++;
        if (p == start || p - start > 4)
            return false;
        *out = atoi(s.substr(start, p - start).c_str());
        return true;
    };
    std::string rest = lower(s.substr(p));
    struct Named {
        const char *text;
        AsmFile file;
        bool numbered;
    };
    // Prefixes are tried in this order and the first match wins, so a longer name must stand
    // before its own beginning. With "od" ahead of "odepth", oDepth would be taken as a colour
    // register with a missing number.
    static const Named names[] = {{"opos", AsmFile::Position, false}, {"odepth", AsmFile::Depth, false},
                                  {"od", AsmFile::Colour, true},      {"ot", AsmFile::TexCoord, true},
                                  {"oc", AsmFile::ColourOut, true},   {"r", AsmFile::Temp, true},
                                  {"v", AsmFile::Input, true},        {"c", AsmFile::Const, true},
                                  {"a", AsmFile::Address, true},      {"t", AsmFile::Texture, true},
                                  {"s", AsmFile::Sampler, true}};
    for (const Named &n : names) {
        size_t len = strlen(n.text);
        if (rest.compare(0, len, n.text) != 0)
            continue;
        p += len;
        *file = n.file;
        *index = 0;
        // oPos and oDepth stand for a single register and keep index 0.
        if (!n.numbered)
            break;
        if (n.file == AsmFile::Const && p < s.size() && s[p] == '[') {
            // c[N+a0.x] (also c[a0.x+N] and c[a0.x]).
            size_t close = s.find(']', p);
            if (close == std::string::npos)
                return false;
            std::string inside = lower(s.substr(p + 1, close - p - 1));
            size_t a = inside.find("a0.x");
            if (a == std::string::npos)
                return false;
            // What is left after removing a0.x must be empty or a number joined by one plus sign:
            // "10+" and "+10" both give 10, and nothing gives 0. A subtraction such as a0.x-1 is
            // refused.
            std::string other = inside.substr(0, a) + inside.substr(a + 4);
            if (!other.empty() && other.front() == '+')
                other.erase(0, 1);
            else if (!other.empty() && other.back() == '+')
                other.pop_back();
            else if (!other.empty())
                return false;
            *index = 0;
            for (char c : other)
                if (!isdigit((unsigned char)c))
                    return false;
            if (other.size() > 4)
                return false;
            if (!other.empty())
                *index = atoi(other.c_str());
            *relative = true;
            p = close + 1;
            break;
        }
        if (!number(index))
            return false;
        break;
    }
    // No prefix matched, so nothing was consumed.
    if (p == *pos)
        return false;
    *pos = p;
    return true;
}

// Colour letters are the same as position letters and the two may be mixed in one mask or swizzle.
// -1 marks any other character.
int component(char c) {
    switch (tolower((unsigned char)c)) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Used for instruction results and for the register of dcl and def. Relative addressing is
// refused, as a destination must be known when the text is parsed.
bool Parser::parse_dest(const std::string &text, AsmDest *d) {
    size_t p = 0;
    bool relative = false;
    if (!parse_register(text, &p, &d->file, &d->index, &relative) || relative) {
        error("invalid destination register '%s'", text.c_str());
        return false;
    }
    d->mask = 0xF;
    if (p < text.size()) {
        // One to four letters must follow the dot, with nothing after them.
        if (text[p] != '.' || p + 1 >= text.size() || text.size() - p - 1 > 4) {
            error("invalid write mask in '%s'", text.c_str());
            return false;
        }
        d->mask = 0;
        int last = -1;
        for (size_t i = p + 1; i < text.size(); i++) {
            int c = component(text[i]);
            // Letters must come in rising order. With last starting at -1 this single test also
            // catches repeats and unknown letters: .xz gives mask 5, while .zx, .xx and .q fail.
            if (c <= last) {
                error("invalid write mask in '%s'", text.c_str());
                return false;
            }
            d->mask |= (uint8_t)(1 << c);
            last = c;
        }
    }
    return check_register(d->file, d->index, true, false);
}

// Reads an optional "1-" or "-", the register, an optional modifier and an optional swizzle, in
// that order, as in -r0_bx2.w. Messages quote the operand as it was written.
bool Parser::parse_source(std::string text, AsmSource *src) {
    std::string original = text;
    std::string s;
    // Removing the spaces lets "1 - r0" and "c[ 4 + a0.x ]" match the fixed patterns below.
    for (char c : text)
        if (!isspace((unsigned char)c))
            s += c;
    bool neg = false, comp = false;
    size_t p = 0;
    if (s.compare(0, 2, "1-") == 0)
        comp = true, p = 2;
    else if (!s.empty() && s[0] == '-')
        neg = true, p = 1;
    bool relative = false;
    if (!parse_register(s, &p, &src->file, &src->index, &relative)) {
        error("invalid source register '%s'", original.c_str());
        return false;
    }
    src->relative = relative;
    src->mod = comp ? AsmSrcMod::Comp : neg ? AsmSrcMod::Neg : AsmSrcMod::None;
    if (p < s.size() && s[p] == '_') {
        // The modifier runs up to the dot of the swizzle or to the end of the operand.
        size_t end = s.find('.', p);
        std::string mod = lower(s.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1));
        p = end == std::string::npos ? s.size() : end;
        // The complement takes up the single modifier slot, so it cannot be combined. A minus sign
        // can, because each modifier here has a negated form.
        if (comp) {
            error("source modifier '_%s' cannot follow a complement", mod.c_str());
            return false;
        }
        if (mod == "bias")
            src->mod = neg ? AsmSrcMod::BiasNeg : AsmSrcMod::Bias;
        else if (mod == "bx2")
            src->mod = neg ? AsmSrcMod::Bx2Neg : AsmSrcMod::Bx2;
        else if (mod == "x2")
            src->mod = neg ? AsmSrcMod::X2Neg : AsmSrcMod::X2;
        else if (mod == "abs")
            src->mod = neg ? AsmSrcMod::AbsNeg : AsmSrcMod::Abs;
        else {
            error("unknown source modifier '_%s' in '%s'", mod.c_str(), original.c_str());
            return false;
        }
    }
    if (p < s.size()) {
        if (s[p] != '.' || p + 1 >= s.size() || s.size() - p - 1 > 4) {
            error("invalid swizzle in '%s'", original.c_str());
            return false;
        }
        // The length test above ensures that at least one letter is read, so the fill loop has a
        // component to repeat: .xy becomes x, y, y, y.
        int n = 0;
        for (size_t i = p + 1; i < s.size(); i++) {
            int c = component(s[i]);
            if (c < 0) {
                error("invalid swizzle in '%s'", original.c_str());
                return false;
            }
            src->swizzle[n++] = (uint8_t)c;
        }
        // A partial swizzle repeats its last component.
        for (; n < 4; n++)
            src->swizzle[n] = src->swizzle[n - 1];
    }
    return check_register(src->file, src->index, false, relative);
}

// Tests whether the register exists in this model and may appear on this side of the instruction.
// For relative reads it can test just the base number; the final index is clamped in the generated
// code.
bool Parser::check_register(AsmFile file, int index, bool dest, bool relative) {
    int limit = -1;
    bool vs = (model & VS) != 0;
    switch (file) {
    case AsmFile::Temp: limit = lim.temps; break;
    case AsmFile::Input: limit = lim.inputs; break;
    case AsmFile::Const: limit = lim.consts; break;
    case AsmFile::Address: limit = vs ? 1 : 0; break;
    case AsmFile::Texture: limit = vs ? 0 : lim.textures; break;
    case AsmFile::Sampler: limit = lim.samplers; break;
    // Output registers count as existing only when they are a destination, so reading oPos back is
    // an error. Input, texture, constant and sampler registers pass as destinations here, because
    // dcl and def need them; validate refuses them for other instructions.
    case AsmFile::Position: limit = vs && dest ? 1 : 0; break;
    case AsmFile::Colour: limit = vs && dest ? 2 : 0; break;
    case AsmFile::TexCoord: limit = vs && dest ? 8 : 0; break;
    case AsmFile::ColourOut: limit = model == PS2 && dest ? lim.colour_outs : 0; break;
    case AsmFile::Depth: limit = model == PS2 && dest ? 1 : 0; break;
    }
    if (relative && !vs) {
        error("relative addressing is not supported in pixel shaders");
        return false;
    }
    if (index >= limit) {
        // Indexed by the numeric value of AsmFile, so the order must match that enumeration.
        static const char *const prefix[] = {"r", "v", "c", "a", "t", "s", "oPos", "oD", "oT", "oC", "oDepth"};
        if (limit == 0)
            error("register %s is not valid here in this shader version", prefix[(int)file]);
        else
            error("register %s%d out of range (0..%d)", prefix[(int)file], index, limit - 1);
        return false;
    }
    return true;
}

bool is_replicate(const uint8_t *s) { return s[0] == s[1] && s[1] == s[2] && s[2] == s[3]; }
bool is_identity(const uint8_t *s) { return s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3; }

// Checks one source against the model and against what earlier lines declared or wrote. It runs
// before the instruction's own result is recorded, so add r0, r0, c0 is an error when r0 has not
// been written yet.
void Parser::validate_source(const AsmInstruction &ins, const AsmSource &s, int slot) {
    bool tex_op = ins.op == AsmOp::Texld || ins.op == AsmOp::Texcrd || ins.op == AsmOp::Texkill;
    if (s.file == AsmFile::Address) {
        error("a0 cannot be read as a source");
        return;
    }
    // Together with the next test this ties samplers to a single place: the second operand of a
    // 2.0 texld.
    if (s.file == AsmFile::Sampler && !(ins.op == AsmOp::Texld && slot == 1)) {
        error("sampler registers can only be the sampler of texld");
        return;
    }
    if (ins.op == AsmOp::Texld && model == PS2 && slot == 1 && s.file != AsmFile::Sampler) {
        error("the second operand of texld must be a sampler");
        return;
    }
    if (model == PS14) {
        if (s.file == AsmFile::Texture && !tex_op) {
            error("texture coordinate registers can only be read by texld and texcrd");
            return;
        }
        if (tex_op) {
            if (s.mod != AsmSrcMod::None) {
                error("source modifiers are not allowed on texture address operands");
                return;
            }
            // Just the first three selectors matter. .xyz is stored as x, y, z, z and therefore
            // passes.
            bool xyz = s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2;
            if (!xyz) {
                error("invalid swizzle on a texture coordinate");
                return;
            }
            // Looking up a texture with a computed coordinate needs the value from an earlier
            // phase.
            if (s.file == AsmFile::Temp && phase_count == 0) {
                error("a temporary register can only be a texture coordinate in the second phase");
                return;
            }
            if (s.file != AsmFile::Temp && s.file != AsmFile::Texture) {
                error("texld/texcrd read t# or, in the second phase, r#");
                return;
            }
        } else if (!is_identity(s.swizzle) && !is_replicate(s.swizzle)) {
            error("ps.1.4 only allows replicate source selectors (.r .g .b .a)");
            return;
        }
        if (s.mod == AsmSrcMod::Abs || s.mod == AsmSrcMod::AbsNeg) {
            error("source modifier _abs is not supported in this shader version");
            return;
        }
        // This cannot be judged yet. If a phase instruction follows, the read was in the first
        // phase and validate reports this line; if none follows, the shader has one phase and the
        // read is allowed.
        if (s.file == AsmFile::Input && first_input_read_line == 0)
            first_input_read_line = line;
    } else if (model == PS2) {
        if (s.mod != AsmSrcMod::None && s.mod != AsmSrcMod::Neg &&
            !(prog->extended && (s.mod == AsmSrcMod::Abs || s.mod == AsmSrcMod::AbsNeg))) {
            error("this source modifier is not supported in this shader version");
            return;
        }
        if (!prog->extended && !is_identity(s.swizzle) && !is_replicate(s.swizzle)) {
            // Besides plain and replicated components, ps.2.0 accepts .yzxw, .zxyw and .wzyx.
            static const uint8_t allowed[3][4] = {{1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
            bool ok = false;
            for (const auto &a : allowed)
                ok = ok || memcmp(a, s.swizzle, 4) == 0;
            if (!ok) {
                error("arbitrary swizzles need ps.2.x");
                return;
            }
        }
        // The indexes were bounded by check_register when the operand was parsed, so these lookups
        // stay inside the arrays.
        if ((s.file == AsmFile::Texture && !texture_declared[s.index]) ||
            (s.file == AsmFile::Input && !input_declared[s.index]) ||
            (s.file == AsmFile::Sampler && !sampler_declared[s.index])) {
            error("register is read without a dcl");
            return;
        }
    } else {
        if (s.mod != AsmSrcMod::None && s.mod != AsmSrcMod::Neg) {
            error("this source modifier is not supported in vertex shaders");
            return;
        }
        if (s.file == AsmFile::Input && !input_declared[s.index]) {
            error("input register v%d is read without a dcl", s.index);
            return;
        }
    }
    if (s.relative && !address_written) {
        error("a0.x is read before it is written");
        return;
    }
    // One written component is enough to pass, whichever components the swizzle reads. The
    // generated code starts temporaries at zero, so the others have a defined value.
    if (s.file == AsmFile::Temp && !temps_written[s.index]) {
        error("temporary register r%d is read before it is written", s.index);
        return;
    }
}

// Checks the whole instruction: sources first, then rules that involve several operands, then the
// destination, then ps.1.4 phase order. The record of what was written is updated last, so an
// instruction cannot satisfy its own reads.
void Parser::validate(AsmInstruction &ins, const OpInfo &info) {
    for (int i = 0; i < ins.src_count && !failed; i++)
        validate_source(ins, ins.src[i], i);
    if (failed)
        return;
    // vs.1.1 reads at most one distinct constant and one distinct input.
    if (model == VS11) {
        // Reading one register twice is fine, so mul r0, c1, c1 passes and add r0, c1, c2 fails.
        // c1 and c[1+a0.x] count as different even though the number is equal.
        for (int i = 0; i < ins.src_count; i++)
            for (int j = i + 1; j < ins.src_count; j++) {
                const AsmSource &a = ins.src[i], &b = ins.src[j];
                if (a.file == b.file && (a.file == AsmFile::Const || a.file == AsmFile::Input) &&
                    (a.index != b.index || a.relative != b.relative)) {
                    error("more than one %s register read by one instruction",
                          a.file == AsmFile::Const ? "constant" : "input");
                    return;
                }
            }
    }
    // Scalar instructions of the 2.0 models name their component with a
    // replicate swizzle (vs.1.1 takes .w when none is given).
    bool scalar = ins.op == AsmOp::Rcp || ins.op == AsmOp::Rsq || ins.op == AsmOp::Exp || ins.op == AsmOp::Log ||
                  ins.op == AsmOp::Expp || ins.op == AsmOp::Logp || ins.op == AsmOp::Pow || ins.op == AsmOp::Sincos;
    if (scalar && (model == VS2 || model == PS2)) {
        // pow has two scalar sources. For sincos just the first is checked, since the others are
        // constants that expression does not use.
        int n = ins.op == AsmOp::Pow ? 2 : 1;
        for (int i = 0; i < n; i++)
            if (!is_replicate(ins.src[i].swizzle)) {
                error("'%s' needs a replicate swizzle (.x, .y, .z or .w) on its source", info.name);
                return;
            }
    }
    const AsmDest &d = ins.dst;
    if (info.has_dest) {
        if (d.file == AsmFile::Address) {
            // The address register has its own instruction in each vertex model: mov in vs.1.1,
            // mova in the 2.0 ones. Mask 1 is .x, its one usable component.
            bool ok = (model == VS11 && ins.op == AsmOp::Mov) || (model == VS2 && ins.op == AsmOp::Mova);
            if (!ok || d.mask != 1) {
                error(model == VS2 ? "a0.x is written with mova" : "a0.x is written with mov a0.x, src");
                return;
            }
        } else if (ins.op == AsmOp::Mova) {
            error("mova writes a0.x");
            return;
        }
        if (d.file == AsmFile::Texture || d.file == AsmFile::Input || d.file == AsmFile::Const ||
            d.file == AsmFile::Sampler) {
            error("register cannot be written");
            return;
        }
    }
    switch (ins.op) {
    case AsmOp::M4x4: case AsmOp::M4x3: case AsmOp::M3x4: case AsmOp::M3x3: case AsmOp::M3x2: {
        int rows = ins.op == AsmOp::M4x4 || ins.op == AsmOp::M3x4 ? 4 : ins.op == AsmOp::M3x2 ? 2 : 3;
        // One bit per row: three rows give 7, which is .xyz, and two give 3, which is .xy. With
        // four rows no mask is required.
        uint8_t need = (uint8_t)((1 << rows) - 1);
        if (rows < 4 && d.mask != need) {
            error("this matrix instruction needs the write mask .%s", rows == 3 ? "xyz" : "xy");
            return;
        }
        // A matrix instruction stands for several dot products that all read the same vector, so
        // writing the result over that vector is refused.
        if (d.file == ins.src[0].file && d.index == ins.src[0].index && d.file == AsmFile::Temp) {
            error("the destination of a matrix instruction cannot be its source");
            return;
        }
        if (ins.src[1].file != AsmFile::Const) {
            error("the matrix of a matrix instruction must be in constant registers");
            return;
        }
        // The rows take consecutive registers, so m4x4 with c253 would need c256 and fails, while
        // c252 fits. A relative base is unknown here and is left to the clamp in the generated
        // code.
        if (!ins.src[1].relative && ins.src[1].index + rows > lim.consts) {
            error("matrix registers out of range");
            return;
        }
        break;
    }
    case AsmOp::Frc:
        // Mask 2 is .y and mask 3 is .xy.
        if (model == VS11 && d.mask != 2 && d.mask != 3) {
            error("frc only writes .y or .xy in vs.1.1");
            return;
        }
        break;
    case AsmOp::Sincos:
        // The bits outside 3 are z and w, which sincos does not produce.
        if (d.mask & ~3 || !d.mask) {
            error("sincos writes .x, .y or .xy");
            return;
        }
        break;
    case AsmOp::Texld:
        // ps.1.4 accepts a partial write mask on texld; the 2.0 models need the full register.
        if (model == PS14) {
            if (d.file != AsmFile::Temp) {
                error("texld writes a temporary register");
                return;
            }
        } else if (d.mask != 0xF || d.file != AsmFile::Temp) {
            error("texld needs a full temporary destination");
            return;
        }
        break;
    case AsmOp::Crs:
        if (d.mask & 8) {
            error("crs cannot write .w");
            return;
        }
        break;
    default:
        break;
    }
    if (model == PS14) {
        bool tex_op = ins.op == AsmOp::Texld || ins.op == AsmOp::Texcrd || ins.op == AsmOp::Texkill;
        if (ins.op == AsmOp::Phase) {
            // Counts before the test, so a second phase instruction is the one reported.
            if (++phase_count > 1) {
                error("only one phase instruction is allowed");
                return;
            }
            if (first_input_read_line) {
                error("v0/v1 can only be read in the last phase (line %d)", first_input_read_line);
                return;
            }
            // Lets the second phase begin with its own texture instructions.
            arithmetic_in_phase = false;
        } else if (tex_op) {
            if (arithmetic_in_phase) {
                error("texld/texcrd must come before the arithmetic of their phase");
                return;
            }
            if (ins.saturate || ins.shift) {
                error("instruction modifiers are not allowed on texld/texcrd");
                return;
            }
        } else if (ins.op != AsmOp::Nop) {
            // Texture instructions and nop do not reach this, so a nop between two texld lines
            // does no harm.
            arithmetic_in_phase = true;
        }
    }
    // The masks add up over several partial writes. Instructions without a destination are
    // skipped, since their dst holds nothing that was parsed.
    if (info.has_dest && d.file == AsmFile::Temp)
        temps_written[d.index] |= d.mask;
    if (info.has_dest && d.file == AsmFile::Address)
        address_written = true;
}

// Holds checks that need the whole program. After an earlier error it does nothing, because the
// list is incomplete and the missing output might be a false report.
void Parser::finish() {
    if (failed)
        return;
    // A write to oC0 through any mask is enough. The other models have no check at the end.
    if (model == PS2) {
        bool colour = false;
        for (const AsmInstruction &ins : prog->code)
            if (ins.op != AsmOp::Dcl && ins.op != AsmOp::Def && ins.dst.file == AsmFile::ColourOut && ins.dst.index == 0)
                colour = true;
        if (!colour)
            error("oC0 is never written");
    }
}

} // namespace

// A 2.x shader gets the same token as its 2.0 form, because minor stays 0. The difference is
// recovered when the embedded text is parsed again.
DWORD AsmProgram::version_token() const {
    return pixel ? D3DPS_VERSION(major, minor) : D3DVS_VERSION(major, minor);
}

void asm_append_error(std::string *errors, int line, const char *format, va_list args) {
    // A message longer than 255 characters is cut short, which can happen when it quotes a long
    // operand.
    char message[256];
    vsnprintf(message, sizeof message, format, args);
    char head[48];
    snprintf(head, sizeof head, "memory(%d): error: ", line);
    *errors += head;
    *errors += message;
    *errors += "\n";
}

bool asm_parse(const char *text, size_t length, int first_line, AsmProgram *program, std::string *errors) {
    // The program is left as it was in this case. In other failures it has been reset and may hold
    // the instructions read before the error.
    if (!text) {
        if (errors)
            *errors += "memory(1): error: no shader text\n";
        return false;
    }
    Parser parser(program, errors);
    return parser.run(text, length, first_line);
}

// "BASM" in a comment block: the validated assembly text.
static const DWORD k_asm_fourcc = 0x4D534142;

// Lays out the version token, one comment block holding a marker and the text, and the end token.
// text must be the source that program was parsed from, since the reader rebuilds the program from
// it.
std::vector<DWORD> asm_tokens(const AsmProgram &program, const std::string &text) {
    std::vector<DWORD> tokens;
    tokens.push_back(program.version_token());
    // Room for the text and its terminator, rounded up to whole DWORDs: 8 characters need 9 bytes
    // and so take 3.
    size_t text_dwords = (text.size() + 1 + 3) / 4;
    // A comment token has 0xFFFE in its low half and the block length in DWORDs above it. The
    // length counts the marker, so the 8-character example stores 4.
    tokens.push_back(0xFFFEu | (DWORD)((1 + text_dwords) << 16));
    tokens.push_back(k_asm_fourcc);
    size_t start = tokens.size();
    // The new entries are zero, which supplies the terminator and the padding after the copied
    // text.
    tokens.resize(start + text_dwords, 0);
    memcpy(&tokens[start], text.data(), text.size());
    tokens.push_back(0x0000FFFFu);
    return tokens;
}

// The reverse of asm_tokens. It expects the marked comment block directly after the version token
// and does not search further into the stream.
bool asm_text_from_tokens(const DWORD *tokens, std::string *text) {
    if (!tokens)
        return false;
    DWORD t = tokens[1];
    if ((t & 0xFFFF) != 0xFFFE || tokens[2] != k_asm_fourcc)
        return false;
    DWORD length = (t >> 16) & 0x7FFF;
    // The length counts the marker, so a block that holds text has at least 2.
    if (length < 2)
        return false;
    const char *p = reinterpret_cast<const char *>(&tokens[3]);
    // Reads at most the block's own bytes and stops at the first zero, which drops the padding: a
    // length of 4 allows 12 bytes, of which the 8 characters are kept.
    text->assign(p, strnlen(p, (length - 1) * 4));
    return true;
}
