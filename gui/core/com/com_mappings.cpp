// The COM mappings and their numbers under one owner (see com_mappings.h).
#include "com/com_mappings.h"

#include "model/address_checks.h"
#include "model/diag.h"
#include "model/model_lookups.h"

#include "com_set.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace zgui {

static_assert(GUI_COM_MAX == uint32_t(com::GUI_NUMBER_MAX));

namespace {

bool GuiComNumber(uint32_t n) { return n >= uint32_t(com::NUMBER_MIN) && n <= GUI_COM_MAX; }

void AppendOnce(ComNumberList& list, uint32_t n)
{
    if (!list.Contains(n))
        list.Append(n);
}

void AppendSorted(ComNumberList& list, uint32_t n)
{
    list.Append(n);
    list.SortAscending();
}

// Calls `visit(box, port)` for every port mapping, boxes and their ports in list order.
template <typename Visit>
void ForEachMapping(ComInfoList& mappings, Visit visit)
{
    for (auto& box : mappings)
        for (CComPortInfo& port : box->Ports)
            visit(*box, port);
}

template <typename Visit>
void ForEachMapping(const ComInfoList& mappings, Visit visit)
{
    for (const auto& box : mappings)
        for (const CComPortInfo& port : box->Ports)
            visit(*box, port);
}

uint32_t After(uint32_t n) { return n >= GUI_COM_MAX ? 1 : n + 1; }

} // namespace

ComMappings ComMappings::Copy() const
{
    ComMappings copy;
    for (const auto& box : mappings_)
        copy.mappings_.push_back(std::make_unique<CComInfo>(*box));
    copy.used_ = used_;
    copy.pending_ = pending_;
    copy.reserved_ = reserved_;
    copy.deletions_ = deletions_;
    return copy;
}

// ---- Reading ----

const CComInfo* ComMappings::FindComInfoByIp(std::string_view address) const
{
    for (const auto& box : mappings_)
        if (SameAddressText(box->IP, address))
            return box.get();
    return nullptr;
}

const CComPortInfo* ComMappings::ResolveComRow(const ComRowKey& row, const CComInfo** box) const
{
    const CComInfo* found = FindComInfoByIp(row.ip);
    const CComPortInfo* port = found ? FindComPortByPort(*found, row.port) : nullptr;
    if (port && box)
        *box = found;
    return port;
}

uint32_t ComMappings::FindFreeComNumber(uint32_t start) const
{
    std::vector<uint32_t> taken;
    for (const ComNumberList* list : { &used_, &pending_, &reserved_ })
        taken.insert(taken.end(), list->begin(), list->end());
    std::sort(taken.begin(), taken.end());
    uint32_t n = start == 0 ? 1 : start;
    for (uint32_t t : taken) {
        if (t < n)
            continue;
        if (t > n)
            break;
        ++n;
    }
    return GuiComNumber(n) ? n : 0;
}

// The owner changes only records it holds, so casting the lookups' constness away is safe.
CComInfo* ComMappings::FindBox(std::string_view address) { return const_cast<CComInfo*>(FindComInfoByIp(address)); }

CComPortInfo* ComMappings::FindPort(const ComRowKey& row, CComInfo** box)
{
    const CComInfo* found = nullptr;
    const CComPortInfo* port = ResolveComRow(row, &found);
    if (port && box)
        *box = const_cast<CComInfo*>(found);
    return const_cast<CComPortInfo*>(port);
}

// ---- What the engine and ZERN.ini say ----

void ComMappings::Load(ComInfoList mappings)
{
    mappings_ = std::move(mappings);
    pending_.Clear();
    reserved_.Clear();
    deletions_.clear();
    ForEachMapping(mappings_, [&](CComInfo&, CComPortInfo& port) {
        if ((port.Enabled && !port.Created) || (!port.Enabled && port.Created))
            pending_.Append(port.ComPort);
    });
}

void ComMappings::TakeUsedComList(ComNumberList used) { used_ = std::move(used); }

// ---- The user's changes ----

bool ComMappings::AddFoundBoxes(ComInfoList boxes)
{
    for (auto& box : boxes) {
        for (uint8_t p = 1; p <= box->PortCount; ++p) {
            const uint32_t com = FindFreeComNumber(1);
            if (com == 0) {
                // Give back the numbers taken so far.
                for (const auto& taken : boxes)
                    for (const CComPortInfo& port : taken->Ports) {
                        pending_.RemoveFirst(port.ComPort);
                        reserved_.RemoveFirst(port.ComPort);
                    }
                return false;
            }
            AppendSorted(pending_, com);
            AppendSorted(reserved_, com);
            CComPortInfo port(p);
            port.ComPort = uint16_t(com);
            port.Enabled = 1;
            box->Ports.push_back(port);
        }
    }
    for (auto& box : boxes)
        mappings_.push_back(std::move(box));
    return true;
}

