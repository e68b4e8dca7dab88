// The serial ports of the device settings dialog (see serial_settings.h).
#include "settings/serial_settings.h"

#include "model/model_lookups.h"
#include "model/text_codec.h"

#include <algorithm>

namespace zgui {

// Turns a port's stored indexes into display text, works out which interface types a set of ports
// shares, and writes the user's choices back into the working ports. The stored values are
// positions in these tables, so reordering a row changes what existing settings mean. Both text
// forms go through the same index helpers, which keeps their fallbacks alike and every table read
// in bounds.
const char* const BAUD_RATE_TEXTS[BAUDRATE_COUNT]
    = { "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
        "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600" };
const char* const DATA_BITS_TEXTS[DATA_BITS_COUNT] = { "5", "6", "7", "8" };
const char* const STOP_BITS_TEXTS[STOP_BITS_COUNT] = { "1", "1.5/2" };
const char* const PARITY_KEYS[PARITY_COUNT]
    = { "ID_NONE", "ID_PARITY_ODD", "ID_PARITY_EVEN", "ID_PARITY_MARK", "ID_PARITY_SPACE" };
const char* const FLOW_ITEM_KEYS[FLOW_COUNT]
    = { "ID_NONE", "ID_FLOW_CONTROL_RTSCTS", "ID_FLOW_CONTROL_XONXOFF", "ID_FLOW_CONTROL_DTRDSR" };

namespace {

// Rows must stay in the order of PARITY_KEYS, since ParityRow indexes both tables.
const char* const PARITY_LETTERS[PARITY_COUNT] = { "N", "O", "E", "M", "S" };
// The port list names "no flow control" with a key of its own.
const char* const FLOW_LIST_KEYS[FLOW_COUNT]
    = { "ID_FLOW_CONTROL_NONE", "ID_FLOW_CONTROL_RTSCTS", "ID_FLOW_CONTROL_XONXOFF", "ID_FLOW_CONTROL_DTRDSR" };
const char* const FLOW_WORDS[FLOW_COUNT] = { "No flowctrl", "RTS/CTS", "XON/XOFF", "DTR/DSR" };

// Index 12 gives "9600"; index 20 or above gives the last row, "921600".
const char* Baud(uint32_t i) { return BAUD_RATE_TEXTS[i < BAUDRATE_COUNT ? i : BAUDRATE_COUNT - 1]; }
const char* DataBits(uint32_t i) { return DATA_BITS_TEXTS[i < DATA_BITS_COUNT ? i : DATA_BITS_COUNT - 1]; }
const char* StopBits(uint32_t i) { return STOP_BITS_TEXTS[i < STOP_BITS_COUNT ? i : 0]; }
uint32_t ParityRow(uint32_t i) { return i < PARITY_COUNT ? i : 0; }
// An unknown index falls back to row 1, RTS/CTS, not to row 0 as parity does.
uint32_t FlowRow(uint32_t i) { return i < FLOW_COUNT ? i : 1; }

} // namespace

std::string LongSettingsText(const CPortInfo& port, const LanguageTexts& texts)
{
    return std::string(Baud(port.Baudrate)) + ", " + DataBits(port.DataBits) + ", "
        + texts(PARITY_KEYS[ParityRow(port.Parity)]) + ", " + StopBits(port.StopBits) + ", "
        + texts(FLOW_LIST_KEYS[FlowRow(port.FlowControl)]);
}

std::string ShortSettingsText(const CPortInfo& port)
{
    return std::string(Baud(port.Baudrate)) + "," + PARITY_LETTERS[ParityRow(port.Parity)] + ","
        + DataBits(port.DataBits) + "," + StopBits(port.StopBits) + "," + FLOW_WORDS[FlowRow(port.FlowControl)];
}

std::vector<uint32_t> PortInterfaces(uint32_t mask, int port_number)
{
    uint32_t nibble = 0;
    // Each port owns four bits, port 1 the lowest. With mask 0x31, port 2 gives (0x31 >> 4) & 15 =
    // 3, so codes 0 and 1. The range check also prevents a negative shift for port 0; such a port
    // keeps nibble 0 and gets all four codes below.
    if (port_number >= 1 && port_number <= MAX_PORT_COUNT)
        nibble = (mask >> (4 * (port_number - 1))) & 15;
    if (nibble == 0)
        nibble = 15;
    std::vector<uint32_t> codes;
    for (uint32_t k = 0; k < INTERFACE_COUNT; ++k)
        if (nibble & (1u << k))
            codes.push_back(k);
    return codes;
}

std::vector<uint32_t> CommonInterfaces(uint32_t mask, const std::vector<int>& port_numbers)
{
    // Starts from all four codes and only removes, so the order holds and an empty port list
    // returns all four. With mask 0x31, port 1 has {0} and port 2 {0, 1}, leaving {0}; with 0x21
    // nothing is left.
    std::vector<uint32_t> common = { 0, 1, 2, 3 };
    for (int port : port_numbers) {
        const std::vector<uint32_t> own = PortInterfaces(mask, port);
        std::erase_if(common, [&own](uint32_t code) { return std::find(own.begin(), own.end(), code) == own.end(); });
    }
    return common;
}

std::string InterfaceText(uint32_t code, const LanguageTexts& texts)
{
    switch (code) {
    case 0: return "RS-232";
    case 1: return "RS-422";
    case 2: return "RS-485, 2 " + texts("ID_WIRE");
    // Any code from 3 up reads as four-wire.
    default: return "RS-485, 4 " + texts("ID_WIRE");
    }
}

bool ApplySerialChoice(std::vector<CPortInfo>& working_ports, const std::vector<int>& selected_ports,
                       const SerialChoice& choice)
{
    // A negative choice leaves the port's value alone. Others are stored without a check against
    // the table sizes.
    auto take = [](int32_t chosen, uint32_t& value) {
        if (chosen >= 0)
            value = uint32_t(chosen);
    };
    for (int number : selected_ports) {
        // The description has no "keep" value: an empty one replaces the port's own, on every
        // selected port.
        CPortInfo* port = FindPortByNumber(working_ports, number);
        if (!port)
            continue;
        // The serial settings dialog refuses a description that does not fit; should one come
        // anyway, it loses whole characters only.
        port->Description = CutText(choice.Description, boxtext::PORT_DESCRIPTION_SIZE);
        take(choice.Baudrate, port->Baudrate);
        take(choice.Parity, port->Parity);
        take(choice.DataBits, port->DataBits);
        take(choice.StopBits, port->StopBits);
        take(choice.FlowControl, port->FlowControl);
        take(choice.Interface, port->Interface);
    }
    // Depends on the selection alone, so it is true even when none of the selected numbers was
    // found in the list.
    return !selected_ports.empty();
}

} // namespace zgui
