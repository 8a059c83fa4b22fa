// The game's own protocol inside the session's data messages: every payload
// starts with an int32 message id and carries one fixed record or, for the
// update and move batches, several. Records are plain structs here and are
// written and read field by field in little-endian order at fixed offsets;
// the wire never sees a struct's memory.
//
// Received payloads are outside input. The readers check everything a record
// can be checked for on its own (lengths, the index ranges of the tables the
// fields name, finite floats, a terminated path, carried counts) and refuse
// the whole message with a reason otherwise; the receiver then checks what
// depends on the live world (the live count, the level's zones).
#pragma once
#include <cstddef>
#include <cstdint>

enum NetgameMessageId : int32_t {
    CS_ID_NULL = 0,
    CS_ID_PLAYER_REGISTRATION = 1,
    CS_ID_BOT_REGISTRATION = 2,
    CS_ID_PLAYER_UPDATE = 3,
    CS_ID_BOT_UPDATE = 4,
    CS_ID_OBJECT_UPDATE = 5,
    CS_ID_NEW_PLAYER = 6,
    CS_ID_ENDRECV_REGISTRATION = 7,
    CS_ID_OBJECT_UPDATE_MOVE = 8,
    CS_ID_UPDATE_OK = 9,
    CS_ID_PUSHMOVE = 10,
    CS_ID_UPDATE_FIREBALLS = 11,
    CS_ID_UPDATE_THUNDERS = 12,
    CS_ID_INSTANT_PUSH_MOVE = 13,
    CS_ID_ADD_WOA_FROM_BOT = 14,
    // This engine's own: the host tells every player that a player left.
    CS_ID_PLAYER_LEFT = 15,
};

// Tables that received indices name: the live characters and the level's
// world objects.
constexpr int NETGAME_CHARACTER_LIMIT = 256;
constexpr int NETGAME_OBJECT_LIMIT = 2048;
constexpr int NETGAME_CARRIED_KINDS = 16;
constexpr int NETGAME_PATH_SIZE = 128;

// Wire sizes of the records.
constexpr size_t NETGAME_REGISTRATION_SIZE = 200;
constexpr size_t NETGAME_UPDATE_SIZE = 87;
constexpr size_t NETGAME_OBJECT_EVENT_SIZE = 38;
constexpr size_t NETGAME_ID_ONLY_SIZE = 4;
constexpr size_t NETGAME_OBJECT_MOVE_SIZE = 65;
constexpr size_t NETGAME_PUSHMOVE_SIZE = 21;
constexpr size_t NETGAME_PROJECTILE_SIZE = 32;
constexpr size_t NETGAME_INSTANT_PUSH_SIZE = 36;
constexpr size_t NETGAME_DROP_SIZE = 36;
constexpr size_t NETGAME_DEPARTURE_SIZE = 12;
// The host's end of a join: the id, the entries of the history that the
// joiner is sent, and the index its hero is to take.
constexpr size_t NETGAME_END_OF_JOIN_SIZE = 12;
// This engine's ask for the game (id 6): the id, then 1, which says that the
// joiner registers its hero at the index the host's end of the join keeps
// for it. A joiner that sends the id alone registers at the next index past
// every registration it is sent.
constexpr size_t NETGAME_ASK_FOR_GAME_SIZE = 8;

// The largest payload a session message carries.
constexpr size_t NETGAME_MAX_PAYLOAD = 480;
// Six bot updates (522 bytes) would not fit one message: a batch holds five.
constexpr int NETGAME_BOT_BATCH_LIMIT = 5;
constexpr int NETGAME_MOVE_BATCH_LIMIT = 7;
// 4 + 4 n <= 480.
constexpr int NETGAME_NEAR_LIST_LIMIT = 119;
static_assert(NETGAME_BOT_BATCH_LIMIT * NETGAME_UPDATE_SIZE <= NETGAME_MAX_PAYLOAD, "bot batch fits a message");
static_assert((NETGAME_BOT_BATCH_LIMIT + 1) * NETGAME_UPDATE_SIZE > NETGAME_MAX_PAYLOAD, "bot batch as large as fits");
static_assert(NETGAME_MOVE_BATCH_LIMIT * NETGAME_OBJECT_MOVE_SIZE <= NETGAME_MAX_PAYLOAD, "move batch fits a message");
static_assert(4 + 4 * NETGAME_NEAR_LIST_LIMIT <= NETGAME_MAX_PAYLOAD, "near list fits a message");
static_assert(4 + 4 * (NETGAME_NEAR_LIST_LIMIT + 1) > NETGAME_MAX_PAYLOAD, "near list as long as fits");

// Ids 1 and 2.
struct RegistrationRecord {
    int32_t id = CS_ID_PLAYER_REGISTRATION;
    int16_t character = 0;
    int16_t sender = 0;   // written by the receiver of id 1
    char path[NETGAME_PATH_SIZE] = {};
    int32_t carried[NETGAME_CARRIED_KINDS] = {};
};

// Ids 3 and 4: the state of one character.
struct UpdateRecord {
    int32_t id = CS_ID_PLAYER_UPDATE;
    int16_t character = -1;
    uint8_t state = 0;
    int16_t enemy = -1;
    float angle = 0.0f;
    float position[3] = {};
    int32_t frame_a = 0;
    int32_t frame_b = 0;
    float anim_phase = 0.0f;
    float velocity[3] = {};
    float life = 0.0f;
    int16_t anim_frame = 0;
    int16_t room = 0;
    int16_t lights[3] = {};
    uint8_t weapon = 0;
    uint8_t blend = 0;   // the character's morph mode
    int8_t speed_sign = 0;
    uint8_t mode = 0;
    int16_t fireball_charges = 0;
    int16_t thunder_charges = 0;
    uint8_t carried[NETGAME_CARRIED_KINDS] = {};
};

