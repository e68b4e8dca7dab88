// Byte order helpers and bounded texts for every wire format the engine and the GUI speak.
// Links between engine processes and the GUI pipe are little-endian; links to the boxes are
// big-endian. Records are always encoded and decoded field by field through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wire {

inline void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void put_be16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t get_be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t get_be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void put_le32s(uint8_t* p, int32_t v) { put_le32(p, uint32_t(v)); }
inline int32_t get_le32s(const uint8_t* p) { return int32_t(get_le32(p)); }
inline void put_be32s(uint8_t* p, int32_t v) { put_be32(p, uint32_t(v)); }
inline int32_t get_be32s(const uint8_t* p) { return int32_t(get_be32(p)); }

// The value of a hexadecimal digit (either case), -1 for any other character.
inline int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// How many of the text's first bytes fit in `max_bytes` without cutting a character: the whole
// text when it fits, else at most max_bytes, ending before a UTF-8 sequence that would be cut in
// two. A text that is not UTF-8 (one character a byte) is cut at max_bytes.
size_t fit_length(std::string_view text, size_t max_bytes);

// Writes `text` into a fixed field of `size` bytes: cut to size - 1 (never inside a UTF-8
// character), the rest zero-filled, so the field always ends in at least one zero.
void put_text(uint8_t* field, size_t size, std::string_view text);

// Reads a fixed text field: up to its first zero, never past `size`. `terminated` tells
// whether a zero was found inside the field (a peer may send a field without one).
std::string get_text(const uint8_t* field, size_t size, bool* terminated = nullptr);

// Bounded copy into a C array: cut to size - 1 (as put_text) and always terminated. Returns false
// when cut.
bool copy_text(char* dst, size_t size, std::string_view src);

// Sequential reader over a received block. Every get checks the remaining length first; a read
// past the end marks the reader failed and yields zeros, so a decoder checks ok() once at the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    size_t position() const { return pos_; }

    uint8_t u8();
    uint16_t le16();
    uint32_t le32();
    int32_t le32s() { return int32_t(le32()); }
    uint16_t be16();
    uint32_t be32();
    int32_t be32s() { return int32_t(be32()); }
    std::string text(size_t field_size, bool* terminated = nullptr);
    // A text field that the block's end may cut short: reads `field_size` bytes, or what is left
    // when fewer are. The text ends at its first zero or at the block's end; `terminated` is false
    // only when the whole field is there without a zero.
    std::string text_or_end(size_t field_size, bool* terminated = nullptr);
    bool bytes(uint8_t* out, size_t n);
    bool skip(size_t n);

private:
    const uint8_t* take(size_t n);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Sequential writer into a fixed block; a write past the end marks the writer failed.
class Writer {
public:
    Writer(uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return pos_; }

    void u8(uint8_t v);
    void le16(uint16_t v);
    void le32(uint32_t v);
    void le32s(int32_t v) { le32(uint32_t(v)); }
    void be16(uint16_t v);
    void be32(uint32_t v);
    void be32s(int32_t v) { be32(uint32_t(v)); }
    void text(size_t field_size, std::string_view v);
    void bytes(const uint8_t* in, size_t n);
    void zeros(size_t n);

private:
    uint8_t* take(size_t n);

    uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace wire
