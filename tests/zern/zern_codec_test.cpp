// The bridge's pure parts from byte tables: the ring, the control-channel messages and reader,
// the configuration words and line-state mapping, and the request and reply payloads.
#include "archV1_lowerIf.h"
#include "kyZern_ctl.h"
#include "kyZern_payload.h"
#include "kyZern_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Turns the encoder's count into a byte vector. A refused message has to give a count of 0, which
// becomes an empty vector; the range out to out + n is not valid for a negative count.
Bytes encode(const CrossVspMessage& m)
{
    uint8_t out[CROSS_VSP_MAX_WIRE];
    int n = kyZern_ctl_encode(m, out);
    return Bytes(out, out + n);
}

TEST(ZernRing, HoldsAtMost15360AndResetsWhenEmptied)
{
    auto r = std::make_unique<archV1_dataBuf>();
    archV1_dataBuf__reset(r.get());
    uint8_t* p;
    EXPECT_EQ(archV1_dataBuf__get_unloaded_segment(r.get(), &p), ARCHV1_RING_CAP);
    // data_in only moves the counters. A real caller first writes its bytes through the pointer
    // from get_unloaded_segment; here the contents do not matter.
    archV1_dataBuf__data_in(r.get(), ARCHV1_RING_CAP);
    EXPECT_EQ(archV1_dataBuf__get_unloaded_segment(r.get(), &p), 0);
    // The two calls measure different room: the segment stops at the cap of 15360 and is 0 now,
    // while this count goes to the physical size, 16384 - 15360 = 1024.
    EXPECT_EQ(archV1_dataBuf__get_unloaded_cnt(r.get()), 1024);
    archV1_dataBuf__data_out(r.get(), ARCHV1_RING_CAP);
    EXPECT_EQ(r->in, 0);
    EXPECT_EQ(r->out, 0);
}

TEST(ZernRing, SegmentsStopAtTheBufferEndAndBytesCrossItInOrder)
{
    auto r = std::make_unique<archV1_dataBuf>();
    archV1_dataBuf__reset(r.get());
    archV1_dataBuf__data_in(r.get(), 10000);
    archV1_dataBuf__data_out(r.get(), 9000); // fill 1000, write position 10000
    uint8_t* p;
    // Two limits apply and the smaller one wins: 15360 - 1000 = 14360 bytes are left under the
    // cap, but only 16384 - 10000 = 6384 before the buffer ends.
    EXPECT_EQ(archV1_dataBuf__get_unloaded_segment(r.get(), &p), ARCHV1_RING_SIZE - 10000);
    archV1_dataBuf__data_out(r.get(), 1000); // empty: counters back to 0
    EXPECT_EQ(r->in, 0);
    archV1_dataBuf__data_in(r.get(), 15000);
    // Two bytes stay behind on purpose. Taking out all 15000 would empty the ring and send the
    // counters back to 0, and the write position could not reach the end of the buffer.
    archV1_dataBuf__data_out(r.get(), 14998);
    archV1_dataBuf__data_in(r.get(), 1382);
    archV1_dataBuf__data_out(r.get(), 1380); // 4 bytes held at 16378, write position 16382
    EXPECT_EQ(archV1_dataBuf__get_unloaded_segment(r.get(), &p), 2);

    // A message put across the end comes back whole, even a word split 2 + 2 over the end.
    Bytes msg = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // Bytes 1 and 2 fill positions 16382 and 16383, and 3 to 10 continue at positions 0 to 7.
    ASSERT_TRUE(archV1_dataBuf__put(r.get(), msg.data(), int(msg.size())));
    EXPECT_EQ(archV1_dataBuf__get_loaded_segment(r.get(), &p), 6); // up to the buffer end
    iovec v[2];
    int pieces = 0;
    ASSERT_EQ(archV1_dataBuf__get_loaded_iov(r.get(), v, &pieces), 14); // and on from the start
    ASSERT_EQ(pieces, 2);
    EXPECT_EQ(v[0].iov_len + v[1].iov_len, 14u);
    // The second piece starts at the buffer's beginning, so it holds the message from its third
    // byte on; the first holds the 4 older bytes and the first 2 of the message.
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(v[1].iov_base), static_cast<uint8_t*>(v[1].iov_base) + v[1].iov_len),
              Bytes(msg.begin() + 2, msg.end()));
    // Writing would go on at position 8 and reading stands at 16378, so 16370 bytes are free in
    // one stretch. The cap allows only 15360 - 14 = 15346 of them.
    EXPECT_EQ(archV1_dataBuf__get_unloaded_iov(r.get(), v, &pieces), ARCHV1_RING_CAP - 14);
    EXPECT_EQ(pieces, 1); // the room after the bytes, short of the cap
    // Drops the 4 older bytes, which puts the read position at 16382: the word peeked next has two
    // bytes at the end and two at the start.
    archV1_dataBuf__data_out(r.get(), 4);
    uint8_t word[4];
    ASSERT_TRUE(archV1_dataBuf__peek(r.get(), word, 4));
    EXPECT_EQ(Bytes(word, word + 4), Bytes({ 1, 2, 3, 4 }));
    uint8_t all[10];
    // Peeking takes nothing out, so all 10 bytes are still there after the first peek, and asking
    // for 11 is refused.
    ASSERT_TRUE(archV1_dataBuf__peek(r.get(), all, 10));
    EXPECT_FALSE(archV1_dataBuf__peek(r.get(), all, 11));
}