// Id 5: something a character (or nobody, -1) did to a world object.
enum : int16_t { NETGAME_EVENT_BREAK = 0, NETGAME_EVENT_PICK_UP = 3 };
struct ObjectEventRecord {
    int32_t id = CS_ID_OBJECT_UPDATE;
    int16_t kind = NETGAME_EVENT_BREAK;
    float angle = 0.0f;
    float position[3] = {};
    float move[3] = {};
    int16_t character = -1;
    int16_t object = 0;
};

// Id 8: one world object's body.
struct ObjectMoveRecord {
    int32_t id = CS_ID_OBJECT_UPDATE_MOVE;
    int16_t object = 0;
    int16_t zone = -1;
    float position[3] = {};
    float velocity[3] = {};
    float angular_velocity[3] = {};
    float orientation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    uint8_t at_rest = 0;
    int16_t kind_flags = 0;
    int16_t sender = 0;   // written by the receiver
};

// Id 10: a client asks the server to run an object's tag actions.
struct PushMoveRecord {
    int32_t id = CS_ID_PUSHMOVE;
    float vector[3] = {};
    int16_t object = 0;
    uint8_t pending = 1;
    int16_t character = 0;
};

// Ids 11 (fireball: start and direction) and 12 (thunderbolt: start and end).
struct ProjectileRecord {
    int32_t id = CS_ID_UPDATE_FIREBALLS;
    int32_t caster = 0;
    float start[3] = {};
    float end[3] = {};
};

// Id 13: a push given to a world object.
struct InstantPushRecord {
    int32_t id = CS_ID_INSTANT_PUSH_MOVE;
    int32_t object = 0;
    float first[3] = {};
    float second[3] = {};
};

// Id 14: a character drops everything it carries. The record's last 24
// bytes are zero from a sender that says no more; this engine's machines
// say in them what is dropped, where, and into whose share, so that every
// machine spawns the same items whatever it knows of the character then:
// the 16 counts, the place (each axis in 65,536 steps across the level's
// box), the player whose share the items count in (-1: a player who left),
// and a last byte of 1 that says the rest is filled.
struct DropRecord {
    int32_t id = CS_ID_ADD_WOA_FROM_BOT;
    int32_t character = 0;
    bool described = false;
    uint8_t carried[NETGAME_CARRIED_KINDS] = {};
    uint16_t place[3] = {};
    int8_t player = -1;
};

// Id 15: a player left; the character it played (-1 none) leaves the game
// and the players numbered above it move down one number.
struct DepartureRecord {
    int32_t id = CS_ID_PLAYER_LEFT;
    int32_t player = 0;
    int32_t character = -1;
};

// Writers: each writes exactly its record's wire size into out and returns it.
size_t netgame_write_registration(const RegistrationRecord &r, uint8_t *out);
size_t netgame_write_update(const UpdateRecord &r, uint8_t *out);
size_t netgame_write_object_event(const ObjectEventRecord &r, uint8_t *out);
size_t netgame_write_object_move(const ObjectMoveRecord &r, uint8_t *out);
size_t netgame_write_pushmove(const PushMoveRecord &r, uint8_t *out);
size_t netgame_write_projectile(const ProjectileRecord &r, uint8_t *out);
size_t netgame_write_instant_push(const InstantPushRecord &r, uint8_t *out);
size_t netgame_write_drop(const DropRecord &r, uint8_t *out);
size_t netgame_write_departure(const DepartureRecord &r, uint8_t *out);
size_t netgame_write_end_of_join(int32_t history_entries, int32_t hero_index, uint8_t *out);
size_t netgame_write_ask_for_game(uint8_t *out);
size_t netgame_write_id(int32_t id, uint8_t *out);
// The id and the near list (count clamped to 0..NETGAME_NEAR_LIST_LIMIT).
size_t netgame_write_update_ok(const int32_t *near, int count, uint8_t *out);

// One received payload, read and checked. Only the fields of `id` are filled.
struct NetgameMessage {
    int32_t id = CS_ID_NULL;
    RegistrationRecord registration;
    UpdateRecord updates[NETGAME_BOT_BATCH_LIMIT];
    int update_count = 0;
    ObjectEventRecord object_event;
    ObjectMoveRecord moves[NETGAME_MOVE_BATCH_LIMIT];
    int move_count = 0;
    int32_t near[NETGAME_NEAR_LIST_LIMIT] = {};
    int near_count = 0;
    PushMoveRecord pushmove;
    ProjectileRecord projectile;
    InstantPushRecord instant_push;
    DropRecord drop;
    DepartureRecord departure;
    // Id 7 from a host that says them (-1 otherwise).
    int32_t history_entries = -1;
    int32_t hero_index = -1;
    // Id 6 from a joiner that registers where the host keeps its index.
    bool registers_where_kept = false;
};

// Reads a payload. False with *why set (a static text) when it is refused:
// too short, too long for its batch, or a record out of range. Ids outside
// 0..15 and id 0 read as themselves with nothing else; the receiver ignores
// them. Bytes after the last whole record of a batch are ignored.
bool netgame_read_message(const uint8_t *payload, size_t length, NetgameMessage *out, const char **why);
