// The COM mapping page's list: one row per port mapping of ComMappingList with the columns "#",
// model, box address, box port, "COM<n>" and the connection state, and the status refresh that
// asks the engine about each mapping's COM port. A row carries its mapping's address and port as
// its key and is found again by it.
#pragma once

#include "engine/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/row_list.h"

#include <cstdint>
#include <string>

namespace zgui {

enum ComColumn {
    COM_COL_NO = 0,
    COM_COL_TYPE,
    COM_COL_IP,
    COM_COL_PORT,
    COM_COL_COM_PORT,
    COM_COL_STATUS,
    COM_COLUMNS,
};

// Asks the engine about COM port `com` with the status or the existence query (`code`): true
// with its 32-bit answer in *value when an accepted reply came.
bool AskComPort(IRequestChannel& channel, uint8_t code, uint16_t com, uint32_t* value);

// "Not open", "Open, not connected" or "Connected" for a mapping's connection status.
std::string ComStatusText(const CComPortInfo& port, const LanguageTexts& texts);

// The mapping a row of the COM list stands for (its key).
ComRowKey ComRowOf(const IRowList& rows, int row);

// Empties the list and adds one row per port mapping, entry by entry, numbered from 1. No
// request is sent.
void RebuildComList(const GuiState& state, IRowList& rows, const LanguageTexts& texts);

// For each row's enabled mapping asks the engine whether an application has its COM port open
// and whether the port exists, keeps the answers on the mapping (an unanswered question keeps
// the last answer) and rewrites the row; a disabled mapping is shown closed without asking. A
// COM number seen to exist is no longer reserved. The steps of com_status_poll.h at once, on the
// calling thread.
void RefreshComStatus(GuiState& state, IRequestChannel& channel, IRowList& rows, const LanguageTexts& texts);
// Rewrites each row from the answers its mapping keeps, asking nothing (while the engine works
// for a box, or asks the engine's answers on a worker); a disabled mapping reads closed.
void RedrawComStatus(GuiState& state, IRowList& rows, const LanguageTexts& texts);

} // namespace zgui
