// Settings store and module start/stop of a simulated box (see box_core.h).
#include "box_core.h"

#include <unistd.h>

namespace boxsim {

void SettingsStore::set(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    values_[name] = value;
}

bool SettingsStore::get(const std::string& name, std::string* value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end())
        return false;
    *value = it->second;
    return true;
}

std::map<std::string, std::string> SettingsStore::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

void wake_and_join(int wake_fd, plat::JoinableThread& thread)
{
    if (!thread.joinable())
        return;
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
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!modules[i]->start(*this)) {
            for (size_t j = 0; j < i; ++j)
                modules[j]->stop();
            return false;
        }
    }
    return true;
}

void Box::stop()
{
    for (auto& m : modules)
        m->stop();
}

} // namespace boxsim
