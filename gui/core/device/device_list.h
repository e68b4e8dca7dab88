// The device page's list: one row per device of DeviceList with the columns "#", model, MAC,
// address, server name, "Info" (login state or countdown) and COM numbers. A row carries its
// device's MAC as its key and is found again by it only.
#pragma once

#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/row_list.h"

#include <string>

namespace zgui {

enum DeviceColumn {
    DEVICE_COL_NO = 0,
    DEVICE_COL_TYPE,
    DEVICE_COL_MAC,
    DEVICE_COL_IP,
    DEVICE_COL_NAME,
    DEVICE_COL_INFO,
    DEVICE_COL_COM,
    DEVICE_COLUMNS,
};

// The address the list shows and device requests carry: the IPv6 text of a device listed by
// IPv6, else its IPv4 text.
const std::string& DeviceAddressText(const CDeviceInfo& device);

// Whether a device's reboot or upload countdown runs (no command may touch it then).
bool IsBusy(const CDeviceInfo& device);

// The "Info" text: an upload countdown (only when `count_upload`), else a reboot countdown, as the
// countdown key, the seconds and "ID_S" joined; else the login state's text ("" for no login).
// A login state the GUI does not know gives `unknown`.
std::string DeviceInfoText(const CDeviceInfo& device, const LanguageTexts& texts, bool count_upload,
                           const std::string& unknown = {});

// How a device's row is drawn: as counting down while the countdown its "Info" text shows runs
// (DeviceInfoText with the same `count_upload`), else normal. Told from the device, never from
// the row's text.
RowStyle DeviceRowStyle(const CDeviceInfo& device, bool count_upload);

// The COM numbers of the box's created mappings in list order, in decimal, joined by "," without
// blanks ("3,12"); "---" when the box has no mappings at all, "" when none is created.
std::string FormatPortList(const CComInfo& entry);

// Each device's COM-number text from its mapping on the COM page (the first whose address is the
// device's IPv4 or IPv6 address); "" for a device without one.
void UpdateDeviceComNumbers(GuiState& state);

// Empties the list and adds one row per device, numbered from 1 in list order (the list is not
// sorted again). The "Info" column leaves the upload countdown out, as a fresh row does.
void RebuildDeviceList(GuiState& state, IRowList& rows, const LanguageTexts& texts);

// Rewrites the address, server name, "Info" and COM cells of each row whose key still names a
// device; rows without a device keep their texts.
void RefreshDeviceList(GuiState& state, IRowList& rows, const LanguageTexts& texts);

} // namespace zgui
