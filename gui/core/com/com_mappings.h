// The COM mappings and the bookkeeping of their COM numbers, kept consistent by one owner: the
// mappings (ComMappingList, the mirror of ZERN.ini), the numbers the engine holds (UsedComList),
// the numbers the next apply acts on (PendingComList), the numbers given to new ports and not yet
// seen to exist (ReservedComList) and the old ports the next apply deletes (PendingDeletions).
// The mappings' Enabled and Created flags, the pending numbers and the deletion records make the
// apply plan: what the next apply creates and deletes. Every change goes through a method here;
// everyone else gets const access. The commands and dialogs decide and ask the engine what they
// need to know; the engine's create, rebuild and delete requests go through IComPortEngine.
//
// What holds after every method:
//  - PendingComList holds one entry per change the next apply makes: the number of each enabled
//    mapping without its COM port, of each disabled mapping whose port is still there, and of each
//    deletion record. One exception: a port the engine lost, and refused to make again when it came
//    back (RemakeLostPorts), is made by the next apply without being pending.
//  - Removing or renumbering a mapping whose port exists leaves a deletion record (its number,
//    box address and box port) until an apply has deleted that port or found it gone.
//  - Removing or disabling a mapping whose port was never made frees its number: it is neither
//    pending nor reserved any more.
//  - ReservedComList holds numbers Add COM gave to new ports; each leaves it when its port is seen
//    to exist, when its mapping is removed or disabled, and at an apply when no enabled mapping
//    has it.
//
// GUI thread only.
#pragma once

#include "com/com_number_list.h"
#include "model/datainfo.h"
#include "model/read_only_list.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// The COM numbers the GUI works with are COM1 to COM256, those the engine's COM map reports.
constexpr uint32_t GUI_COM_MAX = 256;

using ComInfoList = std::deque<std::unique_ptr<CComInfo>>;
using ComMappingView = ReadOnlyList<CComInfo>;

// A row of the COM list as its texts name its mapping: the box address and the box port.
struct ComRowKey {
    std::string ip;
    int port = 0;

    bool operator==(const ComRowKey&) const = default;
};

// What an apply could not do, by COM number in walking order; each list is one report.
struct ComApplyRefusals {
    ComNumberList disable_failed; // the engine kept the port: the mapping is enabled again
    ComNumberList remove_failed;  // the engine kept the port: its deletion stays for the next apply
    ComNumberList used_in_os;     // a new mapping's number was taken: saved disabled
    ComNumberList duplicate;      // a new mapping's number an earlier mapping has: saved disabled
    ComNumberList create_failed;  // the engine refused the create: the number stays pending
};

// The engine's requests about one COM port.
enum class ComPortRequest { Create, Rebuild, Delete };

// The engine's side of the COM ports, as the owner asks for it (com_manage.h sends the requests).
class IComPortEngine {
public:
    virtual ~IComPortEngine() = default;
    // Makes the COM port of one mapping: a rebuild of a number the engine holds, else a create.
    // True when the engine did.
    virtual bool ApplyComMapping(const CComInfo& box, const CComPortInfo& port, bool rebuild) = 0;
    // Deletes COM port `com`, which served box port `box_port` of the box at `ip`; true when the
    // engine did.
    virtual bool DeleteComPort(uint32_t com, const std::string& ip, uint8_t box_port) = 0;
    // Whether the engine has been asked this request at all. One it was not asked (the mappings
    // changed while a worker asked for them, com_port_work.h) is not made: its mapping stays as it
    // is, nothing is reported, and the next apply asks for it.
    virtual bool Asked(ComPortRequest, uint32_t /*com*/, const std::string& /*ip*/, uint8_t /*box_port*/)
    {
        return true;
    }
};

class ComMappings {
public:
    // A copy with copies of every record, for work on another thread (com_port_work.h).
    ComMappings Copy() const;

    // ---- Reading ----
    ComMappingView ComMappingList() const { return ComMappingView(mappings_); }
    const ComNumberList& UsedComList() const { return used_; } // ascending
    const ComNumberList& PendingComList() const { return pending_; }
    const ComNumberList& ReservedComList() const { return reserved_; }
    const std::vector<ComPortDeletion>& PendingDeletions() const { return deletions_; }

    // The first mapping whose address is `address` (compared as SameAddressText does), or nullptr.
    const CComInfo* FindComInfoByIp(std::string_view address) const;
    // The port mapping a row names, or nullptr (and `box` untouched) when it is gone.
    const CComPortInfo* ResolveComRow(const ComRowKey& row, const CComInfo** box = nullptr) const;
    // The lowest COM number from `start` (1 when 0) up to 256 that is in none of UsedComList,
    // PendingComList and ReservedComList; 0 when every one is taken.
    uint32_t FindFreeComNumber(uint32_t start) const;

    // ---- What the engine and ZERN.ini say ----
    // The mappings ZERN.ini holds, in place of the present ones, with their flags as they come;
    // pending are the changes those flags call for (none for a file just read), nothing is
    // reserved and no deletion is recorded. UsedComList stays.
    void Load(ComInfoList mappings);
    // The engine's COM map, ascending, in place of UsedComList.
    void TakeUsedComList(ComNumberList used);

