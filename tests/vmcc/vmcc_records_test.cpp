// The device managers' records from byte tables: the 384-byte box requests, the box's 300-byte
// replies, the IPC payloads of the top process, and the framer that cuts the box's stream into replies.
#include "vmcc_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The text goes in without a terminator, and nothing checks the room: at + text.size() must stay
// within b. Tests that need the zero put it in the string itself or rely on a zero-filled buffer.
void put(Bytes& b, size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }
// Writes the highest byte first, so 0x01020304 lands as 01 02 03 04; b must reach at least at + 4
// bytes.
void put_be(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

Bytes encode(const VmccBoxRecord& r)
{
    // The buffer starts as 0xEE rather than zero, so a byte the encoder leaves unwritten shows up
    // as a difference instead of passing for a cleared field.
    Bytes b(KY_VMCC_BOX_RECORD_SIZE, 0xEE);
    vmcc_encode_box_record(r, b.data());
    return b;
}

} // namespace

TEST(VmccBoxRecord, EveryRequestHasItsExactBytesAndZerosElsewhere)
{
    std::array<uint8_t, 256> text {};
    std::memset(text.data(), 'x', text.size()); // a text that fills its field, no terminator

    struct Case {
        const char* what;
        VmccBoxRecord record;
        std::map<size_t, std::string> texts; // offset -> text
        std::map<size_t, uint32_t> words;    // offset -> big-endian word
    };
    const Case cases[] = {
        { "get u32", vmcc_box_get("Ss_UT", VMCC_VALUE_U32), { { 84, "Ss_UT" } }, { { 0, 1 }, { 124, 1 } } },
        { "get text", vmcc_box_get("SP_P4_Ne", VMCC_VALUE_TEXT), { { 84, "SP_P4_Ne" } }, { { 0, 1 }, { 124, 3 } } },
        { "set s32",
          vmcc_box_set_word("Ss_TZ", VMCC_VALUE_S32, uint32_t(-5)),
          { { 84, "Ss_TZ" } },
          { { 0, 0 }, { 124, 2 }, { 128, 0xFFFFFFFBu } } },
        { "set text",
          vmcc_box_set_text("Sp_CN", text),
          { { 84, "Sp_CN" }, { 128, std::string(256, 'x') } },
          { { 0, 0 }, { 124, 3 } } },
        { "login", vmcc_box_login("rozov", "s3cret"), { { 4, "rozov" }, { 44, "s3cret" } }, { { 0, 2 } } },
        { "logout", vmcc_box_logout(), {}, { { 0, 3 } } },
        { "change password",
          vmcc_box_change_password("rozov", "old", "newer"),
          { { 4, "rozov" }, { 44, "old" }, { 128, "newer" } },
          { { 0, 4 } } },
        // A name longer than a request can carry is cut to 30 characters.
        { "long name",
          vmcc_box_get(std::string(45, 'n'), VMCC_VALUE_U32),
          { { 84, std::string(30, 'n') } },
          { { 0, 1 }, { 124, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole record is compared, not just the listed fields: a stray byte at an offset the
        // case does not name fails too.
        Bytes expected(KY_VMCC_BOX_RECORD_SIZE, 0);
        for (const auto& [at, t] : c.texts)
            put(expected, at, t);
        for (const auto& [at, w] : c.words)
            put_be(expected, at, w);
        EXPECT_EQ(encode(c.record), expected);
    }
}

TEST(VmccBoxRecord, ASetTextStopsAtItsTerminator)
{
    std::array<uint8_t, 256> text {};
    // memcpy with a length of 7 carries the inner zero and the "zzz" behind it; a string copy
    // would stop at the zero and leave nothing to cut off.
    std::memcpy(text.data(), "abc\0zzz", 7);
    Bytes b = encode(vmcc_box_set_text("Ss_TS", text));
    // The explicit length of 4 keeps the zero in the comparison. The text starts at 128, so its
    // zero is at 131 and the first 'z' would be at 132.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 128), 4), std::string("abc\0", 4));
    EXPECT_EQ(b[132], 0); // nothing after the text's end reaches the box
}

TEST(VmccReply, EachReplyIsRecognisedByItsTextNameAndType)
{
    // Lays out a reply as name from 0, type at 40 and value from 44, both numbers big-endian. A
    // text value shares the place of the word, which is why the "text value" case expects
    // 0x41424300, the bytes of "ABC" and a zero.
    auto reply = [](const std::string& name, uint32_t type, uint32_t word) {
        Bytes b(KY_VMCC_BOX_REPLY_SIZE, 0);
        put(b, 0, name);
        put_be(b, 40, type);
        put_be(b, 44, word);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        VmccReplyKind kind;
        uint32_t word;
        bool holds;
    };
    // A "set ok" reply has no name, type or value fields: its text simply runs from byte 0, so it
    // is built without the reply helper.
    Bytes set_ok(KY_VMCC_BOX_REPLY_SIZE, 0);
    put(set_ok, 0, "set ok saved");
    const Case cases[] = {
        { "first byte zero", Bytes(KY_VMCC_BOX_REPLY_SIZE, 0), VmccReplyKind::Empty, 0, false },
        { "set ok", set_ok, VmccReplyKind::SetOk, 0, false },
        { "ky_set accepted", reply("ky_set", 1, 0), VmccReplyKind::KySet, 0, false },
        { "ky_set refused, any type", reply("ky_set_x", 0, 2), VmccReplyKind::KySet, 2, false },
        { "auth ok", reply("AUTH", 1, 1), VmccReplyKind::Auth, 1, false },
        { "AUTH as s32 is a value", reply("AUTH", 2, 1), VmccReplyKind::Value, 1, false },
        { "change password", reply("changepassword", 1, 1), VmccReplyKind::ChangePassword, 1, false },
        { "u32 value", reply("Ss_UT", 1, 0x01020304), VmccReplyKind::Value, 0x01020304, false },
        { "text value", reply("Ss_FV", 3, 0x41424300), VmccReplyKind::Value, 0x41424300, false },
        { "heart-beat", reply("heartbeat", 0, 0), VmccReplyKind::NoValue, 0, false },
        { "pointer", reply("Ss_X", 4, 0), VmccReplyKind::OtherType, 0, false },
        { "unknown type", reply("Ss_X", 9, 0), VmccReplyKind::OtherType, 0, false },
        { "report period holds the link", reply("Ar_Pd", 1, 30), VmccReplyKind::Value, 30, true },
    };
    // The cases pin which field decides. "ky_set_x" with type 0 still counts as KySet, so neither
    // the full name nor the type matters there, while "AUTH" needs type 1 and becomes an ordinary
    // value with type 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VmccReply r = vmcc_decode_reply(c.bytes.data());
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.word, c.word);
        EXPECT_EQ(r.holds, c.holds);
    }
    EXPECT_EQ(vmcc_decode_reply(set_ok.data()).text, "set ok saved");

    // A name that fills its 40 bytes is read up to the field's end, never into the type.
    Bytes full = reply(std::string(40, 'N'), 3, 0);
    // Overwrites the zero word at 44, so the value bytes can be checked apart from the name that
    // fills the field before them.
    put(full, 44, "text");
    VmccReply r = vmcc_decode_reply(full.data());
    EXPECT_EQ(r.name, std::string(40, 'N'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.value.data()), 4), "text");
}