TEST(ZernRing, PutRefusesWhatDoesNotFitWhole)
{
    auto r = std::make_unique<archV1_dataBuf>();
    archV1_dataBuf__reset(r.get());
    archV1_dataBuf__data_in(r.get(), ARCHV1_RING_CAP - 30);
    Bytes msg(36, 0xAB);
    EXPECT_FALSE(archV1_dataBuf__put(r.get(), msg.data(), 36)); // 30 free: not even 28 + 8
    // The refused put left the fill level alone. A partly queued message would make the receiver
    // lose its place in the stream.
    EXPECT_EQ(archV1_dataBuf__get_loaded_sized(r.get()), ARCHV1_RING_CAP - 30);
    // A message that brings the ring right up to the cap is still accepted.
    EXPECT_TRUE(archV1_dataBuf__put(r.get(), msg.data(), 30));
}

TEST(ZernRingDeathTest, OverfillIsAConsistencyFailure)
{
    auto r = std::make_unique<archV1_dataBuf>();
    archV1_dataBuf__reset(r.get());
    // The statement runs in a child process, which must die with "MY_ASSERT" in its error output;
    // the ring of the test process itself is not touched.
    EXPECT_DEATH(archV1_dataBuf__data_in(r.get(), ARCHV1_RING_LIMIT + 1), "MY_ASSERT");
}

TEST(ZernCtl, MessagesHaveTheirExactBytes)
{
    // The words differ from one another, so two of them swapped in the encoding would show.
    const uint32_t words[7] = { 0x8001C200, 0x1311, 8, 2, 4, 1, 3 };
    struct Case {
        const char* name;
        CrossVspMessage m;
        // On the wire come type, length and values, each a big-endian 32-bit word. The length
        // counts only the value bytes: 0 for a keep-alive, 4 for the modem message, 0x1C = 28 for
        // the seven words of a configuration, which makes 36 bytes in all.
        Bytes bytes;
    } cases[] = {
        { "keep-alive", kyZern_ctl_alive(), { 0, 0, 0, 1, 0, 0, 0, 0 } },
        { "modem both", kyZern_ctl_ob(3), { 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 3 } },
        { "config", kyZern_ctl_cfg(words), { 0, 0, 0, 2, 0, 0, 0, 0x1C, 0x80, 0x01, 0xC2, 0, 0, 0, 0x13, 0x11, 0, 0,
                                             0, 8, 0, 0, 0, 2, 0, 0,    0,    4,    0,    0, 0, 1, 0,    0,    0, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.m), c.bytes);
    }
    CrossVspMessage odd = kyZern_ctl_ob(1);
    // Six bytes are not a whole number of four-byte words; the encoder gives no bytes at all
    // instead of a cut value.
    odd.length = 6;
    EXPECT_TRUE(encode(odd).empty());
}

