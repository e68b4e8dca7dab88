// The hub's hook table and its entries (see kyIpcs_hub.h).
#include "kyIpcs_hub.h"

#include <cstring>
#include <sys/socket.h>

namespace {
// The hub's link counter, the only state of the hub outside its own object: every entry takes
// the next number. An atomic, so that entries may be made on any thread; no lock.
std::atomic<uint64_t> g_next_serial { 0 };
} // namespace

KyIpcsEntry::KyIpcsEntry() : serial(++g_next_serial) { kyTcpX_init(&hook.link); }

KyIpcsEntry::~KyIpcsEntry()
{
    kyTcpC_close(&hook.link);
    _kyTcpX_exit(&hook.link);
}

void KyIpcsEntry::shut()
{
    if (hook.link.sock >= 0)
        ::shutdown(hook.link.sock, SHUT_RDWR);
}

bool KyIpcsTable::alloc(const KyIpcsEntryRef& entry)
{
    const int32_t id = entry->hook.id;
    if (id < 0 || id >= KY_IPCS_LISTS)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A name belongs to one hook kind, so a name is unique across all the lists.
    for (const auto& list : lists_)
        for (const KyIpcsEntryRef& e : list)
            if (std::strcmp(e->hook.name, entry->hook.name) == 0)
                return false;
    lists_[size_t(id)].push_front(entry);
    return true;
}

bool KyIpcsTable::taken(const char* name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& list : lists_)
        for (const KyIpcsEntryRef& e : list)
            if (std::strncmp(e->hook.name, name, KY_IPC_NAME_SIZE) == 0)
                return true;
    return false;
}

void KyIpcsTable::publish(const KyIpcsEntryRef& entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entry->ready = true;
}

void KyIpcsTable::free(const KyIpcsEntry* entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& list : lists_)
        list.remove_if([entry](const KyIpcsEntryRef& e) { return e.get() == entry; });
}

KyIpcsEntryRef KyIpcsTable::find(const char* name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& list : lists_)
        for (const KyIpcsEntryRef& e : list)
            if (e->ready && std::strncmp(e->hook.name, name, KY_IPC_NAME_SIZE) == 0)
                return e;
    return nullptr;
}
