// Everything the GUI knows at run time, in one object: the device, search-result, COM-mapping and
// monitor lists, and the COM-number lists of the COM-number manager and the COM actions. The
// program makes one and hands it to whoever needs it; tests make their own. Records are held by
// unique_ptr, so a pointer to one stays valid while it is in its list.
#pragma once

#include "com_number_list.h"
#include "datainfo.h"

#include <deque>
#include <memory>
#include <vector>

namespace zgui {

using DeviceInfoList = std::deque<std::unique_ptr<CDeviceInfo>>;
using ComInfoList = std::deque<std::unique_ptr<CComInfo>>;
using MonitorInfoList = std::deque<std::unique_ptr<CMonitorInfo>>;

struct GuiState {
    DeviceInfoList DeviceList;      // the device page
    DeviceInfoList FoundDeviceList; // the current search, in the order found
    MonitorInfoList MonitorTargetList;
    bool MonitorRunning = false; // the port monitor polls its targets (monitor_commands.h)
    ComInfoList ComMappingList;         // the mappings in force; the mirror of ZERN.ini
    ComInfoList ImportedComMappingList; // read from an imported COM list file

    ComNumberList UsedComList;     // in use in the system as the engine reports them, ascending
    ComNumberList PendingComList;  // handed out, still to be created or deleted by the next apply
    ComNumberList ReservedComList; // given to new ports and not yet seen to exist
    // Work lists of the COM actions.
    ComNumberList BusyComList;
    ComNumberList WaitingComList;
    // The COM ports the next apply deletes (com_apply.h). Removing a created mapping, or giving
    // it a new number, adds the record of its old port here (and the old number to
    // PendingComList). Disabling needs no record: the mapping keeps Created and gets Enabled 0.
    std::vector<ComPortDeletion> PendingDeletions;

    // ZERN.ini and GUI.ini could not be read at start-up (or their folder was refused): no save
    // replaces them in this run, so that what they hold survives (own_files.h).
    bool MappingFileKept = false;
    bool OptionsFileKept = false;
};

} // namespace zgui