TEST(ZernCtl, ReaderTakesKeepAliveAndLineStateAndRefusesAnythingElse)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> results; // one per word
        int32_t last_value;
    } cases[] = {
        { "keep-alive then line state",
          { 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0x21 },
          { KY_ZERN_CTL_MORE, KY_ZERN_CTL_ALIVE, KY_ZERN_CTL_MORE, KY_ZERN_CTL_MORE, KY_ZERN_CTL_LINE_STATE },
          0x21 },
        { "unknown type", { 0, 0, 0, 6, 0, 0, 0, 4 }, { KY_ZERN_CTL_MORE, KY_ZERN_CTL_BAD }, 0 },
        { "line state of length 8", { 0, 0, 0, 5, 0, 0, 0, 8 }, { KY_ZERN_CTL_MORE, KY_ZERN_CTL_BAD }, 0 },
        { "keep-alive with a value", { 0, 0, 0, 4, 0, 0, 0, 4 }, { KY_ZERN_CTL_MORE, KY_ZERN_CTL_BAD }, 0 },
        { "our own config type", { 0, 0, 0, 2, 0, 0, 0, 0x1C }, { KY_ZERN_CTL_MORE, KY_ZERN_CTL_BAD }, 0 },
    };
    // A type is not judged when it arrives: even an unknown one first gives MORE, and BAD comes
    // with the length word, because type and length are checked as a pair.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KyZernCtlParser p;
        kyZern_ctl_parser_reset(&p);
        std::vector<int> got;
        // The parser takes one four-byte word per call. The first stream has five: type and length
        // complete the keep-alive, then type, length and value complete the line state.
        for (size_t i = 0; i + 4 <= c.stream.size(); i += 4)
            got.push_back(kyZern_ctl_feed(&p, c.stream.data() + i));
        EXPECT_EQ(got, c.results);
        // A last_value of 0 means the case has no value to check. Otherwise the value must still
        // be in the parser's message after the call that completed it.
        if (c.last_value) {
            EXPECT_EQ(p.msg.value[0], c.last_value);
        }
        // Both a completed message and a refused one bring the parser back to its start state.
        EXPECT_EQ(p.state, 0);
    }
}

