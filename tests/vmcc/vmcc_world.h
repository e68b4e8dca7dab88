// A world for device-manager tests: a real hub on its own port, this test process hooked as
// MASTER (the top process's side), managers started as real ky_top processes, and simulated
// boxes with only their management side on 127.0.0.60 to 127.0.0.79.
#pragma once

#include "box_core.h"
#include "box_mgmt.h"
#include "kyIpc.h"
#include "kyTop_vmcc.h"
#include "ky_program_path.h"

#include "engine_hub.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace vmcct {

// The boxes bind their real ports: every test program of this world has a network of its own.
inline const bool g_private_network = testbed::enter_private_network();

// A simulated box at `ipv4` with its management side alone.
struct SimBox {
    explicit SimBox(const std::string& ipv4, const std::string& password = "pw", const std::string& how = "")
    {
        box.identity.ipv4 = ipv4;
        box.identity.password = password;
        box.modules.push_back(boxsim::make_mgmt_module());
        if (!how.empty())
            box.modules[0]->misbehave(how);
        started = box.start();
    }
    ~SimBox()
    {
        if (started)
            box.stop();
    }
    boxsim::MgmtModule& mgmt() { return static_cast<boxsim::MgmtModule&>(*box.modules[0]); }

    boxsim::Box box;
    bool started = false;
};

class VmccWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("ZERN_IPC_HOOK_ATTEMPTS", "5");
        ASSERT_TRUE(engine.start(env)) << engine.err();
        master = engine.master();
        program = ztest::bin_dir() + "/ky_top";
        kyTop_vmcc_init((program + " -vmcc").c_str());
    }

    void TearDown() override
    {
        kyTop_vmcc_terminate_all();
        engine.stop();
    }

    // A manager for the box at `ipv4`, checked to have its box link; the slot, or -1.
    int32_t manager(const std::string& ipv4)
    {
        int32_t slot = -1;
        kyTop_vmcc_do_create(&slot, ipv4.c_str(), 8889, 0);
        int32_t response = -1;
        if (slot >= 0 && kyTop_vmcc_check_connect(slot, &response) != 1)
            return -1;
        return slot;
    }

    static ky_api__vmcc_login_t credentials(const char* password, const char* new_password = "")
    {
        ky_api__vmcc_login_t login {};
        std::strcpy(login.user_name, "rozov");
        std::strcpy(login.password, password);
        std::strcpy(login.new_password, new_password);
        return login;
    }

    int32_t auth(int32_t slot, const char* password)
    {
        ky_api__vmcc_login_t login = credentials(password);
        int32_t response = -1;
        kyTop_vmcc_auth(slot, &response, &login);
        return response;
    }

    int32_t set_u32(int32_t slot, const char* name, uint32_t value, bool s32 = false)
    {
        vmcc_req_set_x32 set {};
        std::strcpy(set.name, name);
        set.value = value;
        if ((s32 ? kyTop_vmcc_req_set_s32(slot, 1, &set) : kyTop_vmcc_req_set_u32(slot, 1, &set)) != 1)
            return -100;
        int32_t response = -1;
        kyTop_vmcc_rsp_set(slot, 1, &response);
        return response;
    }

    int32_t set_str(int32_t slot, const char* name, const std::string& text)
    {
        vmcc_req_set_ptr set {};
        std::strcpy(set.name, name);
        std::memcpy(set.text.data(), text.data(), text.size());
        if (kyTop_vmcc_req_set_str(slot, &set) != 1)
            return -100;
        int32_t response = -1;
        kyTop_vmcc_rsp_set(slot, 1, &response);
        return response;
    }

    // The value of a u32 setting; *response gets the answer type.
    uint32_t get_u32(int32_t slot, const char* name, int32_t* response)
    {
        vmcc_req_get_xxx get {};
        std::strcpy(get.name, name);
        uint32_t value = 0xDEADBEEF;
        *response = -100;
        if (kyTop_vmcc_req_get_u32(slot, 1, &get) == 1)
            kyTop_vmcc_rsp_get_u32(slot, 1, response, &value);
        return value;
    }

    std::string get_str(int32_t slot, const char* name, int32_t* response)
    {
        vmcc_req_get_xxx get {};
        std::strcpy(get.name, name);
        char text[KY_VMCC_VALUE_SIZE + 1] = "";
        *response = -100;
        if (kyTop_vmcc_req_get_str(slot, 1, &get) == 1)
            kyTop_vmcc_rsp_get_str(slot, 1, response, text, sizeof text);
        return text;
    }

    // Whatever reaches MASTER within `ms` that nobody asked for: a stray answer.
    int stray_message(int ms)
    {
        KyIpcHeader header {};
        int32_t type = -1;
        uint8_t body[300];
        int r = kyIpc_recv(kyIpc_master(), &header, &type, sizeof body, body, ms);
        return r == KY_IPC_RECV_TIMEOUT ? -1 : type;
    }

    std::string log() const { return ztest::read_file(env.private_dir() + "/KY.log"); }

    // Whether KY.log comes to hold, within a few seconds, a line of the manager that joined the
    // hub as `hook_name`, under its own tag, that says `text`.
    bool logged_by(const std::string& hook_name, const std::string& text) const
    {
        const std::string tag = " [" + hook_name + "] ";
        return ztest::eventually(
            [&] {
                std::istringstream lines(log());
                for (std::string line; std::getline(lines, line);)
                    if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos)
                        return true;
                return false;
            },
            5000);
    }

    ztest::TestEnv env;
    ztest::EngineHub engine;
    KyIpcHook* master = nullptr;
    std::string program;
};

} // namespace vmcct
