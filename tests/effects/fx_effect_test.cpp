// Effect creation through the effect-layer seam, and the built-in effect
// scripts on every device profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/fx_effect.h"
#include "tests/effects/fx_builtin_scripts.h"
#include "tests/effects/fx_eval_support.h"

namespace {

// A fake layer: records the texts it was given and answers as told.
struct FakeLayer {
    // The members are static because the effect layer is a table of plain function pointers;
    // create and select ignore their context argument, so they have nowhere else to keep state.
    static int creates;
    static int selects;
    static std::string last_text;
    static std::string selected;
    // succeed sets the return value of create, while give_effect decides whether a successful call
    // also yields a pointer, so a success with a null effect can be staged.
    static bool succeed;
    static bool give_effect;
    static const char *errors;
    static int32_t caps;
    static bool create(void *, const char *text, size_t length, void **effect, char **out_errors) {
        creates++;
        // The text is copied by its length, so it stays readable after the caller's buffer is
        // gone.
        last_text.assign(text, length);
        if (!succeed) {
            *out_errors = errors ? strdup(errors) : nullptr;
            return false;
        }
        // A static gives the effect an address that stays valid after the return. The tests check
        // that the pointer is non-null and never use what it points to.
        static int dummy;
        *effect = give_effect ? &dummy : nullptr;
        return true;
    }
    static bool select(void *, const char *name) {
        selects++;
        selected = name;
        return true;
    }
    static int32_t capabilities() { return caps; }
    // Statics outlive a test, so this must run before each scenario. It also restores caps to the
    // ps.2 profile, so a test that wants another profile sets caps afterwards.
    static void reset() {
        creates = selects = 0;
        last_text.clear();
        selected.clear();
        succeed = give_effect = true;
        errors = nullptr;
        caps = FX_TEST_CAPS_PS20;
    }
};
int FakeLayer::creates, FakeLayer::selects;
std::string FakeLayer::last_text, FakeLayer::selected;
bool FakeLayer::succeed, FakeLayer::give_effect;
const char *FakeLayer::errors;
int32_t FakeLayer::caps;

const FxEffectLayer fake_layer = {FakeLayer::create, FakeLayer::select, FakeLayer::capabilities};

// A record with the fields effect creation uses, as a render object has them.
struct FakeObject {
    EffectCompiler *compiler = nullptr;
    int *effect = nullptr;
    uint32_t flags = 0;
    void *device = nullptr;
    // The context's contents are released before the object itself is deleted. The effect needs no
    // release here, since the fake layer hands out the address of a static.
    ~FakeObject() {
        if (compiler) {
            fx_context_release(compiler);
            delete compiler;
        }
    }
};

class FxEffect : public ::testing::Test {
protected:
    void SetUp() override {
        FakeLayer::reset();
        fx_set_effect_layer(&fake_layer);
    }
    // Removing the layer keeps it from leaking into tests without this fixture, such as
    // NoLayerIsAFailure, which expects none to be installed.
    void TearDown() override { fx_set_effect_layer(nullptr); }
};

const char *SIMPLE =
    "[VERTEXFORMAT] XYZ [DEFINES] MATRIX M; [TECHNIQUE] All [PASS0] [POSITION] oPos=iPos*4M; [END]";

TEST(FxEffectWord, CapabilityWord) {
    // Each argument contributes its own bit and the word is their union; with the second argument
    // alone the result is 0x1000.
    EXPECT_EQ(fx_capability_word(true, true, true, true), 0x800 | 0x1000 | 0x2000 | 0x40000);
    EXPECT_EQ(fx_capability_word(false, true, false, false), 0x1000);
    EXPECT_EQ(fx_capability_word(false, false, false, false), 0);
}

TEST_F(FxEffect, CreatesOnceSelectsT0AndFlagsTheObject) {
    FakeObject object;
    // A null return means success; a failure comes back as a heap string that the caller frees.
    EXPECT_EQ(fx_create_object_effect(&object, SIMPLE), nullptr);
    EXPECT_NE(object.compiler, nullptr);
    EXPECT_NE(object.effect, nullptr);
    EXPECT_EQ(object.flags, FX_OBJECT_HAS_EFFECT);
    EXPECT_EQ(FakeLayer::selected, "T0");
    // The script is compiled a second time with the same capabilities, so the comparison shows
    // that the layer receives the compiler's text unaltered.
    FxCompiled expected(SIMPLE, FX_TEST_CAPS_PS20);
    EXPECT_EQ(FakeLayer::last_text, expected.text);

    // A second call compiles nothing and only confirms the flag.
    EffectCompiler *first = object.compiler;
    // The flag is cleared by hand so that the check below proves the second call sets it again,
    // rather than seeing the value left by the first.
    object.flags = 0;
    EXPECT_EQ(fx_create_object_effect(&object, SIMPLE), nullptr);
    EXPECT_EQ(FakeLayer::creates, 1);
    EXPECT_EQ(object.compiler, first);
    EXPECT_EQ(object.flags, FX_OBJECT_HAS_EFFECT);
}

TEST_F(FxEffect, RejectedTextGivesTheMessagesFollowedByTheEffectText) {
    FakeLayer::succeed = false;
    FakeLayer::errors = "(12): error X5302: bad register\n";
    FakeObject object;
    char *failure = fx_create_object_effect(&object, SIMPLE);
    ASSERT_NE(failure, nullptr);
    FxCompiled expected(SIMPLE, FX_TEST_CAPS_PS20);
    // The order matters: the layer's messages come first, and the complete effect text follows
    // directly.
    EXPECT_EQ(std::string(failure), std::string(FakeLayer::errors) + expected.text);
    free(failure);
    EXPECT_EQ(object.effect, nullptr);
    EXPECT_EQ(object.flags, 0u);
    EXPECT_NE(object.compiler, nullptr) << "the object keeps its context";

    // Without an error buffer the failure text is the effect text alone.
    FakeObject other;
    // The script and capabilities are unchanged, so the text in expected serves for this object
    // too.
    FakeLayer::errors = nullptr;
    failure = fx_create_object_effect(&other, SIMPLE);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(std::string(failure), expected.text);
    free(failure);
}

TEST_F(FxEffect, SuccessWithoutAnEffectIsError) {
    FakeLayer::give_effect = false;
    FakeObject object;
    char *failure = fx_create_object_effect(&object, SIMPLE);
    ASSERT_NE(failure, nullptr);
    // The layer reported success but left the effect null, so there are no messages to pass on and
    // a fixed word is returned, again on the heap.
    EXPECT_STREQ(failure, "ERROR");
    free(failure);
    EXPECT_EQ(object.flags, 0u);
}

TEST_F(FxEffect, CompileFailuresCreateNoEffect) {
    // A null message_start stands for the default expectation, a message that begins with "Error:
    // no technique".
    struct Case {
        const char *script;
        int32_t caps;
        const char *message_start;
    } cases[] = {
        // No technique the device runs, and no technique at all.
        {"[VERTEXFORMAT] XYZ [TECHNIQUE] Model2x [PASS0] [POSITION] oPos=iPos; [END]",
         FX_TEST_CAPS_PS14, "Error: no technique"},
        {"[VERTEXFORMAT] XYZ [POSITION] oPos=iPos; [END]", FX_TEST_CAPS_PS20, nullptr},
        // A render-state section that does not parse.
        {"[VERTEXFORMAT] XYZ [TECHNIQUE] [PASS0] [POSITION] oPos=iPos; "
         "[RENDER_STATE] Blend Sideways [END]",
         FX_TEST_CAPS_PS20, "Error: RS"},
        // More temporaries than the program may use.
        {"[VERTEXFORMAT] XYZ [TECHNIQUE] [PASS0] [POSITION] a=iPos; b=a; c=b; d=c; e=d; f=e; "
         "g=f; h=g; i=h; j=i; k=j; l=k; oPos=l; [END]",
         FX_TEST_CAPS_PS20, "Error: the program needs more than 12 temporary registers"},
    };
    for (const Case &test : cases) {
        // Each case starts from zeroed counters, which the creates check below relies on; caps
        // must be set after the reset, which overwrites it.
        FakeLayer::reset();
        FakeLayer::caps = test.caps;
        FakeObject object;
        char *failure = fx_create_object_effect(&object, test.script);
        ASSERT_NE(failure, nullptr) << test.script;
        std::string text = failure;
        free(failure);
        if (test.message_start)
            EXPECT_EQ(text.compare(0, strlen(test.message_start), test.message_start), 0) << text;
        else
            EXPECT_EQ(text.compare(0, 19, "Error: no technique"), 0) << text;
        FxCompiled expected(test.script, test.caps);
        // Everything after the first newline must be the effect text. If there were no newline,
        // npos + 1 would wrap to 0 and the whole message would be compared.
        EXPECT_EQ(text.substr(text.find('\n') + 1), expected.text) << "followed by the effect text";
        // The failure is found while compiling, so the layer's create must not have been reached.
        EXPECT_EQ(FakeLayer::creates, 0);
        EXPECT_EQ(object.effect, nullptr);
        EXPECT_EQ(object.flags & FX_OBJECT_HAS_EFFECT, 0u) << test.script;
    }
}

TEST(FxEffectLayerless, NoLayerIsAFailure) {
    FakeObject object;
    char *failure = fx_create_object_effect(&object, SIMPLE);
    ASSERT_NE(failure, nullptr);
    // 23 is the length of the expected prefix including its newline; whatever follows is not
    // checked.
    EXPECT_EQ(std::string(failure).compare(0, 23, "Error: no effect layer\n"), 0);
    free(failure);
}

// Whether the script has a technique that the profile runs.
bool runs_on(const char *name, int32_t caps) {
    // A script that does not need the second shader model runs on every profile; the others need
    // the FX_CAPS_PS20 bit.
    return !fx_builtin_needs_model2(name) || (caps & FX_CAPS_PS20);
}

// Every built-in script compiles, within its register files, into programs
// that follow their shader model's rules, on every profile where it has a
// technique; the effect is created through the layer.
TEST_F(FxEffect, BuiltinScriptsOnEveryProfile) {
    const int32_t profiles[] = {FX_TEST_CAPS_BASIC, FX_TEST_CAPS_DOT3, FX_TEST_CAPS_PS14,
                                FX_TEST_CAPS_PS20};
    for (const FxBuiltinScript &script : fx_builtin_scripts) {
        for (int32_t caps : profiles) {
            std::string what = std::string(script.name) + " caps " + std::to_string(caps);
            FakeLayer::reset();
            FakeLayer::caps = caps;
            FakeObject object;
            char *failure = fx_create_object_effect(&object, script.text);
            // A script without a technique for this profile must fail with that specific message,
            // and there are then no programs to run.
            if (!runs_on(script.name, caps)) {
                ASSERT_NE(failure, nullptr) << what;
                EXPECT_EQ(std::string(failure).compare(0, 19, "Error: no technique"), 0) << what;
                free(failure);
                continue;
            }
            EXPECT_EQ(failure, nullptr) << what << "\n" << (failure ? failure : "");
            // On success this frees a null pointer, which is harmless.
            free(failure);
            EXPECT_EQ(object.flags, FX_OBJECT_HAS_EFFECT) << what;

            FxCompiled compiled(script.text, caps);
            // Passes are counted from the "PASS P" lines of the text, so a script with P0 and P1
            // gives 2.
            int passes = 0;
            for (const std::string &line : fx_text_lines(compiled.text))
                if (line.find("PASS P") != std::string::npos) passes++;
            // Without this check a text with no passes would skip the loop below and let the test
            // succeed without running anything.
            ASSERT_GT(passes, 0) << what;
            for (int pass = 0; pass < passes; pass++) {
                std::vector<FxProgram> programs = fx_pass_programs(compiled.text, pass);
                for (int kind = 0; kind < 2; kind++) {
                    // Index 0 is the vertex program and 1 the pixel program; an empty version
                    // means the pass has none of that kind.
                    if (programs[kind].version.empty()) continue;
                    // A new machine for each program keeps register values from one run from
                    // hiding a read of an unwritten register in the next.
                    FxMachine m;
                    fx_fill_inputs(&m);
                    for (const auto &p : programs[kind].parameter_names) {
                        // A parameter of size 4 is a matrix and gets the identity; the rest get a
                        // vector with no zero component.
                        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                        if (programs[kind].parameter_sizes.at(p.first) == 4)
                            m.set_matrix(p.first, identity);
                        else
                            m.regs["c" + std::to_string(p.first)] = fx_vec(0.3f, 0.5f, 0.7f, 1.0f);
                    }
                    m.run(programs[kind]);
                    // The inputs are arbitrary, so the results are not compared; the test asks
                    // that the interpreter finds nothing to complain about.
                    EXPECT_EQ(m.error, "") << what << " pass " << pass << "\n" << compiled.text;
                }
            }
        }
    }
}

}  // namespace
