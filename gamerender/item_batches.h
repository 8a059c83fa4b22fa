// Dropped items lying at rest, drawn together by the bump passes.
//
// The floor pass and the pass of every level light near the view draw each
// world object of the zones they light once: with many items lying about,
// the items' draws, not their pixels, are most of those passes. The items at
// rest that stand near each other in one zone (a square of ITEM_BATCH_CELL
// units on the floor) are therefore merged, each placed where its body lies,
// into one bump object, which those passes draw in the place of the items'
// own. It holds the items' own vertices, placed by their bodies, so that the
// passes draw the same triangles as before. (A dynamic light's pass draws the
// items one by one: it draws few of them, see BUMP_DYNAMIC_ITEMS.)
//
// The batches follow the world: each pass begins with item_batches_update,
// which rebuilds a batch whose items changed (one came to rest, moved, was
// picked up or broken, or a new one lies there) and keeps the others.
#pragma once
#include <cstdint>
#include <vector>

struct RenderObject;

constexpr float ITEM_BATCH_CELL = 2.0f;
// Fewer items than this in a cell are drawn one by one.
constexpr int32_t ITEM_BATCH_MIN = 2;

struct ItemBatch {
    int32_t zone;
    std::vector<int32_t> members;      // world-object indices, ascending
    RenderObject *drawn = nullptr;     // the members' bump objects merged
};

// While false no batch is made (and those made are released): every item is
// drawn on its own.
extern bool item_batches_on;

// Brings the batches up to date with the world objects.
void item_batches_update();
// The batch object i is drawn in, or -1 when it is drawn on its own.
int32_t item_batch_of(int32_t i);
const std::vector<ItemBatch> &item_batches();
// Releases every batch's objects (the level's end).
void item_batches_release();
