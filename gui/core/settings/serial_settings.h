// The serial ports of the device settings dialog: the settings texts of its port list (a long
// form in the dialog's language when the list is built, a short fixed form once ports were
// edited), the interface types the serial settings dialog offers for the selected ports (only
// those every one of them supports), and how its choices go into the dialog's working port list.
// No widget here.
#pragma once

#include "files/language_texts.h"
#include "model/datainfo.h"

#include <string>
#include <vector>

namespace zgui {

// Items of the serial settings dialog's lists, by index.
extern const char* const BAUD_RATE_TEXTS[BAUDRATE_COUNT];  // "50" ... "921600"
extern const char* const DATA_BITS_TEXTS[DATA_BITS_COUNT]; // "5" ... "8"
extern const char* const STOP_BITS_TEXTS[STOP_BITS_COUNT]; // "1", "1.5/2"
extern const char* const PARITY_KEYS[PARITY_COUNT];        // "ID_NONE", "ID_PARITY_ODD", ...
extern const char* const FLOW_ITEM_KEYS[FLOW_COUNT];       // "ID_NONE", "ID_FLOW_CONTROL_RTSCTS", ...

// "9600, 8, None, 1, None": baud, data bits, parity, stop bits, flow control, with the parity
// and flow texts in the dialog's language. An index outside its table reads as its table's
// fallback (921600 baud, 8 data bits, 1 stop bit, no parity, RTS/CTS).
std::string LongSettingsText(const CPortInfo& port, const LanguageTexts& texts);
// "9600,N,8,1,No flowctrl": the same in fixed words, parity before the data bits.
std::string ShortSettingsText(const CPortInfo& port);

// The interface codes (0 RS-232, 1 RS-422, 2 RS-485 two-wire, 3 RS-485 four-wire) a port
// supports by the device's capability mask; a port without capability bits supports all four.
std::vector<uint32_t> PortInterfaces(uint32_t mask, int port_number);
// The codes every one of the ports supports, in code order.
std::vector<uint32_t> CommonInterfaces(uint32_t mask, const std::vector<int>& port_numbers);
// "RS-232", "RS-422", "RS-485, 2 <wire>", "RS-485, 4 <wire>".
std::string InterfaceText(uint32_t code, const LanguageTexts& texts);

// What the serial settings dialog's OK hands over for every selected port. A value of -1 keeps
// each port's own: a list the user left without a choice, or an interface when none was offered.
// The description must fit the box's field (boxtext::PORT_DESCRIPTION_SIZE bytes): the dialog
// refuses one that does not.
struct SerialChoice {
    std::string Description;
    int32_t Baudrate = -1;
    int32_t Parity = -1;
    int32_t DataBits = -1;
    int32_t StopBits = -1;
    int32_t FlowControl = -1;
    int32_t Interface = -1; // an interface code
};

// Writes the choice into each selected port of the working list (ports missing from it are
// passed over). Returns whether a port was selected (the list counts as edited then).
bool ApplySerialChoice(std::vector<CPortInfo>& working_ports, const std::vector<int>& selected_ports,
                       const SerialChoice& choice);

} // namespace zgui