bool ComMappings::AddTypedBox(std::unique_ptr<CComInfo> box)
{
    for (uint8_t p = 1; p <= box->PortCount; ++p) {
        const uint32_t com = FindFreeComNumber(0);
        if (com == 0) {
            for (const CComPortInfo& taken : box->Ports)
                pending_.RemoveFirst(taken.ComPort);
            return false;
        }
        // Pending at once, so that the next port gets the next free number.
        pending_.Append(com);
        CComPortInfo port(p);
        port.ComPort = uint16_t(com);
        port.Created = 0;
        port.Enabled = 1;
        box->Ports.push_back(port);
    }
    mappings_.push_back(std::move(box));
    return true;
}

void ComMappings::ImportComList(ComInfoList ImportedComMappingList)
{
    for (auto& box : ImportedComMappingList) {
        for (const CComPortInfo& port : box->Ports)
            if (port.Enabled)
                pending_.Append(port.ComPort);
        mappings_.push_back(std::move(box));
    }
    pending_.SortAscending();
}

void ComMappings::RemoveBox(std::string_view address)
{
    const CComInfo* target = FindBox(address);
    if (!target)
        return;
    bool added = false;
    for (const CComPortInfo& port : target->Ports) {
        if (port.Created && port.Enabled) {
            // The engine holds its COM port: the apply deletes it.
            deletions_.push_back({ port.ComPort, target->IP, port.PortNumber });
            pending_.Append(port.ComPort);
            added = true;
        } else if (!port.Created && port.Enabled) {
            // Its number only waited to be created: free it again.
            pending_.RemoveFirst(port.ComPort);
            reserved_.RemoveFirst(port.ComPort);
        }
    }
    mappings_.erase(
        std::find_if(mappings_.begin(), mappings_.end(), [target](const auto& box) { return box.get() == target; }));
    if (added)
        pending_.SortAscending();
}

void ComMappings::Enable(const ComRowKey& row)
{
    CComPortInfo* port = FindPort(row);
    if (!port || port->Enabled)
        return;
    if (port->Created)
        pending_.RemoveFirst(port->ComPort); // its COM port stays
    else
        AppendSorted(pending_, port->ComPort);
    port->Enabled = 1;
}

void ComMappings::Disable(const ComRowKey& row)
{
    CComPortInfo* port = FindPort(row);
    if (!port || !port->Enabled)
        return;
    port->Enabled = 0;
    if (port->Created) {
        AppendSorted(pending_, port->ComPort); // the apply deletes its port
    } else {
        // Nothing to delete: the number only waited to be created.
        pending_.RemoveFirst(port->ComPort);
        reserved_.RemoveFirst(port->ComPort);
    }
}

// The lowest free number from `start`, going round to COM1 after COM256; 0 when none is free.
uint32_t ComMappings::FindFreeWrapping(uint32_t start) const
{
    const uint32_t n = FindFreeComNumber(start);
    return n != 0 || start <= 1 ? n : FindFreeComNumber(1);
}

// An enabled mapping gives up its number: the COM port the engine holds is to be deleted, a
// number that only waited to be created is free again.
void ComMappings::ReleaseForRenumber(const CComInfo& box, CComPortInfo& port)
{
    if (port.Created) {
        deletions_.push_back({ port.ComPort, box.IP, port.PortNumber });
        pending_.Append(port.ComPort);
        port.Created = 0;
    } else {
        pending_.RemoveFirst(port.ComPort);
    }
}

bool ComMappings::Renumber(const std::vector<ComRowKey>& rows, uint32_t number)
{
    // What is changed, to put back when a later row finds no free number.
    const ComNumberList pending_before = pending_;
    const std::vector<ComPortDeletion> deletions_before = deletions_;
    std::vector<std::pair<CComPortInfo*, CComPortInfo>> ports_before;
    auto undo = [&] {
        pending_ = pending_before;
        deletions_ = deletions_before;
        for (auto& [port, before] : ports_before)
            *port = before;
    };

    bool first = true;
    bool changed = false;
    uint32_t next = 0;
    for (const ComRowKey& key : rows) {
        CComInfo* box = nullptr;
        CComPortInfo* port = FindPort(key, &box);
        if (!port)
            continue;
        ports_before.emplace_back(port, *port);
        // The first row keeps a number it already has; each further one gives up its number
        // before it looks for the next free one.
        const bool renumber = port->Enabled && (!first || number != port->ComPort);
        if (renumber)
            ReleaseForRenumber(*box, *port);
        const uint32_t given = first ? number : FindFreeWrapping(next);
        if (given == 0) {
            undo();
            return false;
        }
        if (renumber) {
            pending_.Append(given);
            changed = true;
        }
        port->ComPort = uint16_t(given);
        first = false;
        next = After(given);
    }
    if (changed)
        pending_.SortAscending();
    return true;
}

