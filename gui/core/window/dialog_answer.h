// What a dialog's core step tells its widget: which message to show, if any, and whether the
// dialog's work is done. The widget only carries it out.
#pragma once

#include "files/language_texts.h"
#include "window/gui_interfaces.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zgui {

struct DialogAnswer {
    std::string message_key; // the language key of the message to show; "" for none
    MessageKind message_kind = MessageKind::Error;
    bool done = false; // the dialog closes (after the message); else it stays open for another try
};

// What the answer of a box request (login, logout, a new address) comes to once it is applied to
// the device on the GUI thread: what its dialog shows, the information log's row, and whether the
// box now restarts. The caller writes the row, redraws the device list and shows the answer.
struct RequestOutcome {
    DialogAnswer answer;
    std::string log_row {};  // "" for none
    bool restarting = false; // the box restarts: its reboot wait may open, the device page counts down
};

// The text of a message by its key. An address clash (ID_DUPLICATE_IP) reads its
// text, a line break and the text of ID_UNIQUE_IP.
inline std::string MessageText(const LanguageTexts& texts, const std::string& key)
{
    std::string text = texts(key);
    if (key == "ID_DUPLICATE_IP")
        text += "\n" + texts("ID_UNIQUE_IP");
    return text;
}

// The refusal of a text that does not fit a box's field of `field_size` bytes (its terminating
// zero included): `name` (a field's label or a file's key), the text of ID_TEXT_TOO_LONG, the
// bytes the field holds, the text of ID_TEXT_BYTES.
inline std::string TooLongText(const LanguageTexts& texts, const std::string& name, size_t field_size)
{
    return name + texts("ID_TEXT_TOO_LONG") + std::to_string(field_size - 1) + texts("ID_TEXT_BYTES");
}

} // namespace zgui
