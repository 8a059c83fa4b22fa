/*
 * Turns the records of the network game into fixed little-endian byte layouts and back. Each
 * writer puts its fields at the offsets of its layout table and returns the length used. Incoming
 * bytes enter through netgame_read_message, which picks a reader by the leading id; that reader
 * goes through the fields in wire order, checks ranges and finite numbers, and hands the record
 * over only when it passed whole. Writers use the offsets but readers depend on the order of their
 * reads, so a layout change must be made in the table, the writer and the reader together.
 */
#include "netgame/netgame_messages.h"

#include <cmath>
#include <cstring>

#include "base/byte_reader.h"

namespace {

// Field offsets of the wire records; each record's last field ends at its size.
namespace reg {
// The character and sender take two bytes each and the carried counts four each, so 136 + 4 * 16
// gives the 200 bytes of a registration.
constexpr size_t id = 0, character = 4, sender = 6, path = 8, carried = 136;
static_assert(carried + 4 * NETGAME_CARRIED_KINDS == NETGAME_REGISTRATION_SIZE, "registration layout");
static_assert(path + NETGAME_PATH_SIZE == carried, "registration path");
}
namespace upd {
// Fields are packed without padding, so many lie at odd offsets (angle at 9, position at 13). That
// is why they are written byte by byte and not by copying a struct.
constexpr size_t id = 0, character = 4, state = 6, enemy = 7, angle = 9, position = 13, frame_a = 25, frame_b = 29,
                 anim_phase = 33, velocity = 37, life = 49, anim_frame = 53, room = 55, lights = 57, weapon = 63,
                 blend = 64, speed_sign = 65, mode = 66, fireballs = 67, thunders = 69, carried = 71;
static_assert(carried + NETGAME_CARRIED_KINDS == NETGAME_UPDATE_SIZE, "update layout");
static_assert(lights + 6 == weapon && velocity + 12 == life, "update layout");
}
namespace evt {
constexpr size_t id = 0, kind = 4, angle = 6, position = 10, move = 22, character = 34, object = 36;
static_assert(object + 2 == NETGAME_OBJECT_EVENT_SIZE, "object event layout");
}
namespace mov {
// A move ends at 63 + 2 = 65 bytes. Batches place records of this size back to back, so a wrong
// size would shift every record after the first.
constexpr size_t id = 0, object = 4, zone = 6, position = 8, velocity = 20, angular = 32, orientation = 44,
                 at_rest = 60, kind_flags = 61, sender = 63;
static_assert(sender + 2 == NETGAME_OBJECT_MOVE_SIZE, "object move layout");
static_assert(orientation + 16 == at_rest, "object move layout");
}
namespace psh {
constexpr size_t id = 0, vector = 4, object = 16, pending = 18, character = 19;
static_assert(character + 2 == NETGAME_PUSHMOVE_SIZE, "push-move layout");
}
namespace prj {
constexpr size_t id = 0, caster = 4, start = 8, end = 20;
static_assert(end + 12 == NETGAME_PROJECTILE_SIZE, "projectile layout");
}
namespace ins {
constexpr size_t id = 0, object = 4, zero = 8, first = 12, second = 24;
static_assert(second + 12 == NETGAME_INSTANT_PUSH_SIZE, "instant push layout");
}
namespace drp {
// The 24 bytes from carried on are 16 counts, three two-byte places, the player and the described
// byte. Both forms of a drop have this full length; the last byte tells them apart.
constexpr size_t id = 0, zero = 4, character = 8, carried = 12, place = 28, player = 34, described = 35;
static_assert(id + 4 == zero && zero + 4 == character && carried + 24 == NETGAME_DROP_SIZE, "drop layout");
static_assert(carried + NETGAME_CARRIED_KINDS == place && place + 6 == player && described + 1 == NETGAME_DROP_SIZE,
              "drop description layout");
}
namespace dep {
constexpr size_t id = 0, player = 4, character = 8;
static_assert(character + 4 == NETGAME_DEPARTURE_SIZE, "departure layout");
}
namespace eoj {
constexpr size_t id = 0, history = 4, hero = 8;
static_assert(hero + 4 == NETGAME_END_OF_JOIN_SIZE, "end of join layout");
}

void put_u8(uint8_t *out, size_t at, uint8_t v) { out[at] = v; }
// The low byte goes first whatever the machine's own order is: 258 becomes 02 01. Going through
// the unsigned type keeps the bit pattern of negative values, so -2 becomes FE FF.
void put_i16(uint8_t *out, size_t at, int16_t v)
{
    uint16_t u = static_cast<uint16_t>(v);
    out[at] = static_cast<uint8_t>(u);
    out[at + 1] = static_cast<uint8_t>(u >> 8);
}
// Four bytes, lowest first: 6666 (hex 1A0A) becomes 0A 1A 00 00.
void put_i32(uint8_t *out, size_t at, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
// Sends the float's bit pattern, not a rounded number, so 1.0 travels as 00 00 80 3F. The copy
// through memcpy avoids reading a float through an integer pointer, which C++ leaves undefined.
void put_f32(uint8_t *out, size_t at, float v)
{
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    put_i32(out, at, bits);
}
void put_vec(uint8_t *out, size_t at, const float *v, int n)
{
    for (int i = 0; i < n; i++)
        put_f32(out, at + 4 * i, v[i]);
}

void read_vec(ByteReader *r, float *v, int n)
{
    for (int i = 0; i < n; i++)
        v[i] = byte_reader_f32(r);
}

// Refuses NaN and both infinities. Range tests cannot stand in for this: comparisons such as
// less-than with NaN are false, and one such value would spread through whatever is calculated
// from it.
bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Takes 32 bits so that the wire's two-byte and four-byte indices are both tested without
// narrowing. -1 fails here; readers that accept it as "no character" test for it first.
bool character_ok(int32_t c) { return c >= 0 && c < NETGAME_CHARACTER_LIMIT; }
bool object_ok(int32_t o) { return o >= 0 && o < NETGAME_OBJECT_LIMIT; }

// Like the other record readers, fills a local record and copies it to out only at the end, so a
// refused message leaves the caller's record as it was.
bool read_registration(ByteReader *r, RegistrationRecord *out, const char **why)
{
    RegistrationRecord rec;
    rec.id = byte_reader_i32(r);
    rec.character = byte_reader_i16(r);
    rec.sender = byte_reader_i16(r);
    byte_reader_read(r, rec.path, NETGAME_PATH_SIZE);
    for (int32_t &c : rec.carried)
        c = byte_reader_i32(r);
    // The reader's failure flag is tested once after all reads and before any value is judged, so
    // a short message is reported as short and not as a bad index. The comma expression stores the
    // reason and then returns false.
    if (r->failed)
        return *why = "registration shorter than 200 bytes", false;
    if (!character_ok(rec.character))
        return *why = "registration names a character outside 0..255", false;
    // A zero must lie within the 128 bytes, or later string functions would run past the array.
    // The longest path accepted is therefore 127 characters.
    if (!std::memchr(rec.path, 0, NETGAME_PATH_SIZE))
        return *why = "registration path not terminated within 128 bytes", false;
    // Counts are four bytes wide here but a single byte in updates and drops, so this range keeps
    // a registration within what those records can express.
    for (int32_t c : rec.carried)
        if (c < 0 || c > 255)
            return *why = "registration carries a count outside 0..255", false;
    *out = rec;
    return true;
}

// The reads follow the offsets of the upd table one for one; swapping two of them would misread
// every field between them without any failure being flagged.
bool read_update(ByteReader *r, UpdateRecord *out, const char **why)
{
    UpdateRecord rec;
    rec.id = byte_reader_i32(r);
    rec.character = byte_reader_i16(r);
    rec.state = byte_reader_u8(r);
    rec.enemy = byte_reader_i16(r);
    rec.angle = byte_reader_f32(r);
    read_vec(r, rec.position, 3);
    rec.frame_a = byte_reader_i32(r);
    rec.frame_b = byte_reader_i32(r);
    rec.anim_phase = byte_reader_f32(r);
    read_vec(r, rec.velocity, 3);
    rec.life = byte_reader_f32(r);
    rec.anim_frame = byte_reader_i16(r);
    rec.room = byte_reader_i16(r);
    for (int16_t &l : rec.lights)
        l = byte_reader_i16(r);
    rec.weapon = byte_reader_u8(r);
    rec.blend = byte_reader_u8(r);
    // The sign travels as an unsigned byte: 255 on the wire comes back as -1.
    rec.speed_sign = static_cast<int8_t>(byte_reader_u8(r));
    rec.mode = byte_reader_u8(r);
    rec.fireball_charges = byte_reader_i16(r);
    rec.thunder_charges = byte_reader_i16(r);
    byte_reader_read(r, rec.carried, NETGAME_CARRIED_KINDS);
    if (r->failed)
        return *why = "update shorter than 87 bytes", false;
    if (!character_ok(rec.character))
        return *why = "update names a character outside 0..255", false;
    // Only the upper bound is tested, so negative values pass as they came.
    if (rec.enemy >= NETGAME_CHARACTER_LIMIT)
        return *why = "update names an enemy outside the characters", false;
    // Room numbers share the range of world objects, with -1 accepted as well: -1 to 2047.
    if (rec.room < -1 || rec.room >= NETGAME_OBJECT_LIMIT)
        return *why = "update names a room outside the world objects", false;
    if (!std::isfinite(rec.angle) || !finite_all(rec.position, 3) || !std::isfinite(rec.anim_phase) ||
        !finite_all(rec.velocity, 3) || !std::isfinite(rec.life))
        return *why = "update holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

// The kind is handed on as received; only the indices and the numbers are checked here.
bool read_object_event(ByteReader *r, ObjectEventRecord *out, const char **why)
{
    ObjectEventRecord rec;
    rec.id = byte_reader_i32(r);
    rec.kind = byte_reader_i16(r);
    rec.angle = byte_reader_f32(r);
    read_vec(r, rec.position, 3);
    read_vec(r, rec.move, 3);
    rec.character = byte_reader_i16(r);
    rec.object = byte_reader_i16(r);
    if (r->failed)
        return *why = "object event shorter than 38 bytes", false;
    // Unlike an update, an event may come with character -1. Its object, however, must be a real
    // index.
    if (rec.character != -1 && !character_ok(rec.character))
        return *why = "object event names a character outside -1..255", false;
    if (!object_ok(rec.object))
        return *why = "object event names an object outside 0..2047", false;
    if (!std::isfinite(rec.angle) || !finite_all(rec.position, 3) || !finite_all(rec.move, 3))
        return *why = "object event holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

// Orientation is required to be finite but not to have unit length, so code that uses it cannot
// take a normalised quaternion from this check. Zone has a lower bound only, and the kind flags
// and sender pass as received.
bool read_object_move(ByteReader *r, ObjectMoveRecord *out, const char **why)
{
    ObjectMoveRecord rec;
    rec.id = byte_reader_i32(r);
    rec.object = byte_reader_i16(r);
    rec.zone = byte_reader_i16(r);
    read_vec(r, rec.position, 3);
    read_vec(r, rec.velocity, 3);
    read_vec(r, rec.angular_velocity, 3);
    read_vec(r, rec.orientation, 4);
    rec.at_rest = byte_reader_u8(r);
    rec.kind_flags = byte_reader_i16(r);
    rec.sender = byte_reader_i16(r);
    if (r->failed)
        return *why = "object move shorter than 65 bytes", false;
    if (!object_ok(rec.object))
        return *why = "object move names an object outside 0..2047", false;
    if (rec.zone < -1)
        return *why = "object move names a zone below -1", false;
    if (!finite_all(rec.position, 3) || !finite_all(rec.velocity, 3) || !finite_all(rec.angular_velocity, 3) ||
        !finite_all(rec.orientation, 4))
        return *why = "object move holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

bool read_pushmove(ByteReader *r, PushMoveRecord *out, const char **why)
{
    PushMoveRecord rec;
    rec.id = byte_reader_i32(r);
    read_vec(r, rec.vector, 3);
    rec.object = byte_reader_i16(r);
    rec.pending = byte_reader_u8(r);
    rec.character = byte_reader_i16(r);
    if (r->failed)
        return *why = "push-move shorter than 21 bytes", false;
    // Both indices share one reason text, so the message alone does not tell which of the two was
    // out of range.
    if (!object_ok(rec.object) || !character_ok(rec.character))
        return *why = "push-move names an object or character out of range", false;
    if (!finite_all(rec.vector, 3))
        return *why = "push-move holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

// The caster takes four bytes here, where most records give a character two. It is tested at full
// width, so 65536 is refused and not cut down to 0.
bool read_projectile(ByteReader *r, ProjectileRecord *out, const char **why)
{
    ProjectileRecord rec;
    rec.id = byte_reader_i32(r);
    rec.caster = byte_reader_i32(r);
    read_vec(r, rec.start, 3);
    read_vec(r, rec.end, 3);
    if (r->failed)
        return *why = "projectile shorter than 32 bytes", false;
    if (!character_ok(rec.caster))
        return *why = "projectile names a caster outside 0..255", false;
    if (!finite_all(rec.start, 3) || !finite_all(rec.end, 3))
        return *why = "projectile holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

bool read_instant_push(ByteReader *r, InstantPushRecord *out, const char **why)
{
    InstantPushRecord rec;
    rec.id = byte_reader_i32(r);
    rec.object = byte_reader_i32(r);
    // These four bytes are written as zero and carry nothing, but they must be stepped over for
    // the first vector to be read from offset 12.
    byte_reader_skip(r, 4);
    read_vec(r, rec.first, 3);
    read_vec(r, rec.second, 3);
    if (r->failed)
        return *why = "instant push shorter than 36 bytes", false;
    if (!object_ok(rec.object))
        return *why = "instant push names an object outside 0..2047", false;
    if (!finite_all(rec.first, 3) || !finite_all(rec.second, 3))
        return *why = "instant push holds a value that is not a finite number", false;
    *out = rec;
    return true;
}

// Accepts two forms of the same length: a plain one that gives only the character, and a described
// one that adds the carried counts, place and player.
bool read_drop(ByteReader *r, DropRecord *out, const char **why)
{
    DropRecord rec;
    rec.id = byte_reader_i32(r);
    byte_reader_skip(r, 4);
    rec.character = byte_reader_i32(r);
    byte_reader_read(r, rec.carried, NETGAME_CARRIED_KINDS);
    // Places use the whole unsigned 16-bit range, while the byte helpers are signed: 40000 passes
    // through as -25536 and the cast restores it.
    for (uint16_t &p : rec.place)
        p = static_cast<uint16_t>(byte_reader_i16(r));
    rec.player = static_cast<int8_t>(byte_reader_u8(r));
    const uint8_t described = byte_reader_u8(r);
    if (r->failed)
        return *why = "drop shorter than 36 bytes", false;
    if (!character_ok(rec.character))
        return *why = "drop names a character outside 0..255", false;
    // Any other value is refused rather than taken as true, so a form with a different meaning for
    // these bytes is not misread as this one.
    if (described > 1)
        return *why = "drop of a form this game does not know", false;
    rec.described = described == 1;
    // The player is judged only in the described form; in the plain form that byte has no meaning
    // and must not cause a refusal.
    if (rec.described && (rec.player < -1 || rec.player >= 8))
        return *why = "drop counts in the share of a player outside -1..7", false;
    // Resets everything except the id and character, so bytes that happened to stand in the unused
    // fields do not reach the caller. The initialiser depends on these two being the record's
    // first members.
    if (!rec.described)
        rec = DropRecord{rec.id, rec.character};
    *out = rec;
    return true;
}

bool read_departure(ByteReader *r, DepartureRecord *out, const char **why)
{
    DepartureRecord rec;
    rec.id = byte_reader_i32(r);
    rec.player = byte_reader_i32(r);
    rec.character = byte_reader_i32(r);
    if (r->failed)
        return *why = "departure shorter than 12 bytes", false;
    // Player 0 is refused along with negative numbers; the character may be -1.
    if (rec.player < 1 || rec.player >= 64)
        return *why = "departure of a player outside 1..63", false;
    if (rec.character != -1 && !character_ok(rec.character))
        return *why = "departure names a character outside -1..255", false;
    *out = rec;
    return true;
}

// Reads count whole records of a batch, each from its own slice.
template <typename Record, typename Reader>
bool read_batch(const uint8_t *payload, size_t length, size_t size, int limit, Record *out, int *count,
                Reader read_one, const char **why)
{
    // Division drops an incomplete tail: 200 bytes of 65-byte moves give 3 records and 5 ignored
    // bytes. A payload shorter than one record gives a count of 0 and still succeeds.
    size_t n = length / size;
    // This must come before the loop, since the local array has a fixed size. A caller's limit may
    // not exceed the larger of the two batch limits that size it.
    if (n > static_cast<size_t>(limit))
        return *why = "batch holds more records than a batch may", false;
    // Records wait here until the whole batch has passed. One bad record refuses all of them, and
    // neither out nor the count changes.
    Record records[NETGAME_MOVE_BATCH_LIMIT > NETGAME_BOT_BATCH_LIMIT ? NETGAME_MOVE_BATCH_LIMIT
                                                                       : NETGAME_BOT_BATCH_LIMIT];
    // A reader limited to one slice cannot run into the next record, and each record starts at its
    // exact multiple of size.
    for (size_t i = 0; i < n; i++) {
        ByteReader r = byte_reader_make(payload + i * size, size);
        if (!read_one(&r, &records[i], why))
            return false;
    }
    for (size_t i = 0; i < n; i++)
        out[i] = records[i];
    *count = static_cast<int>(n);
    return true;
}

} // namespace

// As with all writers here, out must have room for the returned size, and values are not checked:
// a bad one is sent and then refused by the reader.
size_t netgame_write_registration(const RegistrationRecord &r, uint8_t *out)
{
    put_i32(out, reg::id, r.id);
    put_i16(out, reg::character, r.character);
    put_i16(out, reg::sender, r.sender);
    // Copies the full fixed array, not just the text up to its terminator, because the carried
    // counts must start at offset 136.
    std::memcpy(out + reg::path, r.path, NETGAME_PATH_SIZE);
    for (int i = 0; i < NETGAME_CARRIED_KINDS; i++)
        put_i32(out, reg::carried + 4 * i, r.carried[i]);
    return NETGAME_REGISTRATION_SIZE;
}

size_t netgame_write_update(const UpdateRecord &r, uint8_t *out)
{
    put_i32(out, upd::id, r.id);
    put_i16(out, upd::character, r.character);
    put_u8(out, upd::state, r.state);
    put_i16(out, upd::enemy, r.enemy);
    put_f32(out, upd::angle, r.angle);
    put_vec(out, upd::position, r.position, 3);
    put_i32(out, upd::frame_a, r.frame_a);
    put_i32(out, upd::frame_b, r.frame_b);
    put_f32(out, upd::anim_phase, r.anim_phase);
    put_vec(out, upd::velocity, r.velocity, 3);
    put_f32(out, upd::life, r.life);
    put_i16(out, upd::anim_frame, r.anim_frame);
    put_i16(out, upd::room, r.room);
    for (int i = 0; i < 3; i++)
        put_i16(out, upd::lights + 2 * i, r.lights[i]);
    put_u8(out, upd::weapon, r.weapon);
    put_u8(out, upd::blend, r.blend);
    put_u8(out, upd::speed_sign, static_cast<uint8_t>(r.speed_sign));
    put_u8(out, upd::mode, r.mode);
    put_i16(out, upd::fireballs, r.fireball_charges);
    put_i16(out, upd::thunders, r.thunder_charges);
    std::memcpy(out + upd::carried, r.carried, NETGAME_CARRIED_KINDS);
    return NETGAME_UPDATE_SIZE;
}

size_t netgame_write_object_event(const ObjectEventRecord &r, uint8_t *out)
{
    put_i32(out, evt::id, r.id);
    put_i16(out, evt::kind, r.kind);
    put_f32(out, evt::angle, r.angle);
    put_vec(out, evt::position, r.position, 3);
    put_vec(out, evt::move, r.move, 3);
    put_i16(out, evt::character, r.character);
    put_i16(out, evt::object, r.object);
    return NETGAME_OBJECT_EVENT_SIZE;
}

// Writes one record with its own id. To form a batch, further records follow directly, each 65
// bytes after the one before.
size_t netgame_write_object_move(const ObjectMoveRecord &r, uint8_t *out)
{
    put_i32(out, mov::id, r.id);
    put_i16(out, mov::object, r.object);
    put_i16(out, mov::zone, r.zone);
    put_vec(out, mov::position, r.position, 3);
    put_vec(out, mov::velocity, r.velocity, 3);
    put_vec(out, mov::angular, r.angular_velocity, 3);
    put_vec(out, mov::orientation, r.orientation, 4);
    put_u8(out, mov::at_rest, r.at_rest);
    put_i16(out, mov::kind_flags, r.kind_flags);
    put_i16(out, mov::sender, r.sender);
    return NETGAME_OBJECT_MOVE_SIZE;
}

size_t netgame_write_pushmove(const PushMoveRecord &r, uint8_t *out)
{
    put_i32(out, psh::id, r.id);
    put_vec(out, psh::vector, r.vector, 3);
    put_i16(out, psh::object, r.object);
    put_u8(out, psh::pending, r.pending);
    put_i16(out, psh::character, r.character);
    return NETGAME_PUSHMOVE_SIZE;
}

size_t netgame_write_projectile(const ProjectileRecord &r, uint8_t *out)
{
    put_i32(out, prj::id, r.id);
    put_i32(out, prj::caster, r.caster);
    put_vec(out, prj::start, r.start, 3);
    put_vec(out, prj::end, r.end, 3);
    return NETGAME_PROJECTILE_SIZE;
}

size_t netgame_write_instant_push(const InstantPushRecord &r, uint8_t *out)
{
    put_i32(out, ins::id, r.id);
    put_i32(out, ins::object, r.object);
    // Keeps the unused word defined; read_instant_push skips it.
    put_i32(out, ins::zero, 0);
    put_vec(out, ins::first, r.first, 3);
    put_vec(out, ins::second, r.second, 3);
    return NETGAME_INSTANT_PUSH_SIZE;
}

size_t netgame_write_drop(const DropRecord &r, uint8_t *out)
{
    // Clearing first gives the skipped word and, in the plain form, the described byte their
    // zeros. Without it the early return below would send whatever the buffer held, possibly
    // marked as described.
    std::memset(out, 0, NETGAME_DROP_SIZE);
    put_i32(out, drp::id, r.id);
    put_i32(out, drp::character, r.character);
    if (!r.described)
        return NETGAME_DROP_SIZE;
    std::memcpy(out + drp::carried, r.carried, NETGAME_CARRIED_KINDS);
    for (int i = 0; i < 3; i++)
        put_i16(out, drp::place + 2 * i, static_cast<int16_t>(r.place[i]));
    put_u8(out, drp::player, static_cast<uint8_t>(r.player));
    put_u8(out, drp::described, 1);
    return NETGAME_DROP_SIZE;
}

size_t netgame_write_departure(const DepartureRecord &r, uint8_t *out)
{
    put_i32(out, dep::id, r.id);
    put_i32(out, dep::player, r.player);
    put_i32(out, dep::character, r.character);
    return NETGAME_DEPARTURE_SIZE;
}

size_t netgame_write_end_of_join(int32_t history_entries, int32_t hero_index, uint8_t *out)
{
    put_i32(out, eoj::id, CS_ID_ENDRECV_REGISTRATION);
    put_i32(out, eoj::history, history_entries);
    put_i32(out, eoj::hero, hero_index);
    return NETGAME_END_OF_JOIN_SIZE;
}

// The 1 after the id is what netgame_read_message turns into registers_where_kept; a bare id
// leaves that field alone.
size_t netgame_write_ask_for_game(uint8_t *out)
{
    put_i32(out, 0, CS_ID_NEW_PLAYER);
    put_i32(out, 4, 1);
    return NETGAME_ASK_FOR_GAME_SIZE;
}

size_t netgame_write_id(int32_t id, uint8_t *out)
{
    put_i32(out, 0, id);
    return NETGAME_ID_ONLY_SIZE;
}

// The message grows with its list: no entries give 4 bytes, three give 16. The buffer must hold 4
// bytes plus 4 for each entry up to the limit.
size_t netgame_write_update_ok(const int32_t *near, int count, uint8_t *out)
{
    // Must happen before the conversions to size_t below, where a negative count would become a
    // huge length.
    if (count < 0)
        count = 0;
    // Entries past the limit are left out, because the reader refuses a longer list as a whole.
    if (count > NETGAME_NEAR_LIST_LIMIT)
        count = NETGAME_NEAR_LIST_LIMIT;
    put_i32(out, 0, CS_ID_UPDATE_OK);
    for (int i = 0; i < count; i++)
        put_i32(out, 4 + 4 * static_cast<size_t>(i), near[i]);
    return 4 + 4 * static_cast<size_t>(count);
}

// Returns true with out->id set, or false with a reason. Only the fields belonging to that id are
// written, so a caller that reuses a message must not read the others: their counts and records
// may be from an earlier one.
bool netgame_read_message(const uint8_t *payload, size_t length, NetgameMessage *out, const char **why)
{
    static const char *const kNoReason = "";
    const char *reason = kNoReason;
    // Lets a caller pass null when it does not want the reason, while the readers can store
    // through why without testing it.
    if (!why)
        why = &reason;
    ByteReader r = byte_reader_make(payload, length);
    int32_t id = byte_reader_i32(&r);
    if (r.failed)
        return *why = "message shorter than its id", false;
    // The id was read only to choose the case. Each record reader begins with the id itself, so
    // the position goes back to the start.
    r.pos = 0;
    bool ok = true;
    switch (id) {
    // Both registrations share one layout; out->id is what tells the caller which kind arrived.
    case CS_ID_PLAYER_REGISTRATION:
    case CS_ID_BOT_REGISTRATION:
        ok = read_registration(&r, &out->registration, why);
        break;
    case CS_ID_PLAYER_UPDATE:
        ok = read_update(&r, &out->updates[0], why);
        if (ok)
            out->update_count = 1;
        break;
    // Batches are cut from the payload itself, not read through r, because each record needs its
    // own slice.
    case CS_ID_BOT_UPDATE:
        ok = read_batch(payload, length, NETGAME_UPDATE_SIZE, NETGAME_BOT_BATCH_LIMIT, out->updates,
                        &out->update_count, read_update, why);
        break;
    case CS_ID_OBJECT_UPDATE:
        ok = read_object_event(&r, &out->object_event, why);
        break;
    case CS_ID_OBJECT_UPDATE_MOVE:
        ok = read_batch(payload, length, NETGAME_OBJECT_MOVE_SIZE, NETGAME_MOVE_BATCH_LIMIT, out->moves,
                        &out->move_count, read_object_move, why);
        break;
    case CS_ID_UPDATE_OK: {
        // The id was read successfully, so length is at least 4 and the subtraction cannot wrap.
        // 16 bytes give 3 entries; one to three spare bytes are ignored.
        size_t n = (length - 4) / 4;
        if (n > static_cast<size_t>(NETGAME_NEAR_LIST_LIMIT))
            return *why = "near list longer than a message may carry", false;
        // Entries are gathered locally so that a bad index late in the list leaves the caller's
        // near list and count unchanged.
        int32_t near[NETGAME_NEAR_LIST_LIMIT];
        byte_reader_skip(&r, 4);
        for (size_t i = 0; i < n; i++) {
            near[i] = byte_reader_i32(&r);
            if (!character_ok(near[i]))
                return *why = "near list names a character outside 0..255", false;
        }
        std::memcpy(out->near, near, n * sizeof near[0]);
        out->near_count = static_cast<int>(n);
        break;
    }
    case CS_ID_PUSHMOVE:
        ok = read_pushmove(&r, &out->pushmove, why);
        break;
    case CS_ID_UPDATE_FIREBALLS:
    case CS_ID_UPDATE_THUNDERS:
        ok = read_projectile(&r, &out->projectile, why);
        break;
    case CS_ID_INSTANT_PUSH_MOVE:
        ok = read_instant_push(&r, &out->instant_push, why);
        break;
    case CS_ID_ADD_WOA_FROM_BOT:
        ok = read_drop(&r, &out->drop, why);
        break;
    case CS_ID_PLAYER_LEFT:
        ok = read_departure(&r, &out->departure, why);
        break;
    // Below the full 12 bytes the message still succeeds, and history_entries and hero_index keep
    // the values the caller gave them.
    case CS_ID_ENDRECV_REGISTRATION:
        // The id alone from a host that says no more.
        if (length >= NETGAME_END_OF_JOIN_SIZE) {
            byte_reader_skip(&r, 4);
            const int32_t history = byte_reader_i32(&r), hero = byte_reader_i32(&r);
            // A hero index of -1 is accepted, a negative history is not; both are tested before
            // either is stored.
            if (history < 0 || hero < -1 || hero >= NETGAME_CHARACTER_LIMIT)
                return *why = "end of join with a history or hero index out of range", false;
            out->history_entries = history;
            out->hero_index = hero;
        }
        break;
    case CS_ID_NEW_PLAYER:
        // The id alone from a joiner that says no more; what else follows
        // it is read as nothing said.
        if (length >= NETGAME_ASK_FOR_GAME_SIZE) {
            byte_reader_skip(&r, 4);
            // Only exactly 1 counts as yes; any other value stores false.
            out->registers_where_kept = byte_reader_i32(&r) == 1;
        }
        break;
    // An unknown id is not an error here: the call succeeds with only out->id set, and the caller
    // decides what to do with it.
    default:   // the id-only messages, and ids the receiver ignores
        break;
    }
    // Set last, so that after a refusal the id, like the records, is still what the caller had.
    if (ok)
        out->id = id;
    return ok;
}
