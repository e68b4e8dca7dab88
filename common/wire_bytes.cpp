// Bounded texts and the checked sequential reader and writer of wire_bytes.h.
#include "wire_bytes.h"

#include <cstring>

namespace wire {

// Moves texts and integers between fixed byte layouts and program values without passing the end
// of a buffer. fit_length decides where an overlong text is cut so that a UTF-8 character is not
// split, and put_text and copy_text call it with one byte held back for the zero. Reader and
// Writer pass each access through take, which grants n bytes and advances or marks the object
// failed. After a failure, integer reads give 0 and writes do nothing, so a caller can run a whole
// sequence and test for failure once at the end.
size_t fit_length(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text.size();
    auto continuation = [&](size_t i) { return (uint8_t(text[i]) & 0xC0) == 0x80; };
    if (!continuation(max_bytes))
        return max_bytes; // the first byte left out starts a character
    // Back to the lead byte of the sequence the cut falls into (at most three bytes follow it).
    size_t lead = max_bytes;
    while (lead > 0 && max_bytes - lead < 3 && continuation(lead - 1))
        --lead;
    if (lead == 0)
        return max_bytes;
    const uint8_t first = uint8_t(text[lead - 1]);
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    // With bytes 61 E2 82 AC and a limit of 3, lead ends at 2 and the E2 at index 1 announces
    // three bytes. They would reach 4, so the cut moves back to 1.
    return length > 1 && lead - 1 + length > max_bytes ? lead - 1 : max_bytes;
}

void put_text(uint8_t* field, size_t size, std::string_view text)
{
    if (size == 0)
        return;
    size_t n = fit_length(text, size - 1);
    std::memcpy(field, text.data(), n);
    // Clearing the whole rest supplies the terminator and leaves no old bytes in the field.
    std::memset(field + n, 0, size - n);
}

std::string get_text(const uint8_t* field, size_t size, bool* terminated)
{
    const void* zero = std::memchr(field, 0, size);
    size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - field) : size;
    if (terminated)
        *terminated = zero != nullptr;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// False means the text was cut, yet dst still holds a terminated text unless size is 0.
bool copy_text(char* dst, size_t size, std::string_view src)
{
    if (size == 0)
        return src.empty();
    size_t n = fit_length(src, size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

const uint8_t* Reader::take(size_t n)
{
    // Subtracting instead of adding n to pos_ avoids overflow for a huge n. A refused request does
    // not move the position, and later smaller ones fail too.
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

uint8_t Reader::u8()
{
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}
uint16_t Reader::le16()
{
    const uint8_t* p = take(2);
    return p ? get_le16(p) : 0;
}
uint32_t Reader::le32()
{
    const uint8_t* p = take(4);
    return p ? get_le32(p) : 0;
}
uint16_t Reader::be16()
{
    const uint8_t* p = take(2);
    return p ? get_be16(p) : 0;
}
uint32_t Reader::be32()
{
    const uint8_t* p = take(4);
    return p ? get_be32(p) : 0;
}

std::string Reader::text(size_t field_size, bool* terminated)
{
    const uint8_t* p = take(field_size);
    if (!p) {
        if (terminated)
            *terminated = false;
        return {};
    }
    return get_text(p, field_size, terminated);
}

std::string Reader::text_or_end(size_t field_size, bool* terminated)
{
    size_t n = remaining() < field_size ? remaining() : field_size;
    bool zero = false;
    std::string s = text(n, &zero);
    // The end of the data counts as a terminator only when it cuts the field short. With 10 bytes
    // left of a 40-byte field no zero is needed; a full 40 bytes without one reports false.
    if (terminated)
        *terminated = ok_ && (zero || n < field_size);
    return s;
}

bool Reader::bytes(uint8_t* out, size_t n)
{
    const uint8_t* p = take(n);
    if (!p)
        return false;
    if (n)
        std::memcpy(out, p, n);
    return true;
}

bool Reader::skip(size_t n) { return take(n) != nullptr; }

uint8_t* Writer::take(size_t n)
{
    if (!ok_ || n > size_ - pos_) {
        ok_ = false;
        return nullptr;
    }
    uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

void Writer::u8(uint8_t v)
{
    if (uint8_t* p = take(1))
        p[0] = v;
}
void Writer::le16(uint16_t v)
{
    if (uint8_t* p = take(2))
        put_le16(p, v);
}
void Writer::le32(uint32_t v)
{
    if (uint8_t* p = take(4))
        put_le32(p, v);
}
void Writer::be16(uint16_t v)
{
    if (uint8_t* p = take(2))
        put_be16(p, v);
}
void Writer::be32(uint32_t v)
{
    if (uint8_t* p = take(4))
        put_be32(p, v);
}
// The position advances by field_size whatever the text's length; an overlong text is cut and does
// not fail the writer.
void Writer::text(size_t field_size, std::string_view v)
{
    if (uint8_t* p = take(field_size))
        put_text(p, field_size, v);
}
void Writer::bytes(const uint8_t* in, size_t n)
{
    if (uint8_t* p = take(n); p && n)
        std::memcpy(p, in, n);
}
void Writer::zeros(size_t n)
{
    if (uint8_t* p = take(n); p && n)
        std::memset(p, 0, n);
}

} // namespace wire
