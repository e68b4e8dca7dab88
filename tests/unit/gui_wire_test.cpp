// The GUI pipe vocabulary shared by the engine and the GUI: frames, codes, records, request and
// reply payloads.
#include "gui_codes.h"
#include "gui_frame.h"
#include "gui_payloads.h"
#include "wire_bytes.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace guiwire;

namespace {

// Checks the byte layout of the GUI pipe's messages by encoding values, looking at fixed offsets
// and decoding them again. A frame is a tag, a code, a 16-bit little-endian payload length, the
// payload and a closing zero; the records, requests and replies tested further down are payloads
// without that frame. Several malformed cases alter one place in a correctly encoded message, so
// that the decoder meets a single fault.
std::vector<uint8_t> frame_of(uint8_t tag, uint8_t code, size_t length)
{
    std::vector<uint8_t> payload(length, 0x41), out;
    EXPECT_TRUE(encode_frame(tag, code, payload.data(), payload.size(), &out));
    return out;
}

// The device used by the request tests. Encoded it takes 58 bytes, 40 for the address and 18 for
// the MAC text, so the fields after it start at offset 58.
DeviceKey key() { return { "192.168.1.5", "00:90:E8:00:00:02" }; }

} // namespace

TEST(GuiFrame, EncodesHeadPayloadAndTrailingZero)
{
    std::vector<uint8_t> out;
    ASSERT_TRUE(encode_frame(21, 21, nullptr, 0, &out));
    // 21 is 0x15. An empty payload still gets its closing zero, which makes 5 bytes the shortest
    // frame.
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x15, 0x15, 0x00, 0x00, 0x00 }));

    out = frame_of(7, 8, GUI_PAYLOAD_MAX);
    EXPECT_EQ(out.size(), GUI_FRAME_MAX);
    EXPECT_EQ(out.back(), 0);
    // The largest frame is 4 bytes of head, 4091 of payload and the closing zero, 4096 in all.
    EXPECT_EQ(wire::get_le16(out.data() + 2), 4091);

    std::vector<uint8_t> big(GUI_PAYLOAD_MAX + 1, 1);
    EXPECT_FALSE(encode_frame(1, 1, big.data(), big.size(), &out));
    // A refused payload also empties the output, which still held the large frame from above, so a
    // caller cannot send old bytes by mistake.
    EXPECT_TRUE(out.empty());
}

TEST(GuiFrame, DecodeRefusesMalformedMessages)
{
    std::vector<uint8_t> good = frame_of(9, 3, 10);
    ASSERT_EQ(good.size(), GUI_FRAME_HEAD + 10 + 1);
    std::vector<uint8_t> no_zero = good;
    no_zero[GUI_FRAME_HEAD + 10] = 1; // the trailing zero
    std::vector<uint8_t> longer_field = good;
    // The field now says 11 while 10 payload bytes are there; the next copy says 9, so both
    // directions are covered.
    wire::put_le16(longer_field.data() + 2, 11);
    std::vector<uint8_t> shorter_field = good;
    wire::put_le16(shorter_field.data() + 2, 9);
    std::vector<uint8_t> too_long(GUI_FRAME_MAX + 1, 0);
    // The field says 4092, which agrees with the 4097 bytes (4 + 4092 + 1), and the last byte is
    // zero. The size limit is thus the one rule this message breaks.
    wire::put_le16(too_long.data() + 2, uint16_t(GUI_FRAME_MAX - 4));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FrameError want;
    } cases[] = {
        { "good", good, FrameError::None },
        { "empty", {}, FrameError::Short },
        { "head only", { 1, 2, 0, 0 }, FrameError::Short },
        { "length too big", longer_field, FrameError::LengthMismatch },
        { "length too small", shorter_field, FrameError::LengthMismatch },
        { "no trailing zero", no_zero, FrameError::NoTrailingZero },
        { "over 4096", too_long, FrameError::TooLong },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameView v;
        EXPECT_EQ(decode_frame(c.bytes.data(), c.bytes.size(), &v), c.want);
        if (c.want == FrameError::None) {
            EXPECT_EQ(v.tag, 9);
            EXPECT_EQ(v.code, 3);
            EXPECT_EQ(v.length, 10u);
        }
    }
}