TEST(VmccIpcRecords, PayloadsHaveTheirLayoutAndRefuseOtherLengths)
{
    ky_api__vmcc_login_t login {};
    std::strcpy(login.user_name, "rozov");
    std::strcpy(login.password, "pw");
    std::strcpy(login.new_password, "pw2");
    Bytes b(KY_VMCC_LOGIN_SIZE, 0xEE);
    vmcc_encode_login(login, b.data());
    Bytes expected(KY_VMCC_LOGIN_SIZE, 0);
    put(expected, 0, "rozov");
    put(expected, 40, "pw");
    put(expected, 80, "pw2");
    EXPECT_EQ(b, expected);
    ky_api__vmcc_login_t back {};
    ASSERT_TRUE(vmcc_decode_login(b.data(), KY_VMCC_LOGIN_SIZE, &back));
    EXPECT_STREQ(back.new_password, "pw2");
    // One byte short is refused outright; the decoder does not fill in the fields that would still
    // fit.
    EXPECT_FALSE(vmcc_decode_login(b.data(), KY_VMCC_LOGIN_SIZE - 1, &back));

    vmcc_req_set_x32 set {};
    std::strcpy(set.name, "Ss_TZ");
    // Four different bytes make the order visible: a swapped or big-endian encoding could not
    // match the expected 44 33 22 11.
    set.value = 0x11223344;
    Bytes s(KY_VMCC_SET_X32_SIZE, 0xEE);
    vmcc_encode_set_x32(set, s.data());
    Bytes se(KY_VMCC_SET_X32_SIZE, 0);
    put(se, 0, "Ss_TZ");
    se[32] = 0x44, se[33] = 0x33, se[34] = 0x22, se[35] = 0x11; // little-endian after the reserved byte
    EXPECT_EQ(s, se);
    // The value occupies bytes 32 to 35, so a length of 31 ends before it begins.
    EXPECT_FALSE(vmcc_decode_set_x32(s.data(), 31, &set));

    // A 31-byte name without its terminator is cut, never read past its field.
    Bytes g(KY_VMCC_GET_SIZE, 'g');
    vmcc_req_get_xxx get {};
    ASSERT_TRUE(vmcc_decode_get(g.data(), KY_VMCC_GET_SIZE, &get));
    // The field has 31 bytes, and one of them must hold the terminator in the decoded name, which
    // leaves 30 characters.
    EXPECT_EQ(std::string(get.name), std::string(30, 'g'));

    // The text of a text set keeps all 256 bytes.
    Bytes p(KY_VMCC_SET_PTR_SIZE, 't');
    vmcc_req_set_ptr ptr {};
    ASSERT_TRUE(vmcc_decode_set_ptr(p.data(), KY_VMCC_SET_PTR_SIZE, &ptr));
    EXPECT_EQ(ptr.text[255], 't');
    // A longer payload is refused as well, so the length has to match and is not just a minimum.
    EXPECT_FALSE(vmcc_decode_set_ptr(p.data(), KY_VMCC_SET_PTR_SIZE + 1, &ptr));
}

