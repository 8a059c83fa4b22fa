// The `kind` word of a Mesh: bits 0-2 hold a class code, the bits above are
// flags. The scene's first object set (static objects and zones) uses the whole
// word as its code; world objects (the second set) carry their kind in the low
// three bits and the world-object flags above them.
//
// One bit can mean different things to different readers; where that happens
// the constants below share a value and say so. Flags are added and removed
// arithmetically by the world-object code, so test them with a mask.
#pragma once
#include <cstdint>

constexpr int32_t MESH_KIND_CODE_MASK = 0x7;

// ---- Scene first set: the whole word ----

constexpr int32_t MESH_KIND_ORDINARY = 0;   // ordinary object (also a room for the game)
constexpr int32_t MESH_KIND_COLLISION = 1;  // faces belong to the collision mesh of its zone
constexpr int32_t MESH_KIND_ZONE = 2;       // zone; the game calls a zone of this code "open"
constexpr int32_t MESH_KIND_SHINY = 4;      // drawn with the reflection-map effect
constexpr int32_t MESH_KIND_MIRROR = 7;     // drawn through the mirror matrix; its first plane is the mirror

// ---- World objects: kind in the low three bits ----

constexpr int32_t WO_KIND_PLAIN = 0;     // breakable, pushable
constexpr int32_t WO_KIND_LOOSE = 1;     // broken pieces, chain bones, pickables; pushable
constexpr int32_t WO_KIND_CHAIN = 2;     // object of a wind or dynamic chain, bubbles
// Code 4 on a world object: the LIGHT material of the draw passes, drawn in a
// pass of its own (the same value as MESH_KIND_SHINY of the first set).
constexpr int32_t WO_KIND_LIGHT = 4;
constexpr int32_t WO_KIND_MESH_TREE = 5;  // kinds 5 and above get a mesh box-tree body
constexpr int32_t WO_KIND_PUSHABLE = 7;

// ---- World-object flag bits ----

constexpr int32_t WO_BLOCKING = 0x8;          // blocks characters
constexpr int32_t WO_MOVING = 0x10;           // added per running motion, removed at its end
constexpr int32_t WO_POS1 = 0x20;             // stands at stored position 1
constexpr int32_t WO_POS2 = 0x40;
constexpr int32_t WO_POS3 = 0x80;
constexpr int32_t WO_POS4 = 0x100;
// The light projection reads 0x100 as "the mesh carries a physics body" and then
// places the mesh by its body instead of its own angles. It is the same bit as
// WO_POS4.
constexpr int32_t MESH_FLAG_HAS_BODY = 0x100;
constexpr int32_t WO_PICKABLE = 0x200;        // pickable item; the draws mark it as a target object
constexpr int32_t WO_DEACTIVATING = 0x800;    // switched on until the current motion ends
constexpr int32_t WO_ACTIVE = 0x1000;         // switched on
constexpr int32_t WO_PORTAL_OPEN = WO_DEACTIVATING | WO_ACTIVE;  // a portal with either bit is open
constexpr int32_t WO_TOUCHED = 0x2000;        // an action has been applied
constexpr int32_t WO_ZONE_SWITCH = 0x4000;    // zone list switched by the active state: a portal
constexpr int32_t WO_LADDER = 0x8000;
constexpr int32_t WO_BUBBLE = 0x10000;        // bubble; the draws cast no sun shadow from it
constexpr int32_t WO_DYNAMIC_CHAIN = 0x20000; // physical (dynamic chain) object
constexpr int32_t WO_CUBE = 0x40000;          // treated like a ladder by the character collision
constexpr int32_t WO_CYCLING = 0x80000;       // has tag sections for the cycling evaluator
constexpr int32_t WO_TAKEN = 0x1000000;       // taken by a character script native

// ---- Whole-word values ----

constexpr int32_t WO_WORD_PICKABLE_ITEM = WO_PICKABLE | WO_KIND_LOOSE;   // 0x201
constexpr int32_t WO_WORD_BUBBLE = WO_BUBBLE | WO_KIND_CHAIN;            // 0x10002
constexpr int32_t WO_WORD_PHYSICAL = WO_DYNAMIC_CHAIN | WO_KIND_CHAIN;   // 0x20002
// A TAG marker between the marker pass and its removal, and a world object
// that the level loop has removed: both store this whole word.
constexpr int32_t WO_TAG_MARKER = 666;
constexpr int32_t WO_REMOVED = 666;

inline int32_t mesh_kind_code(int32_t kind) { return kind & MESH_KIND_CODE_MASK; }
