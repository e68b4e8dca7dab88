// Fuzz target of the bridge's reader of a box's control channel (engine/ky_zern/kyZern_ctl): the
// byte stream is fed one 32-bit word at a time, as the bridge's worker does, until the reader
// calls it bad (the worker then drops the link).
//
// Every message the reader completes is one the box may send (a keep-alive, or a line state with
// its one value word) and encodes to exactly the bytes it was read from; the debug dump of a bad
// message stays inside its buffer whatever its size.
#include "fuzz_check.h"
#include "kyZern_ctl.h"

#include <cstring>
#include <vector>

namespace {

void check_encodes_to(const CrossVspMessage& m, const uint8_t* read_from, size_t count)
{
    uint8_t bytes[CROSS_VSP_MAX_WIRE];
    FUZZ_CHECK(kyZern_ctl_encode(m, bytes) == int(count));
    FUZZ_CHECK(std::memcmp(bytes, read_from, count) == 0);
}

void check_dump(const CrossVspMessage& m)
{
    for (size_t size : { size_t(1), size_t(7), size_t(48), size_t(80) }) {
        std::vector<char> out(size, 'x');
        kyZern_ctl_dump(m, out.data(), out.size());
        FUZZ_CHECK(std::memchr(out.data(), '\0', out.size()) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KyZernCtlParser parser;
    kyZern_ctl_parser_reset(&parser);
    size_t message_start = 0;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const std::vector<uint8_t> word(data + at, data + at + 4);
        const KyZernCtlResult r = kyZern_ctl_feed(&parser, word.data());
        FUZZ_CHECK(parser.state >= 0 && parser.state <= 2);
        switch (r) {
        case KY_ZERN_CTL_MORE: continue;
        case KY_ZERN_CTL_ALIVE:
            FUZZ_CHECK(parser.msg.type == CROSS_VSP_TYPE__TO_VSP_ALIVE && parser.msg.length == 0);
            break;
        case KY_ZERN_CTL_LINE_STATE:
            FUZZ_CHECK(parser.msg.type == CROSS_VSP_TYPE__TO_VSP_OB && parser.msg.length == 4);
            break;
        case KY_ZERN_CTL_BAD: check_dump(parser.msg); return 0;
        default: FUZZ_CHECK(!"a result the reader does not name");
        }
        FUZZ_CHECK(parser.state == 0);
        check_encodes_to(parser.msg, data + message_start, at + 4 - message_start);
        message_start = at + 4;
    }
    return 0;
}
