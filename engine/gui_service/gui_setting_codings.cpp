// The settings table, the packed serial settings word and the console bits (see
// gui_setting_codings.h).
#include "gui_setting_codings.h"

#include <cstdio>
#include <vector>

using namespace guiwire;

namespace {

// One entry per request of the rows that the engine serves through them.
std::vector<SettingDesc> make_table()
{
    std::vector<SettingDesc> table;
    // A code of 0 means the row has no such request. own_request leaves out only the set; that
    // row's get still goes through the table. The entry keeps the pointer to the row's name, not a
    // copy, so the row's text must outlive the table.
    auto add = [&](const boxrows::Request& get, const boxrows::Request& set, bool own_request, const char* name,
                   WireShape shape) {
        if (get.code)
            table.push_back({ get.code, false, name, shape });
        if (set.code && !own_request)
            table.push_back({ set.code, true, name, shape });
    };
    for (const boxrows::DeviceRow& r : boxrows::device_rows())
        add(r.get, r.set, r.own_request, r.box_key, r.wire);
    for (const boxrows::PortRow& r : boxrows::port_rows())
        add(r.get, r.set, r.own_request, r.box_key, r.wire);
    return table;
}

} // namespace

const SettingDesc* find_setting(uint8_t code)
{
    // Built on the first call and not changed afterwards, so the returned pointers stay valid. A
    // code listed twice yields its first row.
    static const std::vector<SettingDesc> table = make_table();
    for (const SettingDesc& row : table)
        if (row.code == code)
            return &row;
    return nullptr;
}

std::string setting_name(const SettingDesc& desc, int port)
{
    if (!boxrows::is_per_port(desc.shape))
        return desc.name;
    // The setting name itself is the format: "SP_P%d_DC" with port 2 gives "SP_P2_DC".
    char name[40];
    std::snprintf(name, sizeof name, desc.name, port);
    return name;
}

bool serial_codes_fit(const guiwire::SerialCodes& c)
{
    // A stop-bits code of 2 would set bit 4, which unpack_serial_word does not read, and would
    // come back as 0.
    return c.data_bits <= 7 && c.stop_bits <= 1 && c.parity <= 7 && c.flow <= 3 && c.interface <= 3;
}

uint32_t pack_serial_word(const guiwire::SerialCodes& c)
{
    // Goes from the top field down; each shift is the width of the field added next. Interface 1,
    // flow 1, parity 2, stop bits 1, data bits 3 run through 1, 9, 74, 297 to 2379.
    uint32_t word = c.interface;
    word = (word << 3) | c.flow;
    word = (word << 3) | c.parity;
    word = (word << 2) | c.stop_bits;
    word = (word << 3) | c.data_bits;
    return word;
}

guiwire::SerialCodes unpack_serial_word(uint32_t word)
{
    guiwire::SerialCodes c;
    c.data_bits = word & 7;
    c.stop_bits = (word >> 3) & 1;
    c.parity = (word >> 5) & 7;
    c.flow = (word >> 8) & 3;
    c.interface = (word >> 11) & 3;
    return c;
}

uint32_t console_gui_to_box(uint32_t gui_bits, uint32_t box_word)
{
    // GUI bit 2 moves to box bit 3. GUI bits 5 become 9; with box word 0x17 the kept part is 0x14
    // and the result 0x1D.
    uint32_t mine = (gui_bits & 3) | ((gui_bits & 4) << 1);
    return (box_word & ~uint32_t(0xB)) | mine;
}

uint32_t console_box_to_gui(uint32_t box_word) { return (box_word & 3) | ((box_word >> 1) & 4); }