// ---- What the COM list's refresh learns ----

void ComMappings::BeginStatusRefresh()
{
    for (auto& box : mappings_)
        box->AllPortsIdle = 1;
}

void ComMappings::NoteConnectionStatus(const ComRowKey& row, int32_t status)
{
    CComInfo* box = nullptr;
    CComPortInfo* port = FindPort(row, &box);
    if (!port)
        return;
    port->ConnectionStatus = status;
    if (status != 0)
        box->AllPortsIdle = 0;
}

void ComMappings::NoteComExists(const ComRowKey& row, int32_t exists)
{
    CComPortInfo* port = FindPort(row);
    if (!port)
        return;
    port->ComExists = exists;
    if (exists == 0 && port->MissingCount < 2)
        ++port->MissingCount;
    if (exists != 0)
        reserved_.RemoveFirst(port->ComPort);
}

void ComMappings::NoteBoxIdle(std::string_view address, bool idle)
{
    if (CComInfo* box = FindBox(address))
        box->AllPortsIdle = idle ? 1 : 0;
}

// ---- The engine's ports ----

// One create or rebuild; marks the port and keeps UsedComList.
ComMappings::Answer ComMappings::MakePort(IComPortEngine& engine, const CComInfo& box, CComPortInfo& port, bool rebuild)
{
    if (!engine.Asked(rebuild ? ComPortRequest::Rebuild : ComPortRequest::Create, port.ComPort, box.IP,
                      port.PortNumber))
        return Answer::Unasked;
    if (!engine.ApplyComMapping(box, port, rebuild)) {
        port.CreateFailed = 1;
        return Answer::Refused;
    }
    if (!rebuild && !used_.Contains(port.ComPort))
        AppendSorted(used_, port.ComPort);
    port.Created = 1;
    return Answer::Done;
}

// One delete; a number the engine does not hold is not asked for.
ComMappings::Answer ComMappings::DeletePort(IComPortEngine& engine, uint32_t com, const std::string& ip,
                                            uint8_t box_port)
{
    if (!used_.Contains(com))
        return Answer::Refused;
    if (!engine.Asked(ComPortRequest::Delete, com, ip, box_port))
        return Answer::Unasked;
    if (!engine.DeleteComPort(com, ip, box_port))
        return Answer::Refused;
    used_.RemoveFirst(com);
    return Answer::Done;
}

void ComMappings::RestoreComMappings(IComPortEngine& engine)
{
    std::set<uint32_t> applied;
    ForEachMapping(mappings_, [&](CComInfo& box, CComPortInfo& port) {
        if (port.Enabled == 0)
            return;
        if (!applied.insert(port.ComPort).second) {
            DiagLine("COM" + std::to_string(port.ComPort) + " of " + box.IP + " port " + std::to_string(port.PortNumber)
                     + " not restored: an earlier mapping has it");
            port.CreateFailed = 1;
            return;
        }
        // The engine's bridge outlives the GUI: a number it still holds is rebuilt, so the port
        // stays usable for applications that have it open.
        MakePort(engine, box, port, used_.Contains(port.ComPort));
    });
}

void ComMappings::RemakeLostPorts(IComPortEngine& engine)
{
    ForEachMapping(mappings_, [&](CComInfo& box, CComPortInfo& port) {
        if (port.Enabled == 0 || used_.Contains(port.ComPort))
            return;
        port.Created = 0;
        MakePort(engine, box, port, false);
    });
}

ComApplyRefusals ComMappings::ApplyPendingChanges(IComPortEngine& engine)
{
    ComApplyRefusals refusals;
    ScreenNewMappings(refusals);
    CreateAndDisable(engine, refusals);
    DeleteRecordedPorts(engine, refusals);
    ReleaseSettledNumbers();
    return refusals;
}

