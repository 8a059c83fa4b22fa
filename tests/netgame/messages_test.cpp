// The game messages on the wire: every record's size and field offsets, the
// round trip through writer and reader, and the refusal of hostile payloads.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "netgame/netgame_messages.h"

namespace {

// Checks the wire format from both ends. Sample records with known values go through their
// writers, and the bytes are decoded here by le32, le16 and lef rather than by the reader under
// test. The reader then takes the same bytes, and what it found must write them out again
// unchanged. A table of WireCase rows drives this, while two shorter tests cover batches and the
// four-byte CS_ID_UPDATE_OK. The last table builds payloads with one fault each and checks that
// the reader refuses them without touching the message it was given.
int32_t le32(const uint8_t *p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }
// The two bytes are joined as an int of 0 to 65535, and the narrowing to int16_t restores the
// sign: FF FF gives 65535, then -1.
int16_t le16(const uint8_t *p) { return (int16_t)(p[0] | p[1] << 8); }
float lef(const uint8_t *p)
{
    // Going through le32 fixes the byte order and lets p sit at odd offsets such as 9 or 21;
    // memcpy then moves the bits into the float without an aliasing or alignment problem.
    int32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// One row of the round-trip table. The write function returns the number of bytes it wrote, which
// must equal size. The offset checks are needed beside the round trip, because a writer and reader
// that both had two fields swapped would still agree with each other.
struct WireCase {
    const char *name;
    size_t size;
    std::function<size_t(uint8_t *)> write;
    // Checks a few fields at their fixed offsets.
    std::function<void(const uint8_t *)> check_offsets;
    // Writes what was read back, for the round trip.
    std::function<size_t(const NetgameMessage &, uint8_t *)> rewrite;
};

// A registration with a different value in each carried slot, 0, 7, 14 up to 105, so that a slot
// read from the wrong place shows. The rows of bad registrations start from this record too and
// then spoil some of its bytes.
RegistrationRecord sample_registration()
{
    RegistrationRecord r;
    r.id = CS_ID_BOT_REGISTRATION;
    r.character = 17;
    r.sender = 3;
    std::strcpy(r.path, "data/characters/knight.txt");
    for (int i = 0; i < 16; i++)
        r.carried[i] = i * 7;
    return r;
}

// The id is a parameter because the same 87-byte record travels under id 3 as a single update and
// under id 4 in batches. Many values sit at an edge or differ in sign, so that a field with the
// wrong width or signedness fails.
UpdateRecord sample_update(int32_t id, int16_t character)
{
    UpdateRecord u;
    u.id = id;
    u.character = character;
    u.state = 2;
    u.enemy = -1;
    u.angle = 91.5f;
    u.position[0] = 1.0f, u.position[1] = -2.5f, u.position[2] = 300.25f;
    u.frame_a = 12, u.frame_b = 13;
    u.anim_phase = 0.75f;
    u.velocity[0] = 0.5f;
    u.life = 42.0f;
    u.anim_frame = 7;
    // The highest room used as valid here; 2048 is among the refused payloads.
    u.room = 2047;
    u.lights[0] = 1, u.lights[1] = -1, u.lights[2] = 300;
    u.weapon = 1;
    u.blend = 3;
    u.speed_sign = -1;
    // Above 127, so the byte has to survive as unsigned; speed_sign just before it is -1 and has
    // to survive as signed.
    u.mode = 200;
    u.fireball_charges = 5;
    u.thunder_charges = -3;
    // Runs from 250 down to 235, all above 127 and all different, which shows both a sign
    // extension and a shifted slot.
    for (int i = 0; i < 16; i++)
        u.carried[i] = (uint8_t)(250 - i);
    return u;
}

// The object number is stored unchecked, so the refusal rows can pass 2048 or -1 through the same
// helper as the valid moves.
ObjectMoveRecord sample_move(int16_t object)
{
    ObjectMoveRecord m;
    m.object = object;
    m.zone = 9;
    m.position[2] = -7.5f;
    m.velocity[1] = 3.0f;
    m.angular_velocity[0] = 0.25f;
    m.orientation[0] = 0.5f, m.orientation[3] = -0.5f;
    m.at_rest = 1;
    m.kind_flags = -2;   // high flag bits lost: widened with their sign
    m.sender = 4;
    return m;
}

// Builds the table for the round-trip test. Each row keeps the expected numbers as literals, ids
// included, so that a changed constant or a moved field fails here even if writer and reader
// change together.
std::vector<WireCase> wire_cases()
{
    std::vector<WireCase> cases;
    cases.push_back({"registration", 200, [](uint8_t *o) { return netgame_write_registration(sample_registration(), o); },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 2);
                         EXPECT_EQ(le16(b + 4), 17);
                         EXPECT_EQ(le16(b + 6), 3);
                         EXPECT_STREQ((const char *)b + 8, "data/characters/knight.txt");
                         // The path field takes 128 bytes from offset 8, so the carried numbers
                         // start at 136. Slot 15 is at 136 + 60 = 196 and holds 15 * 7 = 105, and
                         // its four bytes end the record at 200.
                         EXPECT_EQ(le32(b + 136 + 4 * 15), 105);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_registration(m.registration, o); }});
    // Character 255 is the last one accepted; 256 is refused further down.
    cases.push_back({"player update", 87, [](uint8_t *o) { return netgame_write_update(sample_update(3, 255), o); },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le16(b + 4), 255);
                         EXPECT_EQ(b[6], 2);
                         // The fields are packed without padding: the one-byte state at 6 pushes
                         // the enemy to the odd offset 7 and the angle to 9. A plain copy of an
                         // aligned struct would not match.
                         EXPECT_EQ(le16(b + 7), -1);
                         EXPECT_FLOAT_EQ(lef(b + 9), 91.5f);
                         EXPECT_FLOAT_EQ(lef(b + 21), 300.25f);
                         EXPECT_EQ(le32(b + 29), 13);
                         EXPECT_FLOAT_EQ(lef(b + 49), 42.0f);
                         EXPECT_EQ(le16(b + 55), 2047);
                         EXPECT_EQ(le16(b + 61), 300);
                         EXPECT_EQ(b[64], 3);
                         EXPECT_EQ((int8_t)b[65], -1);
                         EXPECT_EQ(b[66], 200);
                         EXPECT_EQ(le16(b + 69), -3);
                         // The sixteen carried bytes start at 71, right after the charge counts,
                         // so slot 15 is at 86, the last byte of the 87, and holds 250 - 15 = 235.
                         EXPECT_EQ(b[86], 235);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_update(m.updates[0], o); }});
    cases.push_back({"object event", 38,
                     [](uint8_t *o) {
                         ObjectEventRecord e;
                         e.kind = NETGAME_EVENT_PICK_UP;
                         e.angle = -45.0f;
                         e.position[1] = 8.0f;
                         e.move[2] = 0.125f;
                         e.character = 4;
                         e.object = 2047;
                         return netgame_write_object_event(e, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 5);
                         EXPECT_EQ(le16(b + 4), 3);
                         EXPECT_FLOAT_EQ(lef(b + 6), -45.0f);
                         EXPECT_FLOAT_EQ(lef(b + 14), 8.0f);
                         EXPECT_FLOAT_EQ(lef(b + 30), 0.125f);
                         EXPECT_EQ(le16(b + 34), 4);
                         EXPECT_EQ(le16(b + 36), 2047);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_object_event(m.object_event, o); }});
    cases.push_back({"object move", 65, [](uint8_t *o) { return netgame_write_object_move(sample_move(100), o); },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 8);
                         EXPECT_EQ(le16(b + 4), 100);
                         EXPECT_EQ(le16(b + 6), 9);
                         EXPECT_FLOAT_EQ(lef(b + 16), -7.5f);
                         EXPECT_FLOAT_EQ(lef(b + 24), 3.0f);
                         EXPECT_FLOAT_EQ(lef(b + 32), 0.25f);
                         EXPECT_FLOAT_EQ(lef(b + 44), 0.5f);
                         // Four floats from 44 put orientation[3] at 44 + 12 = 56; the at-rest
                         // byte follows at 60, which leaves the flags and the sender at odd
                         // offsets.
                         EXPECT_FLOAT_EQ(lef(b + 56), -0.5f);
                         EXPECT_EQ(b[60], 1);
                         EXPECT_EQ(le16(b + 61), -2);
                         EXPECT_EQ(le16(b + 63), 4);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_object_move(m.moves[0], o); }});
    cases.push_back({"push-move", 21,
                     [](uint8_t *o) {
                         PushMoveRecord p;
                         p.vector[0] = 1.5f;
                         p.object = 12;
                         p.character = 200;
                         return netgame_write_pushmove(p, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 10);
                         EXPECT_FLOAT_EQ(lef(b + 4), 1.5f);
                         EXPECT_EQ(le16(b + 16), 12);
                         // The row sets nothing for this byte, so the 1 is what the record or its
                         // writer supplies by itself.
                         EXPECT_EQ(b[18], 1);
                         EXPECT_EQ(le16(b + 19), 200);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_pushmove(m.pushmove, o); }});
    cases.push_back({"thunderbolt", 32,
                     [](uint8_t *o) {
                         ProjectileRecord p;
                         p.id = CS_ID_UPDATE_THUNDERS;
                         p.caster = 6;
                         p.start[2] = 2.0f;
                         p.end[0] = -9.0f;
                         return netgame_write_projectile(p, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 12);
                         EXPECT_EQ(le32(b + 4), 6);
                         EXPECT_FLOAT_EQ(lef(b + 16), 2.0f);
                         EXPECT_FLOAT_EQ(lef(b + 20), -9.0f);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_projectile(m.projectile, o); }});
    cases.push_back({"instant push", 36,
                     [](uint8_t *o) {
                         InstantPushRecord p;
                         p.object = 2000;
                         p.first[1] = 4.0f;
                         p.second[2] = -1.0f;
                         return netgame_write_instant_push(p, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 13);
                         EXPECT_EQ(le32(b + 4), 2000);
                         // A zero word lies between the object and the first vector, which
                         // therefore starts at 12 and has its second component at 16.
                         EXPECT_EQ(le32(b + 8), 0);
                         EXPECT_FLOAT_EQ(lef(b + 16), 4.0f);
                         EXPECT_FLOAT_EQ(lef(b + 32), -1.0f);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_instant_push(m.instant_push, o); }});
    cases.push_back({"drop", 36,
                     [](uint8_t *o) {
                         DropRecord d;
                         d.character = 77;
                         return netgame_write_drop(d, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 14);
                         EXPECT_EQ(le32(b + 4), 0);
                         EXPECT_EQ(le32(b + 8), 77);
                         // With only the character set, the other 24 bytes must really be written
                         // as zeros; the test fills the buffer with 0xCC beforehand, so a skipped
                         // byte would show.
                         for (int i = 12; i < 36; i++)
                             EXPECT_EQ(b[i], 0) << i;
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_drop(m.drop, o); }});
    cases.push_back({"new player", 4, [](uint8_t *o) { return netgame_write_id(CS_ID_NEW_PLAYER, o); },
                     [](const uint8_t *b) { EXPECT_EQ(le32(b), 6); },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_id(m.id, o); }});
    cases.push_back({"end of registration", 4, [](uint8_t *o) { return netgame_write_id(CS_ID_ENDRECV_REGISTRATION, o); },
                     [](const uint8_t *b) { EXPECT_EQ(le32(b), 7); },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_id(m.id, o); }});
    // Four bytes of id and three numbers of four make 16, which leaves no room for a count. The
    // reader has to work it out from the payload length: (16 - 4) / 4 = 3.
    cases.push_back({"update ok with near list", 16,
                     [](uint8_t *o) {
                         int32_t near[3] = {0, 5, 255};
                         return netgame_write_update_ok(near, 3, o);
                     },
                     [](const uint8_t *b) {
                         EXPECT_EQ(le32(b), 9);
                         EXPECT_EQ(le32(b + 8), 5);
                         EXPECT_EQ(le32(b + 12), 255);
                     },
                     [](const NetgameMessage &m, uint8_t *o) { return netgame_write_update_ok(m.near, m.near_count, o); }});
    return cases;
}

