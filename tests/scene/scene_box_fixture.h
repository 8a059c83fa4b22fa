// Synthetic first sets made of axis-aligned boxes, placed straight into the
// scene record: the fixture for the zone-link, walk and query tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "geometry/bsp_tree.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh_copy.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "tests/scene/box_mesh.h"

// Adds to the volume the half space behind the plane through `point` with
// normal `normal` (inside: the side the normal does not point to).
inline void add_half_space(BspVolume *volume, Vec3 normal, Vec3 point) {
    List<BspPolygon> list;
    BspPolygon *p = list_node64_append(&list);
    p->normal = normal;
    p->point = point;
    list_edge_append(&p->triangles, BspTriangle{{point, point, point}});
    list_append(&volume->trees, bsp_volume_build(&list));
    bsp_polygon_list_free(&list);
}

class SceneBoxTest : public ::testing::Test {
public:
    void SetUp() override {
        s = scene_record_construct();
        log_set_sink(
            [](const char *, const char *text, void *user) {
                static_cast<std::vector<std::string> *>(user)->push_back(text);
            },
            &messages);
    }
    void TearDown() override {
        log_set_sink(nullptr, nullptr);
        for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
            mesh_destroy(s->first_set[i]);
            s->first_set[i] = nullptr;
            mesh_destroy(s->second_set[i]);
            s->second_set[i] = nullptr;
        }
        s->first_count = s->second_count = 0;
        zone_links_clear(s);
    }

    int32_t add_box(int32_t kind, Vec3 lo, Vec3 hi) {
        int32_t i = s->first_count++;
        s->first_set[i] = box_mesh(kind, lo, hi);
        return i;
    }
    int32_t add_second(Vec3 lo, Vec3 hi) {
        int32_t i = s->second_count++;
        s->second_set[i] = box_mesh(0, lo, hi);
        return i;
    }
    std::vector<int32_t> links(int32_t i) const {
        const ZoneLinkList &l = s->zone_links[i];
        return std::vector<int32_t>(l.zone, l.zone + l.count);
    }
    void link(int32_t i, int32_t j) {
        ZoneLinkList &a = s->zone_links[i];
        a.zone[a.count++] = j;
        if (i == j) return;
        ZoneLinkList &b = s->zone_links[j];
        b.zone[b.count++] = i;
    }

    SceneRecord *s = nullptr;
    std::vector<std::string> messages;
};
