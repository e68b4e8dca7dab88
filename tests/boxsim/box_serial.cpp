// The simulated box's side for the serial data and control channels (not simulated yet: starts and does nothing).
#include "box_core.h"

namespace boxsim {
namespace {

class Module final : public BoxModule {
public:
    bool start(Box&) override { return true; }
    void stop() override {}
    void misbehave(const std::string&) override {}
};

} // namespace

std::unique_ptr<BoxModule> make_serial_module() { return std::make_unique<Module>(); }

} // namespace boxsim