TEST(NetgameMessages, EveryRecordHasItsSizeOffsetsAndRoundTrips)
{
    for (const WireCase &c : wire_cases()) {
        SCOPED_TRACE(c.name);
        uint8_t wire[600];
        // The fill marks bytes that the writer has not touched. The byte just after the record
        // must still be 0xCC, and a gap left inside a checked field no longer reads as a lucky
        // zero.
        std::memset(wire, 0xCC, sizeof wire);
        ASSERT_EQ(c.write(wire), c.size);
        EXPECT_EQ(wire[c.size], 0xCC) << "writer wrote past its record";
        c.check_offsets(wire);

        NetgameMessage m;
        const char *why = nullptr;
        // The exact record length is passed, so a reader that wants even one byte more fails here.
        ASSERT_TRUE(netgame_read_message(wire, c.size, &m, &why)) << why;
        EXPECT_EQ(m.id, le32(wire));
        uint8_t again[600];
        ASSERT_EQ(c.rewrite(m, again), c.size);
        // Compares all the bytes, which also covers the fields that check_offsets leaves out.
        EXPECT_EQ(0, std::memcmp(wire, again, c.size));
    }
}

TEST(NetgameMessages, BatchesTakeEveryWholeRecordAndIgnoreTheRest)
{
    uint8_t wire[480] = {};
    netgame_write_update(sample_update(4, 1), wire);
    // Each record in a batch carries its own id, so the second starts a full 87 bytes after the
    // first.
    netgame_write_update(sample_update(4, 2), wire + 87);
    struct {
        size_t length;
        int records;
    } rows[] = {{174, 2}, {100, 1}, {86, 0}};
    // 174 bytes hold two records of 87. 100 hold one, with 13 bytes ignored. 86 hold none, and the
    // batch is still accepted with a count of 0, whereas a single update under id 3 with 86 bytes
    // is refused.
    for (auto row : rows) {
        NetgameMessage m;
        ASSERT_TRUE(netgame_read_message(wire, row.length, &m, nullptr)) << row.length;
        EXPECT_EQ(m.update_count, row.records) << row.length;
    }
    NetgameMessage m;
    ASSERT_TRUE(netgame_read_message(wire, 174, &m, nullptr));
    EXPECT_EQ(m.updates[1].character, 2);

    uint8_t moves[480] = {};
    for (int i = 0; i < 7; i++)
        netgame_write_object_move(sample_move((int16_t)(i * 300)), moves + 65 * i);
    // 480 / 65 gives 7 whole moves in 455 bytes; the remaining 25 bytes must not become an eighth.
    // The last object is 6 * 300 = 1800, still below the limit of 2048.
    ASSERT_TRUE(netgame_read_message(moves, 480, &m, nullptr));
    EXPECT_EQ(m.move_count, 7);
    EXPECT_EQ(m.moves[6].object, 1800);
    EXPECT_EQ(m.moves[6].kind_flags, -2);
}

