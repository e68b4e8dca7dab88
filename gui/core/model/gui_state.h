// Everything the GUI knows at run time, in one object: the device, search-result and monitor
// lists, and the COM mappings with the bookkeeping of their numbers (com_mappings.h, which alone
// changes them). The program makes one and hands it to whoever needs it; tests make their own.
// Records are held by unique_ptr, so a pointer to one stays valid while it is in its list.
#pragma once

#include "com/com_mappings.h"
#include "model/datainfo.h"

#include <deque>
#include <memory>
#include <string>

namespace zgui {

using DeviceInfoList = std::deque<std::unique_ptr<CDeviceInfo>>;
using MonitorInfoList = std::deque<std::unique_ptr<CMonitorInfo>>;

struct GuiState {
    DeviceInfoList DeviceList;      // the device page
    DeviceInfoList FoundDeviceList; // the current search, in the order found
    MonitorInfoList MonitorTargetList;
    bool MonitorRunning = false; // the port monitor polls its targets (monitor/monitor_page.h)
    // ComMappingList (the mirror of ZERN.ini), UsedComList, PendingComList, ReservedComList and
    // PendingDeletions, read through it and changed only by its methods.
    ComMappings Mappings;

    // ZERN.ini and GUI.ini could not be read at start-up (or their folder was refused): no save
    // replaces them in this run, so that what they hold survives (own_files.h).
    bool MappingFileKept = false;
    bool OptionsFileKept = false;
    // Why the config folder was refused at start-up (its path and why), when that is why both
    // files are kept; "" otherwise.
    std::string ConfigFolderRefusal;
};

} // namespace zgui
