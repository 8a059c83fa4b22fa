// A renderer with the meshes and render objects a test makes, released after
// it.
#pragma once
#include <cstring>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "render/lightmap_atlas.h"
#include "render/render_object.h"
#include "renderer_fixture.h"

class MeshObjectTest : public RendererTest {
  protected:
    void TearDown() override {
        for (RenderObject *o : made) {
            robj_release(o);
            delete o;
        }
        made.clear();
        for (Mesh *m : meshes)
            mesh_destroy(m);
        list_clear(&s->lightmap_blocks);
        s->lightmap_cell_size = 16;
        r3d_state_resources_destroy(s);
        RendererTest::TearDown();
    }

    std::vector<RenderObject *> made;
    std::vector<Mesh *> meshes;

    // n floats of vertex i at a byte offset, from the main buffer (target 0)
    // or frame buffer target - 1; -999 each when the buffer cannot be locked.
    std::vector<float> floats(RenderObject *o, int32_t i, int32_t offset, int32_t n, int32_t target = 0) {
        std::vector<float> out((size_t)n, -999.0f);
        bool locked = target == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, target - 1);
        if (!locked)
            return out;
        memcpy(out.data(), o->locked_vertices + (size_t)i * o->stride + offset, sizeof(float) * n);
        if (target == 0)
            robj_unlock_vertices(o);
        else
            robj_unlock_frame(o);
        return out;
    }
    // Every index of the object's index buffer; empty when it cannot be locked.
    std::vector<uint32_t> indices(RenderObject *o) {
        std::vector<uint32_t> out;
        if (robj_lock_indices(o)) {
            out.assign(o->locked_indices, o->locked_indices + o->index_capacity);
            robj_unlock_indices(o);
        }
        return out;
    }

    // A 2 x 2 x 2 box, released after the test.
    Mesh *box() {
        Mesh *m = mesh_new();
        meshgen_box(m, 2, 2, 2);
        meshes.push_back(m);
        return m;
    }
};