TEST(NetgameMessages, PlainUpdateOkEmptiesTheNearList)
{
    uint8_t wire[4];
    netgame_write_id(CS_ID_UPDATE_OK, wire);
    NetgameMessage m;
    // Set to a wrong value first, so that the 0 can only come from the reader and not from a fresh
    // message.
    m.near_count = 9;
    ASSERT_TRUE(netgame_read_message(wire, 4, &m, nullptr));
    EXPECT_EQ(m.near_count, 0);
}

// A hostile payload is refused with a reason and leaves the message as it was.
TEST(NetgameMessages, HostilePayloadsAreRefusedWithNothingWritten)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Hostile {
        const char *name;
        std::function<size_t(uint8_t *)> build;
    };
    // Makes a builder that changes one field of a valid update before writing it. The writer
    // passes bad values on, so the refusal has to come from the reader. The change is captured by
    // copy because the builder runs after this call has returned.
    auto update_with = [](std::function<void(UpdateRecord &)> change) {
        return [change](uint8_t *o) {
            UpdateRecord u = sample_update(3, 1);
            change(u);
            return netgame_write_update(u, o);
        };
    };
    // Spoils the bytes after writing instead of the record before it, which allows states such as
    // a path with no terminating zero: filling all 128 bytes from offset 8 leaves none inside the
    // field. The offsets count from the start of the record, so 136 + 8 is carried slot 2, where
    // 2C 01 reads as 300.
    auto registration_with = [](std::function<void(uint8_t *)> change) {
        return [change](uint8_t *o) {
            size_t n = netgame_write_registration(sample_registration(), o);
            change(o);
            return n;
        };
    };
    std::vector<Hostile> rows = {
        {"character -1", update_with([](UpdateRecord &u) { u.character = -1; })},
        {"character 256", update_with([](UpdateRecord &u) { u.character = 256; })},
        {"character 32767", update_with([](UpdateRecord &u) { u.character = 32767; })},
        {"enemy 256", update_with([](UpdateRecord &u) { u.enemy = 256; })},
        {"room 2048", update_with([](UpdateRecord &u) { u.room = 2048; })},
        {"NaN position", update_with([nan](UpdateRecord &u) { u.position[1] = nan; })},
        {"infinite life", update_with([inf](UpdateRecord &u) { u.life = -inf; })},
        {"short update", [](uint8_t *o) { return netgame_write_update(sample_update(3, 1), o) - 1; }},
        {"unterminated path", registration_with([](uint8_t *o) { std::memset(o + 8, 'a', 128); })},
        {"carried 300", registration_with([](uint8_t *o) { o[136 + 8] = 0x2c, o[136 + 9] = 1; })},
        {"carried negative", registration_with([](uint8_t *o) { std::memset(o + 136 + 60, 0xff, 4); })},
        {"registration index 256", registration_with([](uint8_t *o) { o[4] = 0, o[5] = 1; })},
        {"object 2048 in a move", [](uint8_t *o) { return netgame_write_object_move(sample_move(2048), o); }},
        {"object -1 in a move", [](uint8_t *o) { return netgame_write_object_move(sample_move(-1), o); }},
        {"zone -2 in a move",
         [](uint8_t *o) {
             ObjectMoveRecord m = sample_move(1);
             m.zone = -2;
             return netgame_write_object_move(m, o);
         }},
        {"NaN orientation in a batch's second move",
         [nan](uint8_t *o) {
             ObjectMoveRecord m = sample_move(1);
             netgame_write_object_move(m, o);
             m.orientation[2] = nan;
             // The first move is valid and the fault is in the second, 65 bytes on. Since moves[0]
             // must stay unchanged, the reader cannot store records one by one as it checks them.
             return netgame_write_object_move(m, o + 65) + 65;
         }},
        {"event character 256",
         [](uint8_t *o) {
             ObjectEventRecord e;
             e.character = 256;
             return netgame_write_object_event(e, o);
         }},
        {"event object 2048",
         [](uint8_t *o) {
             ObjectEventRecord e;
             e.object = 2048;
             return netgame_write_object_event(e, o);
         }},
        {"push-move character -1",
         [](uint8_t *o) {
             PushMoveRecord p;
             p.character = -1;
             return netgame_write_pushmove(p, o);
         }},
        {"fireball caster 2048",
         [](uint8_t *o) {
             ProjectileRecord p;
             p.caster = 2048;
             return netgame_write_projectile(p, o);
         }},
        {"fireball NaN direction",
         [nan](uint8_t *o) {
             ProjectileRecord p;
             p.end[0] = nan;
             return netgame_write_projectile(p, o);
         }},
        {"instant push object 2048",
         [](uint8_t *o) {
             InstantPushRecord p;
             p.object = 2048;
             return netgame_write_instant_push(p, o);
         }},
        {"drop character 32767",
         [](uint8_t *o) {
             DropRecord d;
             d.character = 32767;
             return netgame_write_drop(d, o);
         }},
        {"near list names 300",
         [](uint8_t *o) {
             int32_t near[2] = {1, 300};
             return netgame_write_update_ok(near, 2, o);
         }},
        {"two-byte payload", [](uint8_t *o) { return netgame_write_id(CS_ID_PUSHMOVE, o) - 2; }},
    };
    for (const Hostile &row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t wire[600] = {};
        size_t length = row.build(wire);
        NetgameMessage m;
        // The message is filled with recognisable values, so that a reader which stores something
        // before it finds the fault is caught by the comparisons below.
        m.id = -77;
        m.update_count = 3;
        m.move_count = 2;
        m.moves[0].object = 55;
        m.updates[0].character = 66;
        m.near_count = 4;
        const char *why = nullptr;
        EXPECT_FALSE(netgame_read_message(wire, length, &m, &why));
        // Must stop the row here, since strlen on the next line needs a real string. The pointer
        // started as null, so a value means that the reader set a reason.
        ASSERT_NE(why, nullptr);
        EXPECT_GT(std::strlen(why), 0u);
        EXPECT_EQ(m.id, -77);
        EXPECT_EQ(m.update_count, 3);
        EXPECT_EQ(m.move_count, 2);
        EXPECT_EQ(m.moves[0].object, 55);
        EXPECT_EQ(m.updates[0].character, 66);
        EXPECT_EQ(m.near_count, 4);
    }
}

} // namespace
