// A renderer with the resources installed, and the meshes and render objects a
// test makes, released after it.
#pragma once
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "render/lightmap_atlas.h"
#include "render/render_object.h"
#include "renderer_fixture.h"
#include "scene/lightmap_cell_size.h"

class MeshObjectTest : public RendererTest {
  protected:
    MeshObjectTest() { r3d_resources_install(); }
    void TearDown() override {
        for (RenderObject *o : made) {
            robj_release(o);
            delete o;
        }
        made.clear();
        for (Mesh *m : meshes)
            mesh_destroy(m);
        list_clear(&s->lightmap_blocks);
        lightmap_cell_size = 16;
        r3d_resource_hooks.state_destroy_resources(s);
        RendererTest::TearDown();
        r3d_resource_hooks = RendererResourceHooks();
    }

    std::vector<RenderObject *> made;
    std::vector<Mesh *> meshes;

    // A 2 x 2 x 2 box, released after the test.
    Mesh *box() {
        Mesh *m = mesh_new();
        meshgen_box(m, 2, 2, 2);
        meshes.push_back(m);
        return m;
    }
};