TEST(GuiFrame, NoticesAreOneByteFramesOfTagAndCodeZeroThatNoReplyLooksLike)
{
    // Tag 0, code 0, length 1 in two bytes, the kind, then the closing zero: 6 bytes.
    EXPECT_EQ(encode_notice(PipeNotice::Served), (std::vector<uint8_t> { 0, 0, 1, 0, 1, 0 }));
    EXPECT_EQ(encode_notice(PipeNotice::Busy), (std::vector<uint8_t> { 0, 0, 1, 0, 2, 0 }));
    EXPECT_EQ(encode_notice(PipeNotice::Busy).size(), GUI_NOTICE_SIZE);

    // Kinds 1 to 3 are known, so the rows with 0 and 4 test both edges. The other refused rows
    // break the tag, the code, the length or the ending of a notice.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool notice;
    } cases[] = {
        { "served", { 0, 0, 1, 0, 1, 0 }, true },
        { "busy", { 0, 0, 1, 0, 2, 0 }, true },
        { "none served (the wait socket's)", { 0, 0, 1, 0, 3, 0 }, true },
        { "unknown kind", { 0, 0, 1, 0, 4, 0 }, false },
        { "kind 0", { 0, 0, 1, 0, 0, 0 }, false },
        { "a reply of status 1", { 1, 2, 1, 0, 1, 0 }, false },
        { "tag 0 with a reply code", { 0, 1, 1, 0, 1, 0 }, false },
        { "reply to request 255", { 255, 0, 1, 0, 1, 0 }, false },
        { "two payload bytes", { 0, 0, 2, 0, 1, 0, 0 }, false },
        { "no payload", { 0, 0, 0, 0, 0 }, false },
        { "cut short", { 0, 0, 1, 0, 1 }, false },
        { "no trailing zero", { 0, 0, 1, 0, 1, 1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeNotice notice = PipeNotice::Busy;
        EXPECT_EQ(decode_notice(c.bytes.data(), c.bytes.size(), &notice), c.notice);
        if (c.notice) {
            // The kind is the single payload byte, right after the 4-byte head.
            EXPECT_EQ(uint8_t(notice), c.bytes[4]);
        }
    }
}

TEST(GuiCodes, ServedCodesHaveNamesAndRepliesWrap)
{
    // Up to 163 the requests are the odd codes; from 164 to 170 they are the even ones. A loop
    // over one parity would miss the second group.
    for (int code = 1; code <= 163; code += 2)
        EXPECT_NE(req_name(code), nullptr) << code;
    for (int code : { 164, 166, 168, 170 })
        EXPECT_NE(req_name(code), nullptr) << code;
    for (int code : { 0, 2, 162, 165, 167, 169, 171, 255 })
        EXPECT_EQ(req_name(code), nullptr) << code;
    // A reply has the code of its request plus one, kept in a byte, so 255 comes round to 0.
    EXPECT_EQ(reply_code(GUI_REQ_2_DNS_ASSIGN), 165);
    EXPECT_EQ(reply_code(GUI_REQ_DNS6_2_QUERY), 171);
    EXPECT_EQ(reply_code(255), 0);
}

TEST(GuiRecords, DiscoveryRecordLayout)
{
    DiscoveryRecord r;
    r.more = MORE_RECORD;
    r.mac = "00:90:E8:00:00:02";
    r.ipv4 = "10.0.0.7";
    r.ipv6 = "fe80::290:e8ff:fe00:2";
    r.prefix = 64;
    r.model = "NV540-4";
    r.server_name = std::string(30, 'S'); // longer than its field
    r.login_state = 1;
    r.reserved188 = 4;
    r.port_count = 4;
    r.capability = 0x1111;
    uint8_t out[DISCOVERY_RECORD_SIZE];
    encode_discovery_record(r, out);

    EXPECT_EQ(wire::get_le32(out), 1u);
    EXPECT_EQ(wire::get_text(out + 4, 18), r.mac);
    EXPECT_EQ(wire::get_text(out + 22, 16), "10.0.0.7");
    EXPECT_EQ(wire::get_text(out + 70, 40), r.ipv6);
    EXPECT_EQ(out[110], 64);
    EXPECT_EQ(wire::get_text(out + 151, 16), "NV540-4");
    // The field is 16 bytes wide from offset 167, so 15 of the 30 letters fit and offset 182 holds
    // the zero.
    EXPECT_EQ(out[167 + 15], 0) << "a full-width text still ends in a zero";
    EXPECT_EQ(out[183], 0);
    EXPECT_EQ(wire::get_le32(out + 184), 1u);
    EXPECT_EQ(out[188], 4);
    EXPECT_EQ(out[189], 4);
    // The capability starts at 192, not right after the port count at 189; with its 4 bytes the
    // record ends at 196.
    EXPECT_EQ(wire::get_le32(out + 192), 0x1111u);

    DiscoveryRecord back;
    ASSERT_TRUE(decode_discovery_record(out, sizeof out, &back));
    // The cut made by the encoder is lasting: the name comes back with 15 letters, and a text that
    // was not set comes back empty.
    EXPECT_EQ(back.server_name, std::string(15, 'S'));
    EXPECT_EQ(back.gateway6, "");
    // One byte less than a whole record is refused, even though the texts in it are complete.
    EXPECT_FALSE(decode_discovery_record(out, sizeof out - 1, &back));
}

TEST(GuiRequests, DecodersCheckLengthsAndTexts)
{
    // The key must be whole and both texts terminated inside their fields.
    std::vector<uint8_t> k = encode_key_u32(key(), 5);
    DeviceKey got;
    uint32_t v = 0;
    ASSERT_TRUE(decode_key_u32(k.data(), k.size(), &got, &v));
    EXPECT_EQ(got.address, "192.168.1.5");
    EXPECT_EQ(got.mac, "00:90:E8:00:00:02");
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(decode_key_u32(k.data(), k.size() - 1, &got, &v));
    std::vector<uint8_t> unterminated = k;
    // Fills the whole 40-byte address field, so no zero is left in it; the MAC behind it is still
    // good, and the key is refused all the same.
    std::fill(unterminated.begin(), unterminated.begin() + 40, 'A');
    EXPECT_FALSE(decode_device_key(unterminated.data(), unterminated.size(), &got));

    // The GUI's login payload is 90 bytes: its 16-byte password field ends at the payload end.
    std::vector<uint8_t> login(90, 0);
    encode_device_key(key(), login.data());
    std::memcpy(login.data() + 58, "admin", 5);
    // The password starts at 74 and has 16 bytes up to the end at 90: 15 characters, with the zero
    // at offset 89 left from the fill.
    std::memcpy(login.data() + 74, "0123456789abcde", 15);
    LoginRequest lr;
    ASSERT_TRUE(decode_login(login.data(), login.size(), &lr));
    EXPECT_EQ(lr.user, "admin");
    EXPECT_EQ(lr.password, "0123456789abcde");
    // The encoder's own form has a 40-byte password field, so 39 characters and a zero fit. The
    // decoder has to take both this length and the 90 bytes above.
    std::vector<uint8_t> full = encode_login({ key(), "", std::string(39, 'p') });
    ASSERT_TRUE(decode_login(full.data(), full.size(), &lr));
    EXPECT_EQ(lr.password.size(), 39u);
    full[74 + 39] = 'p'; // 40 characters fill the field: no terminator
    EXPECT_FALSE(decode_login(full.data(), full.size(), &lr));

    // A text set may be shorter than its field; its end is the payload's end.
    std::vector<uint8_t> firmware = encode_firmware_update(key(), "/tmp/a b.bin");
    // The path adds just its 12 characters to the 58-byte key; no closing zero is sent, and the
    // blank in it is an ordinary character.
    EXPECT_EQ(firmware.size(), 58u + 12u);
    std::string path;
    ASSERT_TRUE(decode_key_text(firmware.data(), firmware.size(), FIRMWARE_PATH_MAX + 1, &got, &path));
    EXPECT_EQ(path, "/tmp/a b.bin");

    std::vector<uint8_t> com = encode_com_create({ 5, 1, "fe80::1", 2 });
    ASSERT_EQ(com.size(), COM_CREATE_SIZE);
    ComCreateRequest cr;
    ASSERT_TRUE(decode_com_create(com.data(), com.size(), &cr));
    EXPECT_EQ(cr.com, 5);
    EXPECT_EQ(cr.address_kind, 1u);
    EXPECT_EQ(cr.address, "fe80::1");
    EXPECT_EQ(cr.box_port, 2);
    EXPECT_FALSE(decode_com_create(com.data(), 48, &cr));

    SerialSettingsRequest sr { key(), 2, 9600, { 3, 1, 2, 1, 3 } };
    std::vector<uint8_t> s = encode_serial_settings(sr);
    SerialSettingsRequest sb;
    ASSERT_TRUE(decode_serial_settings(s.data(), s.size(), &sb));
    EXPECT_EQ(sb.port, 2);
    EXPECT_EQ(sb.baud, 9600u);
    // Parity (2) and interface (3) have different values, so a mix-up of these two codes would
    // show.
    EXPECT_EQ(sb.codes.parity, 2u);
    EXPECT_EQ(sb.codes.interface, 3u);
    EXPECT_FALSE(decode_serial_settings(s.data(), s.size() - 1, &sb));
}

TEST(GuiReplies, ShapesAndLengths)
{
    EXPECT_EQ(reply_text(STATUS_OK, "").size(), 1u);
    EXPECT_EQ(reply_text(STATUS_OK, std::string(255, 'x')).size(), 256u);
    // One status byte and at most 255 characters of text: 300 are cut to 255, which gives the same
    // 256 bytes as the line before.
    EXPECT_EQ(reply_text(STATUS_OK, std::string(300, 'x')).size(), 256u);
    // Without a device the reply keeps its full size: the status byte and a whole 196-byte record.
    EXPECT_EQ(reply_search_result(STATUS_OK, {}).size(), 197u);
    std::vector<uint8_t> fw = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);
    EXPECT_EQ(fw, (std::vector<uint8_t> { 1, 0, 0, 0, 0, 140, 30, 0, 0 }));
    std::vector<uint8_t> info = reply_product_info("Serial device server series", "Ver:3.9.1", "");
    ASSERT_EQ(info.size(), 193u);
    std::string series, version, extra;
    ASSERT_TRUE(decode_reply_product_info(info.data(), info.size(), &series, &version, &extra));
    EXPECT_EQ(version, "Ver:3.9.1");
    std::vector<uint8_t> rs = reply_report_server(STATUS_OK, 1, "2001:db8::1");
    ASSERT_EQ(rs.size(), 45u);
    uint8_t st = 0;
    uint32_t kind = 0;
    std::string text;
    ASSERT_TRUE(decode_reply_report_server(rs.data(), rs.size(), &st, &kind, &text));
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(text, "2001:db8::1");

    // The COM map reply carries COM1 to COM256.
    com::ComSet coms, back;
    for (int n : { 1, 9, 256, 257 })
        coms.add(n);
    std::vector<uint8_t> map = reply_com_map(STATUS_OK, coms);
    // The status byte comes first, so the 32 map bytes start at index 1: COM1 is bit 0 of map[1],
    // COM9 bit 0 of map[2] and COM256 the top bit of map[32].
    ASSERT_EQ(map.size(), 33u);
    EXPECT_EQ(map[1], 0x01);
    EXPECT_EQ(map[2], 0x01);
    EXPECT_EQ(map[32], 0x80);
    ASSERT_TRUE(decode_reply_com_map(map.data(), map.size(), &st, &back));
    // COM257 has no bit in the 32 bytes, so it is missing after the round trip.
    EXPECT_EQ(back.numbers(), (std::vector<int> { 1, 9, 256 }));
    EXPECT_FALSE(decode_reply_com_map(map.data(), map.size() - 1, &st, &back));
}