TEST(ZernCtl, ASettingThatDoesNotFitStaysPendingUntilItIsQueued)
{
    auto r = std::make_unique<archV1_dataBuf>();
    archV1_dataBuf__reset(r.get());
    archV1_dataBuf__data_in(r.get(), ARCHV1_RING_CAP - 30); // a box that stopped reading
    // All ones differ from the wanted setting in every word, so it counts as changed and has to be
    // sent.
    const uint32_t ones[7] = { ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u };
    const uint32_t words[7] = { 0x8001C200, 0x1311, 8, 0, 0, 0, 0 };
    CrossVspMessage last = kyZern_ctl_cfg(ones);
    const CrossVspMessage cur = kyZern_ctl_cfg(words);
    int32_t pending = 0;

    // The message needs 8 + 28 = 36 bytes and only 30 are free. The offer then queues nothing and
    // remembers the wish in pending, and last keeps its old words, or the setting would look
    // already sent and never go out.
    EXPECT_EQ(kyZern_ctl_offer(r.get(), &last, cur, &pending), 0);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(uint32_t(last.value[0]), ~0u); // not marked sent
    EXPECT_EQ(archV1_dataBuf__get_loaded_sized(r.get()), ARCHV1_RING_CAP - 30);

    archV1_dataBuf__data_out(r.get(), 100); // the box reads again
    EXPECT_EQ(kyZern_ctl_offer(r.get(), &last, cur, &pending), 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(uint32_t(last.value[0]), 0x8001C200u);
    // Draining 100 bytes left 15360 - 130 held, and the 36 of the message came on top.
    EXPECT_EQ(archV1_dataBuf__get_loaded_sized(r.get()), ARCHV1_RING_CAP - 130 + 36);
    EXPECT_EQ(kyZern_ctl_offer(r.get(), &last, cur, &pending), 0); // unchanged: nothing again
    pending = 1;                                                   // a new link wants it anew
    // A pending flag forces the message out although last and cur are equal.
    EXPECT_EQ(kyZern_ctl_offer(r.get(), &last, cur, &pending), 1);
}

TEST(ZernCtl, DumpShowsTheFirstSixteenBytes)
{
    CrossVspMessage m = kyZern_ctl_ob(0x21);
    m.type = 6;
    // Sixteen bytes of three characters each, the four of " ..." and the terminator need 53.
    char text[80];
    kyZern_ctl_dump(m, text, sizeof text);
    // The dump shows the message as it lies in memory, low byte first, not in wire order: type 6
    // reads 06.00.00.00. The unused second value shows as zeros.
    EXPECT_STREQ(text, ".06.00.00.00.04.00.00.00.21.00.00.00.00.00.00.00 ...");
}

// Parity codes 3 and 4 trade places on the way to the box and other codes pass through. The modem
// word adds 1 for DTR and 2 for RTS, so both lines give 3.
TEST(ZernLowerIf, ConfigWordsComeFromThePortsState)
{
    struct Case {
        const char* name;
        uint8_t parity;
        bool dtr, rts;
        uint32_t want_parity, want_modem;
    } cases[] = {
        { "none, both lines", 0, true, true, 0, 3 },  { "odd, RTS", 1, false, true, 1, 2 },
        { "even, DTR", 2, true, false, 2, 1 },        { "mark goes as 4", 3, false, false, 4, 0 },
        { "space goes as 3", 4, false, false, 3, 0 }, { "other codes unchanged", 7, false, false, 7, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archV1_portState st;
        st.line.baud = 115200;
        st.line.xon_char = 0x11;
        st.line.xoff_char = 0x13;
        st.line.stop_bits = 2;
        st.line.data_bits = 8;
        st.line.parity = c.parity;
        st.line.rts_cts = true;
        st.line.xon_xoff_out = st.line.xon_xoff_in = true;
        st.dtr = c.dtr;
        st.rts = c.rts;
        archV1_txCfg cfg;
        archV1_lowerIf_cfgWords(st, &cfg);
        // 115200 is 0x1C200, and the word also carries the top bit.
        EXPECT_EQ(cfg.words[0], 0x8001C200u);
        // The XOFF character sits in the second byte and XON in the lowest.
        EXPECT_EQ(cfg.words[1], 0x1311u);
        EXPECT_EQ(cfg.words[2], 8u); // data bits
        EXPECT_EQ(cfg.words[3], 2u); // two stop bits
        EXPECT_EQ(cfg.words[4], c.want_parity);
        EXPECT_EQ(cfg.words[5], 1u);
        EXPECT_EQ(cfg.words[6], 3u);
        EXPECT_EQ(cfg.modem, c.want_modem);
    }
}

TEST(ZernLowerIf, LineStateBitsSwapPairs)
{
    // Bits 0 and 1 trade places, as do bits 4 and 5; bits 2 and 3 stay, and 6 and 7 are dropped.
    // So 0x21 becomes 0x10 from its upper bit plus 0x02 from its lower one, 0x12.
    const std::pair<uint32_t, uint32_t> cases[] = {
        { 0x01, 0x02 }, { 0x02, 0x01 }, { 0x04, 0x04 }, { 0x08, 0x08 }, { 0x10, 0x20 },
        { 0x20, 0x10 }, { 0x21, 0x12 }, { 0x3F, 0x3F }, { 0xC0, 0x00 },
    };
    for (auto [box, driver] : cases)
        EXPECT_EQ(archV1_lowerIf_mapLineState(box), driver) << std::hex << box;
}

TEST(ZernPayload, CreateRequestLayoutAndRefusals)
{
    ZernCreateRequest req;
    req.serialNo = 5;
    req.ip_type = 1;
    req.server_ip = "fe80::1%2";
    req.dut_physical_port = 2;
    uint8_t b[ZERN_CREATE_REQUEST_SIZE];
    kyZern_encode_create(req, b);
    EXPECT_EQ(Bytes(b, b + 8), Bytes({ 5, 0, 0, 0, 1, 0, 0, 0 }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 8)), "fe80::1%2");
    // The address field spans bytes 8 to 263, and its last byte has to be zero.
    EXPECT_EQ(b[8 + 255], 0);
    EXPECT_EQ(Bytes(b + 264, b + 268), Bytes({ 2, 0, 0, 0 }));

    ZernCreateRequest back;
    ASSERT_TRUE(kyZern_decode_create(b, ZERN_CREATE_REQUEST_SIZE, &back));
    EXPECT_EQ(back.server_ip, req.server_ip);
    EXPECT_EQ(back.dut_physical_port, 2);
    EXPECT_FALSE(kyZern_decode_create(b, ZERN_CREATE_REQUEST_SIZE - 1, &back));
    // Fills all 256 address bytes, the last one too. The decoder refuses such a field, unlike a
    // name that is merely cut.
    std::fill(b + 8, b + 264, uint8_t('1')); // an address field without its terminator
    EXPECT_FALSE(kyZern_decode_create(b, ZERN_CREATE_REQUEST_SIZE, &back));
}

TEST(ZernPayload, PortStatusLayout)
{
    ZernPortStatus s;
    // 1024 is 0x0400, so its bytes 00 04 show that this payload is little-endian, while the
    // control channel sends its words high byte first.
    s.serialNo = 1024;
    s.is_created = 1;
    s.cfg0 = 0x80002580;
    s.cfg1 = 0x1311;
    // These two share one word, with cfg3_low at byte 16 and cfg2_low at 17; the different values
    // 2 and 8 catch a swap.
    s.cfg3_low = 2;
    s.cfg2_low = 8;
    s.cfg4 = 4;
    s.cfg5 = 1;
    s.cfg6 = 2;
    s.ctl_connected = 1;
    s.data_connected = 1;
    s.is_opened = 1;
    s.line_bits = 0x13;
    uint8_t b[ZERN_PORT_STATUS_SIZE];
    kyZern_encode_status(s, b);
    const Bytes want
        = { 0x00, 0x04, 0, 0, 1, 0, 0, 0, 0x80, 0x25, 0, 0x80, 0x11, 0x13, 0, 0, 2, 8, 0, 0, 4,    0, 0, 0,
            1,    0,    0, 0, 2, 0, 0, 0, 1,    0,    0, 0,    1,    0,    0, 0, 1, 0, 0, 0, 0x13, 0, 0, 0 };
    EXPECT_EQ(Bytes(b, b + ZERN_PORT_STATUS_SIZE), want);
    ZernPortStatus back;
    ASSERT_TRUE(kyZern_decode_status(b, ZERN_PORT_STATUS_SIZE, &back));
    EXPECT_EQ(back.cfg0, s.cfg0);
    EXPECT_EQ(back.line_bits, s.line_bits);
    // The payload is twelve words, 48 bytes, so 47 is one short.
    EXPECT_FALSE(kyZern_decode_status(b, 47, &back));
}

} // namespace
