// archV1_dataBuf: the byte ring of a COM unit (see kyZern_ring.h).
#include "kyZern_ring.h"

#include "ky_log.h"

#include <algorithm>
#include <cstring>

namespace {

// Unsigned subtraction keeps the fill right after the counters wrap: in = 0x80000001 and out =
// 0x7FFFFFF8 give 9, though in is negative as an int32_t.
uint32_t fill_of(const archV1_dataBuf* r) { return uint32_t(r->in) - uint32_t(r->out); }

void check(const archV1_dataBuf* r)
{
    // An out that has passed in shows up here too: the difference wraps to a huge unsigned value,
    // far over the limit.
    MY_ASSERT_MSG(fill_of(r) <= uint32_t(ARCHV1_RING_LIMIT), "ring in=%d out=%d\n", r->in, r->out);
}

// 16384 divides 2^32, so the offset runs on without a jump when a counter wraps.
uint32_t pos(int32_t counter) { return uint32_t(counter) % ARCHV1_RING_SIZE; }

} // namespace

void archV1_dataBuf__reset(archV1_dataBuf* r)
{
    r->in = 0;
    r->out = 0;
}

int archV1_dataBuf__get_unloaded_cnt(const archV1_dataBuf* r)
{
    check(r);
    return ARCHV1_RING_SIZE - int(fill_of(r));
}

int archV1_dataBuf__get_loaded_sized(const archV1_dataBuf* r)
{
    check(r);
    return int(fill_of(r));
}

int archV1_dataBuf__get_loaded_segment(archV1_dataBuf* r, uint8_t** p)
{
    check(r);
    *p = r->buf + pos(r->out);
    // With in = 17000 and out = 16000 the laps are 1 and 0: 384 bytes are returned, and the other
    // 616 lie at the buffer's start.
    bool same_lap = (uint32_t(r->in) / ARCHV1_RING_SIZE) == (uint32_t(r->out) / ARCHV1_RING_SIZE);
    return same_lap ? int(fill_of(r)) : int(ARCHV1_RING_SIZE - pos(r->out));
}

int archV1_dataBuf__get_unloaded_segment(archV1_dataBuf* r, uint8_t** p)
{
    check(r);
    *p = r->buf + pos(r->in);
    int room = ARCHV1_RING_CAP - int(fill_of(r));
    // The fill may pass the cap up to the invariant's bound, which makes room negative, hence the
    // 0.
    return std::max(0, std::min(room, int(ARCHV1_RING_SIZE - pos(r->in))));
}

namespace {

// A segment and the rest of `count` bytes from the buffer's start.
int two_pieces(archV1_dataBuf* r, uint8_t* first, int first_len, int count, iovec v[2], int* pieces)
{
    v[0] = iovec { first, size_t(first_len) };
    // first_len is at most count in both callers, so this length cannot go negative; without a
    // wrap it is 0 and *pieces leaves the entry out.
    v[1] = iovec { r->buf, size_t(count - first_len) };
    *pieces = count == 0 ? 0 : (count > first_len ? 2 : 1);
    return count;
}

} // namespace

int archV1_dataBuf__get_loaded_iov(archV1_dataBuf* r, iovec v[2], int* pieces)
{
    uint8_t* p;
    int first = archV1_dataBuf__get_loaded_segment(r, &p);
    return two_pieces(r, p, first, int(fill_of(r)), v, pieces);
}

int archV1_dataBuf__get_unloaded_iov(archV1_dataBuf* r, iovec v[2], int* pieces)
{
    uint8_t* p;
    int first = archV1_dataBuf__get_unloaded_segment(r, &p);
    // With in = 16000 and out = 10000 the pieces are 384 and 8976 bytes, so the second ends 1024
    // short of the unread data.
    return two_pieces(r, p, first, std::max(0, ARCHV1_RING_CAP - int(fill_of(r))), v, pieces);
}

void archV1_dataBuf__data_in(archV1_dataBuf* r, int n)
{
    check(r);
    // The bytes must already be in the buffer; this only makes them readable. The sum is unsigned
    // because signed overflow is undefined.
    r->in = int32_t(uint32_t(r->in) + uint32_t(n));
    check(r);
}

void archV1_dataBuf__data_out(archV1_dataBuf* r, int n)
{
    check(r);
    MY_ASSERT_MSG(n >= 0 && uint32_t(n) <= fill_of(r), "consume %d of %u\n", n, fill_of(r));
    r->out = int32_t(uint32_t(r->out) + uint32_t(n));
    // Starting over at offset 0 gives the next write one unbroken piece. A write segment fetched
    // before this reset no longer matches in.
    if (r->out == r->in)
        archV1_dataBuf__reset(r);
    check(r);
}

int archV1_dataBuf__peek(const archV1_dataBuf* r, uint8_t* dst, int n)
{
    check(r);
    if (n < 0 || uint32_t(n) > fill_of(r))
        return 0;
    uint32_t start = pos(r->out);
    // From offset 16382, n = 4 copies 2 bytes here and 2 from the start; without a wrap the second
    // copy has length 0.
    uint32_t first = std::min<uint32_t>(uint32_t(n), ARCHV1_RING_SIZE - start);
    std::memcpy(dst, r->buf + start, first);
    std::memcpy(dst + first, r->buf, uint32_t(n) - first);
    return 1;
}

int archV1_dataBuf__put(archV1_dataBuf* r, const uint8_t* src, int n)
{
    check(r);
    // The whole message must fit under the cap, counted with its header (8 + length).
    if (n < 0 || int(fill_of(r)) + n > ARCHV1_RING_CAP)
        return 0;
    uint32_t start = pos(r->in);
    uint32_t first = std::min<uint32_t>(uint32_t(n), ARCHV1_RING_SIZE - start);
    std::memcpy(r->buf + start, src, first);
    std::memcpy(r->buf, src + first, uint32_t(n) - first);
    // Counted only after both copies, so in never covers unwritten bytes.
    archV1_dataBuf__data_in(r, n);
    return 1;
}