// A new mapping (enabled, no COM port yet) is disabled and reported when the system uses its
// number, or when a mapping that holds its port or an earlier new mapping has that number.
void ComMappings::ScreenNewMappings(ComApplyRefusals& refusals)
{
    std::set<uint32_t> claimed;
    ForEachMapping(mappings_, [&](CComInfo&, CComPortInfo& port) {
        if (port.Enabled && port.Created)
            claimed.insert(port.ComPort);
    });
    ForEachMapping(mappings_, [&](CComInfo&, CComPortInfo& port) {
        if (!port.Enabled || port.Created)
            return;
        if (used_.Contains(port.ComPort)) {
            port.Enabled = 0;
            AppendOnce(refusals.used_in_os, port.ComPort);
        } else if (!claimed.insert(port.ComPort).second) {
            port.Enabled = 0;
            AppendOnce(refusals.duplicate, port.ComPort);
        }
    });
}

// Creates the ports of enabled mappings without one, deletes those of disabled mappings.
void ComMappings::CreateAndDisable(IComPortEngine& engine, ComApplyRefusals& refusals)
{
    ForEachMapping(mappings_, [&](CComInfo& box, CComPortInfo& port) {
        if (port.Enabled && !port.Created) {
            if (MakePort(engine, box, port, false) == Answer::Refused)
                refusals.create_failed.Append(port.ComPort);
        } else if (!port.Enabled && port.Created) {
            // A port the system no longer has is disabled already.
            if (!used_.Contains(port.ComPort)) {
                port.Created = 0;
                return;
            }
            switch (DeletePort(engine, port.ComPort, box.IP, port.PortNumber)) {
            case Answer::Done: port.Created = 0; break;
            case Answer::Refused:
                // The engine keeps the port, so the mapping stays as it is in force.
                port.Enabled = 1;
                refusals.disable_failed.Append(port.ComPort);
                break;
            case Answer::Unasked: break;
            }
        }
    });
}

bool ComMappings::HeldByMapping(uint32_t com) const
{
    bool held = false;
    ForEachMapping(mappings_, [&](const CComInfo&, const CComPortInfo& port) {
        held = held || (port.Created && port.ComPort == com);
    });
    return held;
}

// Deletes the ports of removed and renumbered mappings; a refused deletion stays recorded.
void ComMappings::DeleteRecordedPorts(IComPortEngine& engine, ComApplyRefusals& refusals)
{
    std::vector<ComPortDeletion> kept;
    for (const ComPortDeletion& deletion : deletions_) {
        // A port a mapping holds is never deleted; one the system no longer has needs no delete.
        if (HeldByMapping(deletion.ComPort) || !used_.Contains(deletion.ComPort))
            continue;
        const Answer answer = DeletePort(engine, deletion.ComPort, deletion.IP, deletion.PortNumber);
        if (answer != Answer::Done)
            kept.push_back(deletion);
        if (answer == Answer::Refused)
            refusals.remove_failed.Append(deletion.ComPort);
    }
    deletions_ = std::move(kept);
}

void ComMappings::NoteUnaskedPortMade(uint32_t com, const std::string& ip, uint8_t box_port)
{
    if (!used_.Contains(com))
        AppendSorted(used_, com);
    if (HeldByMapping(com))
        return;
    deletions_.push_back({ com, ip, box_port });
    AppendSorted(pending_, com);
}

void ComMappings::NoteUnaskedPortDeleted(uint32_t com)
{
    used_.RemoveFirst(com);
    ForEachMapping(mappings_, [&](CComInfo&, CComPortInfo& port) {
        if (!port.Created || port.ComPort != com)
            return;
        port.Created = 0;
        if (port.Enabled)
            AppendSorted(pending_, com); // the next apply makes it again
        else
            pending_.RemoveFirst(com); // nothing left to delete
    });
    const auto recorded = [com](const ComPortDeletion& deletion) { return deletion.ComPort == com; };
    for (auto it = std::find_if(deletions_.begin(), deletions_.end(), recorded); it != deletions_.end();
         it = std::find_if(deletions_.begin(), deletions_.end(), recorded)) {
        deletions_.erase(it);
        pending_.RemoveFirst(com);
    }
}

// PendingComList keeps one entry per change still to make, so that numbers of removed or refused
// mappings are free again; ReservedComList keeps only numbers an enabled mapping has.
void ComMappings::ReleaseSettledNumbers()
{
    ComNumberList pending;
    std::set<uint32_t> wanted;
    ForEachMapping(mappings_, [&](CComInfo&, CComPortInfo& port) {
        // A disabled mapping keeps its port only when its delete was not asked.
        if (port.Enabled != port.Created)
            pending.Append(port.ComPort);
        if (port.Enabled)
            wanted.insert(port.ComPort);
    });
    for (const ComPortDeletion& deletion : deletions_)
        pending.Append(deletion.ComPort);
    pending_ = pending;

    ComNumberList reserved;
    for (uint32_t n : reserved_)
        if (wanted.count(n))
            reserved.Append(n);
    reserved_ = reserved;
}

} // namespace zgui
