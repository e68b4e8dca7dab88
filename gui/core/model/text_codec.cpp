// Cutting, decoding and comparing byte texts (see text_codec.h).
#include "model/text_codec.h"

#include "wire_bytes.h"

#include <cstdint>

namespace zgui {

// Turns raw bytes into texts that can be stored, shown and compared. DecodeUtf8 is the strict
// core: it moves the position only on success, and IsValidUtf8 and ShownText call it until the
// text ends or one sequence fails. A single bad sequence makes the whole text Latin-1, and the
// control-character and equality tests build on ShownText, so they judge the characters shown and
// not the bytes.
std::string CutText(std::string_view text, size_t field_size)
{
    if (field_size == 0)
        return {};
    text = text.substr(0, text.find('\0'));
    return std::string(text.substr(0, wire::fit_length(text, field_size - 1)));
}

bool FitsField(std::string_view text, size_t field_size)
{
    // Size 0 is tested first, as field_size - 1 would wrap to the largest size_t and let nearly
    // any text pass.
    return field_size > 0 && text.size() <= field_size - 1 && text.find('\0') == std::string_view::npos;
}

namespace {

// Decodes one UTF-8 sequence at `pos`; false when it is not well formed (overlong forms,
// surrogates and values beyond U+10FFFF included).
bool DecodeUtf8(std::string_view text, size_t* pos, char32_t* out)
{
    auto byte = [&](size_t i) { return uint8_t(text[i]); };
    uint8_t lead = byte(*pos);
    size_t length;
    char32_t value;
    if (lead < 0x80) {
        *out = lead;
        ++*pos;
        return true;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return false;
    }
    if (*pos + length > text.size())
        return false;
    for (size_t i = 1; i < length; ++i) {
        uint8_t c = byte(*pos + i);
        if ((c & 0xc0) != 0x80)
            return false;
        // Each continuation byte adds six bits: c3 a9 starts as 0x03 and becomes (0x03 << 6) |
        // 0x29 = 0xe9.
        value = (value << 6) | (c & 0x3f);
    }
    // Indexed by length. The bytes e0 80 80 give 0, which is below 0x800, so this overlong form is
    // refused.
    static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return false;
    *out = value;
    *pos += length;
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    char32_t c;
    for (size_t pos = 0; pos < text.size();)
        if (!DecodeUtf8(text, &pos, &c))
            return false;
    return true;
}

std::u32string ShownText(std::string_view text)
{
    std::u32string shown;
    shown.reserve(text.size());
    char32_t c;
    for (size_t pos = 0; pos < text.size();) {
        if (!DecodeUtf8(text, &pos, &c)) {
            // Characters decoded so far are dropped: c3 a9 ff shows three Latin-1 characters, not
            // one decoded character and a stray byte.
            shown.clear();
            for (char byte : text)
                shown.push_back(char32_t(uint8_t(byte)));
            return shown;
        }
        shown.push_back(c);
    }
    return shown;
}

bool HasControlCharacter(std::string_view text)
{
    for (char32_t c : ShownText(text))
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return true;
    return false;
}

// Different bytes can still match: a lone e9 is shown as Latin-1 and c3 a9 as UTF-8, both as
// U+00E9.
bool SameWideText(std::string_view a, std::string_view b) { return a == b || ShownText(a) == ShownText(b); }

std::string OneLineText(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return line;
}

} // namespace zgui
