// What the tests of the bridge's workers share: the COM table in this process with short timings,
// and ways to look at what the box and the log saw.
#pragma once

#include "kyZern_db.h"
#include "plat_dirs.h"
#include "test_env.h"
#include "test_process.h"
#include "unique_fd.h"
#include "zern_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ztest {

class ZernWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = kyZern_timing();
        auto& t = kyZern_timing();
        t.keepalive_ms = 300;
        t.retry_min_ms = 50;
        t.retry_max_ms = 400;
        kyZern_db_init();
    }
    void TearDown() override
    {
        for (int com = 1; com <= ZERN_COM_UNITS; ++com)
            if (kyZern_unit(com))
                kyZern_do_delete(com);
        kyZern_db_exit();
        kyZern_timing() = saved_;
    }

    static std::string link(int com) { return plat::com_dir() + "/COM" + std::to_string(com); }
    static ZernPortStatus status(int com)
    {
        ZernPortStatus s;
        kyZern_do_query_port(com, &s);
        return s;
    }
    static std::vector<boxsim::CtlMessage> of_type(const std::vector<boxsim::CtlMessage>& all, uint32_t type)
    {
        std::vector<boxsim::CtlMessage> r;
        for (const auto& m : all)
            if (m.type == type)
                r.push_back(m);
        return r;
    }
    // Opens COM `com` as an application and waits until the box has both links.
    static void open_linked(ztest::PtyApp& app, ztest::SerialBox& box, int index)
    {
        ASSERT_TRUE(app.ok());
        ASSERT_TRUE(app.set_line(115200));
        ASSERT_TRUE(ztest::soon([&] { return box->data_connected(index) && box->ctl_connected(index); }));
    }

    // Writes `data` until the port takes nothing for half a second: the count it took.
    static size_t write_until_blocked(ztest::PtyApp& app, const std::string& data, size_t chunk = 65536)
    {
        size_t written = 0;
        auto taken_at = std::chrono::steady_clock::now();
        while (written < data.size() && std::chrono::steady_clock::now() - taken_at < std::chrono::milliseconds(500)) {
            ssize_t n = ::write(app.fd(), data.data() + written, std::min(chunk, data.size() - written));
            if (n > 0) {
                written += size_t(n);
                taken_at = std::chrono::steady_clock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return written;
    }
    // The most a pty holds of its application's bytes while nobody reads its master. It depends
    // on the sizes of the writes that fill it (about 14 to 22 KB): the largest of a few.
    static size_t pty_holds()
    {
        size_t most = 0;
        for (size_t chunk : { 1000, 65536 }) {
            plat::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            char name[64];
            if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0
                || ::ptsname_r(master.get(), name, sizeof name) != 0)
                return 0;
            ztest::PtyApp app(name);
            app.set_line(115200);
            most = std::max(most, write_until_blocked(app, ztest::pattern(1 << 20), chunk));
        }
        return most;
    }

    // How often `text` appears in `log`.
    static int count_of(const std::string& log, const std::string& text)
    {
        int n = 0;
        for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size())
            ++n;
        return n;
    }

    // The lines of `log` in which the bridge says it dropped or gave up bytes: why a test lost some.
    static std::string drops_in(const std::string& log)
    {
        std::string out;
        size_t start = 0;
        for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = log.substr(start, end - start + 1);
            if (line.find("gave up") != std::string::npos || line.find("had not taken") != std::string::npos
                || line.find("dropped") != std::string::npos)
                out += line;
        }
        return out.empty() ? "(the log names no drop)" : out;
    }

    ztest::TestEnv env;
    KyZernTiming saved_ {};
};

} // namespace ztest
