// Scripted backends of the GUI request service (see fake_backends.h).
#include "fake_backends.h"

namespace ztest {

// Gives the scripted result for a call, looked up by its bare name and not by the recorded line,
// so an entry "ad_alive" in answers covers every address. A name without an entry gets
// `otherwise`, RSP_OK unless the caller says differently. Methods that go through here first add
// their line to calls, so a scripted failure is still seen by count and called. The slot, setting,
// query and program methods use their own script fields instead, and there an entry in answers
// changes nothing.
int FakeBackends::answer(const std::string& call, int otherwise) const
{
    auto it = answers.find(call);
    return it == answers.end() ? otherwise : it->second;
}

// Matches by leading text alone, so "vmcc_set" counts vmcc_set_u32 and vmcc_set_str together, and
// a setting name also counts longer names that begin with it.
int FakeBackends::count(const std::string& prefix) const
{
    int n = 0;
    // A line shorter than the prefix compares unequal, so it adds 0.
    for (const std::string& c : calls)
        n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The whole line must match, every argument and space included; count is the one for partial
// lines.
bool FakeBackends::called(const std::string& line) const
{
    for (const std::string& c : calls)
        if (c == line)
            return true;
    return false;
}

int FakeBackends::ad_start_broadcast(int timeout_s)
{
    calls.push_back("ad_start_broadcast " + std::to_string(timeout_s));
    return answer("ad_start_broadcast");
}

int FakeBackends::ad_start_range(int timeout_s, const std::string& address)
{
    calls.push_back("ad_start_range " + std::to_string(timeout_s) + " " + address);
    return answer("ad_start_range");
}

int FakeBackends::ad_stop()
{
    calls.push_back("ad_stop");
    return answer("ad_stop");
}

int FakeBackends::ad_query(GuiFoundBox* box)
{
    calls.push_back("ad_query");
    // The end is reported through query_end, and *box is then left as the caller had it.
    if (found.empty())
        return query_end;
    *box = found.front();
    found.pop_front();
    // The last box is announced as having more behind it too; the caller learns of the end only
    // from the next call.
    return AD_RSP_QUERY_DATA_AND_PENDIN;
}

int FakeBackends::ad_cross_login(const std::string& mac, const std::string& user, const std::string& password)
{
    calls.push_back("ad_cross_login " + mac + " " + user + " " + password);
    return answer("ad_cross_login");
}

int FakeBackends::ad_cross_logout(const std::string& mac)
{
    calls.push_back("ad_cross_logout " + mac);
    return answer("ad_cross_logout");
}

int FakeBackends::ad_cross_set(int32_t value_type, const std::string& mac, const std::string& name,
                               const std::string& value)
{
    calls.push_back("ad_cross_set " + std::to_string(value_type) + " " + mac + " " + name + " " + value);
    return answer("ad_cross_set");
}

int FakeBackends::ad_alive(const std::string& address)
{
    calls.push_back("ad_alive " + address);
    return answer("ad_alive");
}

// Takes the lowest slot not in use. free_slots is the size of the range, not what remains: with 2
// and slot 0 used it gives 1, and the call after that gives -1.
int FakeBackends::vmcc_do_create(const std::string& address, int port, int instance)
{
    calls.push_back("vmcc_do_create " + address + " " + std::to_string(port) + " " + std::to_string(instance));
    for (int s = 0; s < free_slots; ++s) {
        if (!used.count(s)) {
            used.insert(s);
            return s;
        }
    }
    return -1;
}

// Deleting a slot that is not in use changes nothing but is still recorded; a freed slot is the
// next candidate for vmcc_do_create.
void FakeBackends::vmcc_do_delete(int slot)
{
    calls.push_back("vmcc_do_delete " + std::to_string(slot));
    used.erase(slot);
}

// Leaves no line in calls, so tests that compare calls do not see these lookups.
bool FakeBackends::vmcc_slot_used(int slot) { return used.count(slot) != 0; }

int FakeBackends::vmcc_check_connect(int slot)
{
    calls.push_back("vmcc_check_connect " + std::to_string(slot));
    return connect_ok ? 1 : -1;
}

int FakeBackends::vmcc_auth(int slot, const std::string& user, const std::string& password)
{
    calls.push_back("vmcc_auth " + std::to_string(slot) + " " + user + " " + password);
    // Success has its own code here, unlike in vmcc_login, so the RSP_OK default would not do.
    return answer("vmcc_auth", VMCC_RSP_AUTH_OK);
}

int FakeBackends::vmcc_login(int slot, const std::string& user, const std::string& password)
{
    calls.push_back("vmcc_login " + std::to_string(slot) + " " + user + " " + password);
    return answer("vmcc_login");
}

int FakeBackends::vmcc_logout(int slot)
{
    calls.push_back("vmcc_logout " + std::to_string(slot));
    return answer("vmcc_logout");
}

int FakeBackends::vmcc_change_password(int slot, const std::string& user, const std::string& password,
                                       const std::string& new_password)
{
    calls.push_back("vmcc_change_password " + std::to_string(slot) + " " + user + " " + password + " " + new_password);
    return answer("vmcc_change_password");
}

// All slots share one set of box values; the slot shows only in the recorded line. A name never
// set reads as 0, and reading it adds that entry to box_u32.
int FakeBackends::vmcc_get_u32(int slot, const std::string& name, uint32_t* value)
{
    calls.push_back("vmcc_get_u32 " + std::to_string(slot) + " " + name);
    if (failing.count(name))
        return RSP_ERR;
    *value = box_u32[name];
    return VMCC_RSP_GET_U32_OK;
}

int FakeBackends::vmcc_get_str(int slot, const std::string& name, std::string* value)
{
    calls.push_back("vmcc_get_str " + std::to_string(slot) + " " + name);
    // Checked before the lookup, so a failing name leaves *value alone and adds no empty entry to
    // box_text.
    if (failing.count(name))
        return RSP_ERR;
    *value = box_text[name];
    return VMCC_RSP_GET_STR_OK;
}

int FakeBackends::vmcc_set_u32(int slot, const std::string& name, uint32_t value)
{
    calls.push_back("vmcc_set_u32 " + std::to_string(slot) + " " + name + " " + std::to_string(value));
    // The line is already recorded, so a refused set still counts as having reached the box, while
    // the stored value stays as it was.
    if (failing.count(name))
        return RSP_ERR;
    box_u32[name] = value;
    return RSP_OK;
}

int FakeBackends::vmcc_set_str(int slot, const std::string& name, const std::string& value)
{
    calls.push_back("vmcc_set_str " + std::to_string(slot) + " " + name + " " + value);
    if (failing.count(name))
        return RSP_ERR;
    // A later vmcc_get_str of the same name reads this back, from any slot.
    box_text[name] = value;
    return RSP_OK;
}

int FakeBackends::zern_create(int com, int address_type, const std::string& address, int box_port)
{
    calls.push_back("zern_create " + std::to_string(com) + " " + std::to_string(address_type) + " " + address + " "
                    + std::to_string(box_port));
    // The bridge calls share the one key "zern", so a single entry scripts them all.
    return answer("zern");
}

int FakeBackends::zern_rebuild(int com, int address_type, const std::string& address, int box_port)
{
    calls.push_back("zern_rebuild " + std::to_string(com) + " " + std::to_string(address_type) + " " + address + " "
                    + std::to_string(box_port));
    return answer("zern");
}

int FakeBackends::zern_delete(int com)
{
    calls.push_back("zern_delete " + std::to_string(com));
    return answer("zern");
}

int FakeBackends::zern_query_com(int com)
{
    calls.push_back("zern_query_com " + std::to_string(com));
    return answer("zern");
}

int FakeBackends::zern_query_port(int com, GuiPortStatus* status)
{
    calls.push_back("zern_query_port " + std::to_string(com));
    int a = answer("zern", ZERN_RSP_QUERY_PORT_OK);
    // The shared entry may say RSP_OK for the other bridge calls; it is turned into this call's
    // own success code, or *status would stay unfilled.
    if (a == RSP_OK)
        a = ZERN_RSP_QUERY_PORT_OK;
    if (a == ZERN_RSP_QUERY_PORT_OK)
        *status = port_status;
    return a;
}

int FakeBackends::zern_scan_comMap(com::ComSet* out)
{
    calls.push_back("zern_scan_comMap");
    int a = answer("zern");
    // Success is scripted as RSP_OK but returned as ZERN_RSP_SCAN_COMMAP; with another code *out
    // is not touched.
    if (a == RSP_OK) {
        *out = coms;
        return ZERN_RSP_SCAN_COMMAP;
    }
    return a;
}

unsigned FakeBackends::link_local_scope(const std::string& address)
{
    calls.push_back("link_local_scope " + address);
    return scope;
}

// Not recorded in calls; a program missing from the script gives an empty path.
std::string FakeBackends::find_program(const std::string& name)
{
    auto it = programs.find(name);
    return it == programs.end() ? std::string() : it->second;
}

int FakeBackends::start_program(const std::string& path, const std::vector<std::string>& argv)
{
    calls.push_back("start_program " + path);
    // calls holds every attempt, started only the ones that succeeded.
    if (start_rc == 0)
        started.push_back(argv);
    return start_rc;
}

// The callback is dropped and never runs, and the call is recorded under the name start_program.
int FakeBackends::start_window(const std::string& path, const std::vector<std::string>& argv,
                               std::function<void(int wait_status)>)
{
    return start_program(path, argv);
}

} // namespace ztest
