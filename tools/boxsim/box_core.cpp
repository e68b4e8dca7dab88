// Settings store, module start and stop, save and reboot of a simulated box (see box_core.h).
#include "box_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>

namespace boxsim {

void SettingsStore::set(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
}

// A missing name returns false and leaves *value as it was.
bool SettingsStore::get(const std::string& name, std::string* value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end())
        return false;
    *value = it->second;
    return true;
}

// Hands out a copy made under the lock, so a caller can walk it while modules go on changing
// settings.
std::map<std::string, std::string> SettingsStore::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

void wake_and_join(int wake_fd, plat::JoinableThread& thread)
{
    if (!thread.joinable())
        return;
    // An eventfd takes an 8-byte integer and stays readable until it is read, so a wake-up sent
    // before the thread reaches poll() is not lost.
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd, &one, sizeof one);
    (void)n;
    thread.join();
}

bool Box::start()
{
    if (modules.empty()) {
        modules.push_back(make_udp_module());
        modules.push_back(make_mgmt_module());
        modules.push_back(make_serial_module());
    }
    {
        std::lock_guard<std::mutex> lock(power_mutex_);
        stopping_ = false;
    }
    if (!start_modules())
        return false;
    // Saved only after the modules are up: the management module fills in missing first values as
    // it starts.
    save();
    return true;
}

void Box::stop()
{
    {
        // The flag is set before the notify so that a pause() in the reboot thread sees it; that
        // thread is joined before stop_modules(), so the two never handle the modules at once.
        std::lock_guard<std::mutex> lock(power_mutex_);
        stopping_ = true;
    }
    power_changed_.notify_all();
    power_.join();
    stop_modules();
}

void Box::save()
{
    std::lock_guard<std::mutex> lock(power_mutex_);
    saved_ = settings.all();
}

void Box::reboot(std::chrono::milliseconds away)
{
    // The work goes to another thread because stopping the modules joins their threads, and the
    // caller may be one of those.
    std::lock_guard<std::mutex> lock(power_mutex_);
    if (rebooting_ || stopping_)
        return;
    rebooting_ = true;
    // The thread of the previous reboot has ended by now: it cleared rebooting_ last.
    if (!power_.start([this, away] { run_reboot(away); })) {
        std::fprintf(stderr, "boxsim: no thread for the reboot\n");
        rebooting_ = false;
    }
}

bool Box::rebooting() const
{
    std::lock_guard<std::mutex> lock(power_mutex_);
    return rebooting_;
}

bool Box::start_modules()
{
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!modules[i]->start(*this)) {
            // If module 2 fails, modules 0 and 1 are stopped; the failed one gets no stop() here.
            for (size_t j = 0; j < i; ++j)
                modules[j]->stop();
            return false;
        }
    }
    return true;
}

void Box::stop_modules()
{
    for (auto& m : modules)
        m->stop();
}

bool Box::pause(std::chrono::milliseconds ms)
{
    std::unique_lock<std::mutex> lock(power_mutex_);
    // wait_for returns the predicate's value: true means a stop was asked for, hence the negation.
    // The predicate is tested before sleeping too.
    return !power_changed_.wait_for(lock, ms, [this] { return stopping_; });
}

void Box::run_reboot(std::chrono::milliseconds away)
{
    stop_modules();
    if (pause(away)) {
        std::map<std::string, std::string> saved;
        {
            std::lock_guard<std::mutex> lock(power_mutex_);
            saved = saved_;
        }
        // Names set since the last save but absent from it keep their running values.
        for (const auto& [name, value] : saved)
            settings.set(name, value);
        // Every side is stopped: the address can change under none of them.
        auto address = saved.find("Ss_IA");
        // Filled only to check that the saved text is a valid IPv4 address.
        in_addr parsed {};
        if (address != saved.end() && address->second != identity.ipv4
            && ::inet_pton(AF_INET, address->second.c_str(), &parsed) == 1) {
            std::fprintf(stderr, "boxsim: %s comes back on %s\n", identity.ipv4.c_str(), address->second.c_str());
            identity.ipv4 = address->second;
        }
        // An address still held by someone else: the box tries again, as a box whose boot waits
        // for its network.
        while (!start_modules() && pause(std::chrono::milliseconds(200))) {}
    }
    std::lock_guard<std::mutex> lock(power_mutex_);
    rebooting_ = false;
}

} // namespace boxsim
