// The control channel's messages (see kyZern_ctl.h).
#include "kyZern_ctl.h"

#include "kyZern_ring.h"

#include "ky_util.h"
#include "wire_bytes.h"

#include <algorithm>
#include <cstring>

// Builds the bridge's outgoing control messages, turns them into big-endian wire words and reads
// the box's replies back one word at a time. An outgoing message passes through kyZern_ctl_offer,
// which encodes it and queues it only if it is news or still owed. The state between calls lives
// in the caller's parser, last message and pending flag, and the parser must be reset before its
// first word.
CrossVspMessage kyZern_ctl_alive()
{
    CrossVspMessage m {};
    m.type = CROSS_VSP_TYPE__FROM_VSP_ALIVE;
    return m;
}

CrossVspMessage kyZern_ctl_cfg(const uint32_t words[7])
{
    CrossVspMessage m {};
    m.type = CROSS_VSP_TYPE__FROM_VSP_CFG;
    m.length = 28;
    for (int i = 0; i < 7; ++i)
        m.value[i] = int32_t(words[i]);
    return m;
}

CrossVspMessage kyZern_ctl_ob(uint32_t modem_bits)
{
    CrossVspMessage m {};
    m.type = CROSS_VSP_TYPE__FROM_VSP_OB;
    m.length = 4;
    m.value[0] = int32_t(modem_bits);
    return m;
}

int kyZern_ctl_encode(const CrossVspMessage& m, uint8_t out[CROSS_VSP_MAX_WIRE])
{
    // The length counts value bytes only: 4 gives one value word and 12 bytes on the wire, 28
    // gives all seven and 36.
    if (m.length < 0 || m.length > 4 * CROSS_VSP_MAX_VALUES || m.length % 4 != 0)
        return 0;
    wire::Writer w(out, CROSS_VSP_MAX_WIRE);
    w.be32s(m.type);
    w.be32s(m.length);
    for (int i = 0; i < m.length / 4; ++i)
        w.be32s(m.value[i]);
    return w.ok() ? int(w.position()) : 0;
}

void kyZern_ctl_parser_reset(KyZernCtlParser* p) { std::memset(p, 0, sizeof *p); }

KyZernCtlResult kyZern_ctl_feed(KyZernCtlParser* p, const uint8_t word[4])
{
    int32_t w = wire::get_be32s(word);
    switch (p->state) {
    case 0:
        std::memset(&p->msg, 0, sizeof p->msg);
        p->msg.type = w;
        p->state = 1;
        return KY_ZERN_CTL_MORE;
    case 1:
        // The type is judged only now, together with its length, so an unknown type is reported at
        // its second word.
        p->msg.length = w;
        if (p->msg.type == CROSS_VSP_TYPE__TO_VSP_ALIVE && w == 0) {
            p->state = 0;
            return KY_ZERN_CTL_ALIVE;
        }
        if (p->msg.type == CROSS_VSP_TYPE__TO_VSP_OB && w == 4) {
            p->state = 2;
            return KY_ZERN_CTL_MORE;
        }
        // The message keeps its type and length until the next word is fed, so the caller can
        // still dump it.
        p->state = 0;
        return KY_ZERN_CTL_BAD;
    default:
        p->msg.value[0] = w;
        p->state = 0;
        return KY_ZERN_CTL_LINE_STATE;
    }
}

int kyZern_ctl_offer(archV1_dataBuf* tx, CrossVspMessage* last, const CrossVspMessage& cur, int32_t* pending)
{
    // Equal types and lengths are established before the values are compared, and the clamp keeps
    // the comparison inside the seven value words.
    bool changed = last->type != cur.type || last->length != cur.length
        || std::memcmp(last->value, cur.value, size_t(std::clamp(cur.length, 0, 28))) != 0;
    if (!changed && !*pending)
        return 0;
    uint8_t bytes[CROSS_VSP_MAX_WIRE];
    int n = kyZern_ctl_encode(cur, bytes);
    if (n <= 0 || !archV1_dataBuf__put(tx, bytes, n)) {
        *pending = 1;
        // The flag matters when the value changes back: with 1 sent, 3 not fitting and 1 offered
        // again, nothing differs from the last message, yet it is queued.
        return 0;
    }
    *last = cur;
    *pending = 0;
    return 1;
}

void kyZern_ctl_dump(const CrossVspMessage& m, char* out, size_t out_size)
{
    uint8_t mem[CROSS_VSP_MAX_WIRE];
    wire::put_le32s(mem, m.type);
    wire::put_le32s(mem + 4, m.length);
    for (int i = 0; i < CROSS_VSP_MAX_VALUES; ++i)
        wire::put_le32s(mem + 8 + 4 * i, m.value[i]);
    hex_dump16(mem, CROSS_VSP_MAX_WIRE, out, out_size);
}
