// The control channel's messages between the bridge and a box serial port: their byte form and
// an incremental reader. Pure encoding and decoding; no I/O. On the wire a message is a type, a
// length (bytes of value that follow) and the value words, each a 32-bit big-endian word.
#pragma once

#include <cstddef>
#include <cstdint>

enum CROSS_VSP_TYPE__ : int32_t {
    CROSS_VSP_TYPE__FROM_VSP_ALIVE = 1, // PC to box: keep-alive, no value
    CROSS_VSP_TYPE__FROM_VSP_CFG = 2,   // PC to box: the seven configuration words
    CROSS_VSP_TYPE__FROM_VSP_OB = 3,    // PC to box: modem bits (bit 0 DTR, bit 1 RTS)
    CROSS_VSP_TYPE__TO_VSP_ALIVE = 4,   // box to PC: keep-alive, ignored
    CROSS_VSP_TYPE__TO_VSP_OB = 5,      // box to PC: line-state bits
};

constexpr int CROSS_VSP_MAX_VALUES = 7;
constexpr int CROSS_VSP_MAX_WIRE = 8 + 4 * CROSS_VSP_MAX_VALUES; // 36

struct CrossVspMessage {
    int32_t type;
    int32_t length; // bytes of value
    int32_t value[CROSS_VSP_MAX_VALUES];
};

CrossVspMessage kyZern_ctl_alive();
CrossVspMessage kyZern_ctl_cfg(const uint32_t words[7]);
CrossVspMessage kyZern_ctl_ob(uint32_t modem_bits);

// Writes the message's 8 + length bytes (length 0 to 28, a multiple of 4); the byte count, or 0
// for a message that has no wire form.
int kyZern_ctl_encode(const CrossVspMessage& m, uint8_t out[CROSS_VSP_MAX_WIRE]);

// Reads the box's messages one 32-bit word at a time.
struct KyZernCtlParser {
    int32_t state;       // words of the current message read so far, 0 to 2
    CrossVspMessage msg; // the message being read
};
enum KyZernCtlResult {
    KY_ZERN_CTL_MORE = 0,       // the message is not complete yet
    KY_ZERN_CTL_LINE_STATE = 1, // a line-state message is complete (value in msg.value[0])
    KY_ZERN_CTL_ALIVE = 2,      // a keep-alive of the box
    KY_ZERN_CTL_BAD = -1,       // any other type or length: the stream cannot be trusted
};
void kyZern_ctl_parser_reset(KyZernCtlParser* p);
// Feeds the next word (4 bytes as they came, big-endian).
KyZernCtlResult kyZern_ctl_feed(KyZernCtlParser* p, const uint8_t word[4]);

struct archV1_dataBuf;
// Offers `cur` for the box: queued into `tx` when it differs from `*last` or `*pending` is set and
// the whole message fits. Only a queued message becomes `*last`; one that does not fit stays
// pending, so a change is never marked sent without being sent. 1 queued, 0 not.
int kyZern_ctl_offer(archV1_dataBuf* tx, CrossVspMessage* last, const CrossVspMessage& cur, int32_t* pending);

// The debug dump of a message that could not be read: ".xx" for its first 16 bytes in memory
// order (type, length, values as little-endian words), then " ...".
void kyZern_ctl_dump(const CrossVspMessage& m, char* out, size_t out_size);
