// archV1_dataBuf: the 16 KB byte ring that decouples a COM worker's sockets from its pty. Four
// per COM unit (DATA and CTL, each way). At most 15360 bytes are ever held; 1024 stay free.
#pragma once

#include <sys/uio.h>

#include <cstdint>

constexpr int ARCHV1_RING_SIZE = 16384;
constexpr int ARCHV1_RING_CAP = 15360;   // most bytes a ring holds
constexpr int ARCHV1_RING_LIMIT = 16320; // the invariant's bound on the fill

struct archV1_dataBuf {
    // Left uncleared where the ring is made: only the bytes between out and in are ever read, so
    // the pages of a ring that carries nothing are never touched.
    uint8_t buf[ARCHV1_RING_SIZE];
    int32_t in = 0;  // bytes written since the last reset (wraps modulo 2^32)
    int32_t out = 0; // bytes consumed since the last reset
};

void archV1_dataBuf__reset(archV1_dataBuf* r);
int archV1_dataBuf__get_unloaded_cnt(const archV1_dataBuf* r); // 16384 - fill
int archV1_dataBuf__get_loaded_sized(const archV1_dataBuf* r); // fill
// Readable bytes up to the end of the buffer (the rest follows at offset 0): their start in *p.
int archV1_dataBuf__get_loaded_segment(archV1_dataBuf* r, uint8_t** p);
// Writable room: the smaller of 15360 - fill and the bytes to the end of the buffer.
int archV1_dataBuf__get_unloaded_segment(archV1_dataBuf* r, uint8_t** p);
void archV1_dataBuf__data_in(archV1_dataBuf* r, int n);
void archV1_dataBuf__data_out(archV1_dataBuf* r, int n); // both counters go to 0 when empty

// The same as at most two pieces for one vectored call: up to the buffer's end, then on from its
// start. The byte count; *pieces 0, 1 or 2.
int archV1_dataBuf__get_loaded_iov(archV1_dataBuf* r, iovec v[2], int* pieces);
int archV1_dataBuf__get_unloaded_iov(archV1_dataBuf* r, iovec v[2], int* pieces);

// Copies the first n readable bytes to dst across the buffer's end without consuming them; 0 when
// fewer than n are held.
int archV1_dataBuf__peek(const archV1_dataBuf* r, uint8_t* dst, int n);
// Writes all n bytes across the buffer's end when the ring can hold them; 0 (nothing written)
// when it cannot.
int archV1_dataBuf__put(archV1_dataBuf* r, const uint8_t* src, int n);