    // ---- The user's changes; the next apply carries them out ----
    // Add COM: boxes without ports, each given one enabled mapping per box port with the lowest
    // free number, which is pending and reserved at once (both lists kept ascending) so that the
    // next port gets the next one. False, with nothing changed, when COM1 to COM256 hold too few
    // free numbers for them all (the lists come back sorted).
    bool AddFoundBoxes(ComInfoList boxes);
    // Add COM by IP: as AddFoundBoxes for one box, but its numbers are appended to PendingComList
    // unsorted and not reserved.
    bool AddTypedBox(std::unique_ptr<CComInfo> box);
    // A COM list import: every port keeps its file's number, never another (an application may
    // be set up for it); the enabled ones are pending (ascending), for the next apply to create or,
    // when the number is taken, to save disabled and report. Disabled ports are not pending.
    void ImportComList(ComInfoList ImportedComMappingList);

    // Removes the first mapped box at `address` with all its port mappings: each created,
    // enabled port becomes a deletion record with its number pending (ascending), each port still
    // waiting to be created gives its number back to PendingComList and ReservedComList.
    void RemoveBox(std::string_view address);
    // Switches a disabled mapping on: a port that still exists takes its number out of
    // PendingComList, any other puts it in (ascending). Nothing for an enabled mapping.
    void Enable(const ComRowKey& row);
    // Switches an enabled mapping off: a port never created frees its number from PendingComList
    // and ReservedComList; a created port's number is pending (ascending) so that the apply
    // deletes it. Whether an application has that port open is the caller's to ask first.
    void Disable(const ComRowKey& row);
    // The COM number dialog's OK: the first row that names a mapping gets `number` (1 to 256),
    // each further one the lowest number free in all three lists after the one before it, going
    // round to COM1 after COM256. An enabled mapping that changes number gives up its old one: a
    // created port becomes a deletion record (old number pending, Created cleared), a number not
    // created yet leaves PendingComList; the new number is pending (ascending). A disabled mapping
    // only changes number. False, with nothing changed, when a further row finds no free number.
    bool Renumber(const std::vector<ComRowKey>& rows, uint32_t number);

    // ---- What the COM list's refresh learns of the ports ----
    // A refresh begins: every box counts as idle until a port of it reports an application.
    void BeginStatusRefresh();
    // The connection status of a row's port (0 not open, 1 open, 2 connected); open makes its box
    // not idle.
    void NoteConnectionStatus(const ComRowKey& row, int32_t status);
    // Whether a row's COM port exists: an absent one counts up its missing count (to 2), an
    // existing one's number is no longer reserved.
    void NoteComExists(const ComRowKey& row, int32_t exists);
    // Whether the remove command found every port of the box at `address` idle.
    void NoteBoxIdle(std::string_view address, bool idle);

    // ---- The engine's ports made, mended and brought in line ----
    // At start-up, after the used numbers were taken: every enabled mapping in list order is made
    // again, rebuilt when the engine still holds its number (its bridge outlived the last GUI),
    // else created. A number an earlier mapping of this restore took is not sent again: that
    // mapping is marked CreateFailed.
    void RestoreComMappings(IComPortEngine& engine);
    // The engine came back, its used numbers taken: the port of each enabled mapping it lacks is
    // created again (Created cleared first; a refusal marks it CreateFailed).
    void RemakeLostPorts(IComPortEngine& engine);
    // The apply, once the used numbers were taken, in its order; every pass runs whatever an
    // earlier one found:
    //  1. screens the new mappings against the mappings and the used numbers: a number an earlier
    //     enabled mapping has is a duplicate, a number in use in the system is refused; either
    //     disables the new mapping (the first claimant in list order keeps its number);
    //  2. creates each enabled mapping without a port (never a rebuild) and deletes the port of
    //     each disabled mapping that has one; a port that no longer exists needs no delete, a
    //     refused delete enables the mapping again;
    //  3. deletes the ports of the deletion records, but for a port a mapping holds or one that
    //     no longer exists; a refused deletion keeps its record;
    //  4. PendingComList keeps only the numbers still to create or delete, ReservedComList only
    //     numbers of enabled mappings.
    //  A request the engine was not asked (IComPortEngine::Asked) leaves its mapping, or its
    //  deletion record, as it is and pending for the next apply, without a report.
    ComApplyRefusals ApplyPendingChanges(IComPortEngine& engine);
    // A worker's request the mappings, changed meanwhile, no longer asked for (com_port_work.h):
    // the port the engine made is held, and recorded for deletion unless a mapping holds it ...
    void NoteUnaskedPortMade(uint32_t com, const std::string& ip, uint8_t box_port);
    // ... the port the engine deleted is no longer held, by the engine nor by a mapping.
    void NoteUnaskedPortDeleted(uint32_t com);

private:
    enum class Answer { Done, Refused, Unasked };

    CComInfo* FindBox(std::string_view address);
    CComPortInfo* FindPort(const ComRowKey& row, CComInfo** box = nullptr);
    Answer MakePort(IComPortEngine& engine, const CComInfo& box, CComPortInfo& port, bool rebuild);
    Answer DeletePort(IComPortEngine& engine, uint32_t com, const std::string& ip, uint8_t box_port);
    uint32_t FindFreeWrapping(uint32_t start) const;
    void ReleaseForRenumber(const CComInfo& box, CComPortInfo& port);
    void ScreenNewMappings(ComApplyRefusals& refusals);
    void CreateAndDisable(IComPortEngine& engine, ComApplyRefusals& refusals);
    void DeleteRecordedPorts(IComPortEngine& engine, ComApplyRefusals& refusals);
    bool HeldByMapping(uint32_t com) const;
    void ReleaseSettledNumbers();

    ComInfoList mappings_;
    ComNumberList used_;
    ComNumberList pending_;
    ComNumberList reserved_;
    std::vector<ComPortDeletion> deletions_;
};

} // namespace zgui