TEST(VmccReplyFramer, RepliesComeWholeWhateverTheReadSizesAndSetOkTextsAreShort)
{
    // Everything after the name's zero is the fill byte, type and value included. Each record has
    // its own fill, so bytes taken from a neighbour can be told apart.
    auto record = [](const std::string& name, uint8_t fill) {
        Bytes b(KY_VMCC_BOX_REPLY_SIZE, fill);
        put(b, 0, name + std::string(1, '\0'));
        return b;
    };
    // Callers pass strings built with an explicit length, because the zeros inside them would
    // otherwise end the literal early.
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    // Zeros before replies, short and padded "set ok" texts among records, one ending the stream.
    const std::vector<Bytes> parts = {
        Bytes(3, 0),
        record("Ss_TZ", 'a'),
        text(std::string("set ok\0", 7)),
        record("Ss_BS", 'b'),
        text(std::string("\0\0set ok\0", 9)),
        [&] {
            // This text is padded to a full 300 bytes. It ends after 12 characters and a zero, and
            // the remaining 287 zeros must not produce a reply of their own.
            Bytes b(KY_VMCC_BOX_REPLY_SIZE, 0);
            put(b, 0, "set ok saved");
            return b;
        }(),
        record("ky_set", 'c'),
        text(std::string("set ok done\0", 12)),
    };
    Bytes stream;
    for (const Bytes& p : parts)
        stream.insert(stream.end(), p.begin(), p.end());
    const std::vector<std::string> expected
        = { "Ss_TZ", "set ok", "Ss_BS", "set ok", "set ok saved", "ky_set", "set ok done" };
    const std::map<std::string, uint8_t> fills = { { "Ss_TZ", 'a' }, { "Ss_BS", 'b' }, { "ky_set", 'c' } };

    // Reads of 1, 2 and 5 bytes split the words "set ok" themselves, 7 is the length of the short
    // text with its zero, 299 to 301 drift across the record boundaries, and the last size
    // delivers everything at once.
    for (size_t cut :
         { size_t(1), size_t(2), size_t(5), size_t(7), size_t(299), size_t(300), size_t(301), stream.size() }) {
        SCOPED_TRACE("reads of " + std::to_string(cut) + " bytes");
        VmccReplyFramer framer;
        std::vector<std::string> names;
        VmccReplyFramer::Reply r;
        for (size_t at = 0; at < stream.size(); at += cut) {
            framer.push(stream.data() + at, std::min(cut, stream.size() - at));
            // One push can complete several replies, so the framer is drained before the next
            // read; with the whole stream in one push, this loop yields all seven.
            while (framer.pop(&r)) {
                VmccReply reply = vmcc_decode_reply(r.data());
                names.push_back(reply.kind == VmccReplyKind::SetOk ? reply.text : reply.name);
                // A record keeps its own bytes, never a neighbour's.
                if (reply.kind != VmccReplyKind::SetOk) {
                    // The last of the 300 bytes is the one that goes wrong first if a record is
                    // cut too late or too early.
                    EXPECT_EQ(r.back(), fills.at(reply.name));
                }
            }
        }
        EXPECT_EQ(names, expected);
        // Nothing may stay behind, since the stream ends on a text whose zero has arrived.
        EXPECT_EQ(framer.partial(), 0u);
    }

    // A text still short of its zero waits; one with no zero within a record's size is a record.
    VmccReplyFramer framer;
    VmccReplyFramer::Reply r;
    // Three bytes can still become either a "set ok" text or a record whose name starts with
    // "set", so the framer cannot decide yet.
    framer.push(reinterpret_cast<const uint8_t*>("set"), 3);
    EXPECT_FALSE(framer.pop(&r));
    framer.push(reinterpret_cast<const uint8_t*>(" ok and on"), 10);
    EXPECT_FALSE(framer.pop(&r));
    EXPECT_EQ(framer.partial(), 13u);
    Bytes rest(KY_VMCC_BOX_REPLY_SIZE, 'x');
    // 13 waiting bytes plus 300 make 313: the first 300 come out as one record and 13 remain.
    framer.push(rest.data(), rest.size());
    ASSERT_TRUE(framer.pop(&r));
    // The record has no zero at all, so the decoded text stops at its end: 13 characters and 287
    // of the 'x' bytes.
    EXPECT_EQ(vmcc_decode_reply(r.data()).text, "set ok and on" + std::string(KY_VMCC_BOX_REPLY_SIZE - 13, 'x'));
    EXPECT_EQ(framer.partial(), 13u);
}
