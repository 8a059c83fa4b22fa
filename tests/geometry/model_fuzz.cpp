// libFuzzer target for the model and bone readers. The first byte picks what
// the rest of the input is:
//  0: a whole model file ("3Dv1.0", "B!", "QOV3Dv1.1" or anything else);
//  1: a chunk stream, packed into a "QOV3Dv1.1" file here so that the fuzzer
//     reaches the chunk parser without having to produce DEFLATE data;
//  2: a scene-file bone block, in the layout chosen by the second byte.
// A model that loads is released again, so leaks show up too.
// A clang build with -DBRIMHOLT_SANITIZE=ON makes it the target geometry_model_fuzz.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/deflate.h"
#include "geometry/model.h"
#include "geometry/skeleton.h"

namespace {

void put_u32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void load_model(const uint8_t *data, size_t size) {
    Model model;
    model.group_normals = size > 0 ? data[size - 1] & 1 : 0;
    model_load_memory(&model, data, size);
    model_free_objects(&model);
}

void load_stream(const uint8_t *data, size_t size) {
    std::vector<uint8_t> file(37, 0);
    memcpy(file.data(), "QOV3Dv1.1", 9);
    if (size == 0) {
        put_u32(file, 0);
        put_u32(file, 0);
    } else {
        size_t packed_length = 0;
        uint8_t *packed = pack_deflate(data, size, &packed_length);
        if (!packed) return;
        put_u32(file, uint32_t(packed_length));
        put_u32(file, uint32_t(size));
        file.insert(file.end(), packed, packed + packed_length);
        free(packed);
    }
    put_u32(file, 0);  // an empty second block
    put_u32(file, 0);
    load_model(file.data(), file.size());
}

void load_bones(const uint8_t *data, size_t size) {
    if (size < 2) return;
    static const int32_t versions[] = {0, 1001, 1002};
    int32_t version = versions[data[0] % 3];
    std::vector<uint8_t> copy(data + 1, data + size);
    FILE *file = fmemopen(copy.data(), copy.size(), "rb");
    if (!file) return;
    Skeleton skeleton;
    bool ok = false;
    skel_load(&skeleton, file, version, &ok);
    fclose(file);
    if (ok) {
        skel_compose_matrices_root(&skeleton);
        skel_apply_bone_matrices(&skeleton, skeleton.root);
    }
    skel_release(&skeleton);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0:
        load_model(data + 1, size - 1);
        break;
    case 1:
        load_stream(data + 1, size - 1);
        break;
    default:
        load_bones(data + 1, size - 1);
        break;
    }
    return 0;
}
