// Every vertex-format word the scene hands to the renderer's conversions
// makes an object of the vertex kind the word asks for, with its stride:
// normals for the lit and unlit words, colours for the white copies and the
// wave surface, lightmap sets for the lit main objects, volumes for the
// shadow words.
#include <string>

#include "render/lightmap_atlas.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene_render_fixture.h"

namespace {

enum class Maker { FromMesh, Convert, Volume };

struct WordCase {
    const char *user;
    uint32_t word;
    Maker maker;
    int32_t kind;
};

constexpr uint32_t FRAMES = 0x2000, NO_FRAMES = 0x200000;

const WordCase word_cases[] = {
    {"instance lit, reflective, unlit copy", 0x20008D, Maker::FromMesh, ROBJ_KIND_LIT},
    {"instance lit, frames", 0x1008D | FRAMES, Maker::Convert, ROBJ_KIND_LIT},
    {"instance lit", 0x1008D | NO_FRAMES, Maker::Convert, ROBJ_KIND_LIT},
    {"instance lit single layer, frames", 0x81008D | FRAMES, Maker::Convert, ROBJ_KIND_LIT},
    {"instance lit single layer", 0x81008D | NO_FRAMES, Maker::Convert, ROBJ_KIND_LIT},
    {"white copy single layer", 0xA0008D, Maker::Convert, ROBJ_KIND_LIT},
    {"unlit copy", 0xA00087, Maker::Convert, ROBJ_KIND_COLOURED_TEXTURED},
    {"white copy, wave surface", 0x200087, Maker::Convert, ROBJ_KIND_COLOURED_TEXTURED},
    {"unlit main object, plane part, flipped group", 0x20008D, Maker::Convert, ROBJ_KIND_LIT},
    {"lit main object, lit plane part", 0x200687, Maker::Convert, ROBJ_KIND_LIGHTMAP_BUMP},
    {"lit main object with bump mode", 0x24068F, Maker::Convert, ROBJ_KIND_PARALLAX},
    {"first-set volume", 0x20000D, Maker::Volume, ROBJ_KIND_LIT},
    {"instance volume, frames", 0x100D | FRAMES, Maker::Volume, ROBJ_KIND_LIT},
    {"instance volume", 0x100D | NO_FRAMES, Maker::Volume, ROBJ_KIND_LIT},
};

using FormatWordsTest = SceneRenderTest;

TEST_F(FormatWordsTest, EveryWordMakesItsVertexKind) {
    const float white[3] = {1, 1, 1};
    r3d_lightmaps_reset_colours(s, white, white, white);
    for (const WordCase &c : word_cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.word));
        Mesh *m = box({0, 0, 0}, {1, 1, 1});
        RenderObject *o = nullptr;
        if (c.maker == Maker::Convert) {
            o = r3d_mesh_to_object(s, m, c.word, nullptr);
        } else {
            o = robj_init(new RenderObject);
            robj_set_renderer(o, s);
            if (c.maker == Maker::FromMesh)
                robj_from_mesh(o, c.word, m);
            else
                robj_build_shadow_volume(o, m, c.word);
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->kind, c.kind);
        EXPECT_EQ(o->stride, r3d_vertex_kind_stride(c.kind));
        EXPECT_GT(o->stride, 0);
        EXPECT_GT(o->vertex_count, 0);
        EXPECT_NE(o->vertex_buffer, nullptr);
        robj_release(o);
        delete o;
        mesh_destroy(m);
    }
}

}  // namespace
