// The IPC hub as a real `ky_top -ipcs` process on its own port, with real clients: hooking under
// every kind, forwarding both ways, the hub's own answers, refusals, hostile peers, a second hub,
// and many clients at once. Also the hub object in-process, to show that it stops cleanly.
#include "kyIpc.h"
#include "kyIpcs_hub.h"

#include "ipc_test_util.h"
#include "test_env.h"
#include "test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>

using ::testing::HasSubstr;

namespace {

constexpr const char* kVmcc = "VMCC_127.0.0.1_8889_0_1";

// Frees a hook whose link the hub has closed (no unhook exchange is possible).
void drop(KyIpcHook* hook)
{
    std::unique_ptr<KyIpcHook> owned(hook);
    kyTcpC_close(&hook->link);
    _kyTcpX_exit(&hook->link);
}

// MASTER's request and the hub's immediate answer.
int ask(const char* slave, int32_t request, const void* payload = nullptr)
{
    uint32_t number = 0;
    if (kyIpc_M_send_req(slave, request, payload, &number) < 0)
        return -100;
    return kyIpc_M_recv_rsp(number, nullptr, nullptr, 10000);
}

class IpcHub : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
        hub = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-ipcs" }, env.root());
        ASSERT_TRUE(ztest::eventually(
            [&] { return hub->err().find("listening on 127.0.0.1 port") != std::string::npos; }, 30000))
            << hub->err();
        master = kyIpc_hook("MASTER", 0);
        ASSERT_NE(master, nullptr);
        kyIpc_set_master(master);
    }
    void TearDown() override
    {
        if (kyIpc_master())
            kyIpc_unhook(kyIpc_master());
    }

    // MASTER asks `slave` something and `slave` answers: the link works both ways.
    bool round_trip(const char* name, KyIpcHook* slave)
    {
        const int32_t com = 17;
        uint32_t number = 0;
        if (kyIpc_M_send_req(name, ZERN_REQ_QUERY_COM, &com, &number) != 4)
            return false;
        KyIpcHeader header {};
        int32_t type = -1;
        uint8_t payload[300];
        if (kyIpc_recv(slave, &header, &type, 300, payload, 10000) != 4 || type != ZERN_REQ_QUERY_COM)
            return false;
        if (kyIpc_send(slave, &header, RSP_ERR, 0, nullptr) != 0)
            return false;
        return kyIpc_M_recv_rsp(number, nullptr, nullptr, 10000) == RSP_ERR;
    }

    ztest::TestEnv env;
    std::unique_ptr<ztest::TestProcess> hub;
    KyIpcHook* master = nullptr;
};

TEST_F(IpcHub, EveryKindHooksTradesMessagesBothWaysAndUnhooks)
{
    struct Exchange {
        const char* name;
        int32_t id;
        int32_t request;
        int32_t response;
        int response_length;
    };
    const Exchange exchanges[] = {
        { "AD", 1, AD_REQ_CROSS_LOGIN, RSP_OK, 0 }, { "AD", 1, AD_REQ_QUERY, AD_RSP_QUERY_DATA_AND_PENDIN, 300 },
        { "ZERN", 2, ZERN_REQ_CREATE, RSP_ERR, 0 }, { "ZERN", 2, ZERN_REQ_SCAN_COMMAP, ZERN_RSP_SCAN_COMMAP, 128 },
        { kVmcc, 3, VMCC_REQ_SET_STR, RSP_OK, 0 },  { kVmcc, 3, VMCC_REQ_GET_STR, VMCC_RSP_GET_STR_OK, 256 },
    };
    const std::vector<uint8_t> request_bytes = ipct::pattern(300, 11);
    KyIpcHook* slave = nullptr;
    for (const Exchange& x : exchanges) {
        SCOPED_TRACE(std::string(x.name) + " " + kyIpc_type_name(x.request));
        if (!slave || std::strcmp(slave->name, x.name) != 0) {
            if (slave)
                kyIpc_unhook(slave);
            EXPECT_EQ(ask(x.name, REQ_WAIT_SLAVE_HOOK), RSP_ERR);
            EXPECT_EQ(ask(x.name, x.request, request_bytes.data()), RSP_SLAVE_UNHOOK);
            slave = kyIpc_hook(x.name, x.id);
            ASSERT_NE(slave, nullptr);
            EXPECT_TRUE(kyIpc_M_wait_slave_hook(x.name, 10));
        }
        const int size = kyIpc_request_size(x.request, true);
        uint32_t number = 0;
        ASSERT_EQ(kyIpc_M_send_req(x.name, x.request, request_bytes.data(), &number), size);
        KyIpcHeader header {};
        int32_t type = -1;
        uint8_t got[300] = {};
        ASSERT_EQ(kyIpc_recv(slave, &header, &type, 300, got, 10000), size);
        EXPECT_EQ(type, x.request);
        EXPECT_STREQ(header.master_name, "MASTER");
        EXPECT_STREQ(header.slave_name, x.name);
        EXPECT_EQ(std::vector<uint8_t>(got, got + size),
                  std::vector<uint8_t>(request_bytes.begin(), request_bytes.begin() + size));

        const std::vector<uint8_t> answer = ipct::pattern(size_t(x.response_length), uint8_t(x.request));
        ASSERT_EQ(kyIpc_send(slave, &header, x.response, x.response_length, answer.data()), x.response_length);
        uint8_t buffer[300] = {};
        int length = -1;
        EXPECT_EQ(header.number, number); // the role's answer carries it back
        EXPECT_EQ(kyIpc_M_recv_rsp(number, buffer, &length, 10000), x.response);
        EXPECT_EQ(length, x.response_length);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), answer);
    }
    kyIpc_unhook(slave);
    EXPECT_EQ(ask(kVmcc, REQ_WAIT_SLAVE_HOOK), RSP_ERR);
    EXPECT_EQ(ask(kVmcc, VMCC_REQ_LOGOUT), RSP_SLAVE_UNHOOK);
    EXPECT_THAT(hub->err(), HasSubstr("recv UNHOOK command"));
    EXPECT_THAT(hub->err(), HasSubstr("dst ZERN is not hooked yet"));
}

TEST_F(IpcHub, TakenNamesAndNamesOfTheWrongKindAreRefused)
{
    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    ASSERT_NE(zern, nullptr);
    // The hub does not acknowledge a hook: MASTER waits for it, as the engine always does.
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));
    EXPECT_EQ(kyIpc_hook("ZERN", 2), nullptr);
    EXPECT_THAT(hub->err(), HasSubstr("sHook_alloc(id=2 ZERN) failes for a entry w/ the same name has been hooked"));
    EXPECT_TRUE(round_trip("ZERN", zern));

    // Records a well-behaved client would never send: the hub answers none of them.
    struct Row {
        const char* name;
        int32_t id;
    };
    const Row rows[] = { { "AD", 2 }, { "FOO", 1 }, { "ZERN", 4 }, { "ZERN", -1 }, { "MASTER", 3 }, { "VMCC_", 3 } };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + "/" + std::to_string(r.id));
        plat::UniqueFd fd = ipct::connect_raw(std::stoi(std::getenv("ZERN_IPC_PORT")));
        ASSERT_TRUE(fd);
        ipct::send_all(fd.get(), ipct::record(r.name, r.id, 1));
        EXPECT_TRUE(ipct::read_n(fd.get(), 72).empty());
    }
    EXPECT_TRUE(round_trip("ZERN", zern));
    kyIpc_unhook(zern);
}

TEST_F(IpcHub, AGoneRoleIsAnsweredForAndAnswersToAGoneMasterAreDropped)
{
    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    KyIpcHook* ad = kyIpc_hook("AD", 1);
    ASSERT_NE(zern, nullptr);
    ASSERT_NE(ad, nullptr);
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));

    // A role may send only to MASTER: its message to another role goes nowhere.
    KyIpcHeader to_ad {};
    std::strcpy(to_ad.master_name, "AD");
    EXPECT_EQ(kyIpc_send(zern, &to_ad, ZERN_REQ_DELETE, 4, "\1\0\0\0"), 4);

    // MASTER leaves with a request outstanding; the role's late answer is dropped, not bounced.
    ASSERT_EQ(kyIpc_M_send_req("ZERN", ZERN_REQ_LIST, nullptr), 0);
    KyIpcHeader header {};
    int32_t type = -1;
    ASSERT_EQ(kyIpc_recv(zern, &header, &type, 300, nullptr, 10000), 0);
    kyIpc_unhook(master);
    EXPECT_EQ(kyIpc_send(zern, &header, RSP_OK, 0, nullptr), 0);
    EXPECT_EQ(kyIpc_recv(zern, &header, &type, 300, nullptr, 500), KY_IPC_RECV_TIMEOUT);
    EXPECT_EQ(kyIpc_recv(ad, &header, &type, 300, nullptr, 10), KY_IPC_RECV_TIMEOUT);

    // The next MASTER gets exactly the answers to its own requests.
    master = kyIpc_hook("MASTER", 0);
    ASSERT_NE(master, nullptr);
    kyIpc_set_master(master);
    EXPECT_TRUE(round_trip("ZERN", zern));

    // The role ends without unhooking: MASTER's next request is answered by the hub.
    ::close(zern->link.sock);
    zern->link.sock = -1;
    drop(zern);
    ASSERT_TRUE(ztest::eventually([] { return ask("ZERN", REQ_WAIT_SLAVE_HOOK) == RSP_ERR; }, 10000));
    EXPECT_EQ(ask("ZERN", ZERN_REQ_LIST), RSP_SLAVE_UNHOOK);
    EXPECT_THAT(hub->err(), HasSubstr("stop hooked"));
    EXPECT_THAT(kyIpc_M_take_gone(), ::testing::ElementsAre("ZERN")); // the hub told MASTER at once
    EXPECT_TRUE(round_trip("AD", ad));
    kyIpc_unhook(ad);
}

TEST_F(IpcHub, ASecondHubEndsQuietlyAndTheFirstKeepsServing)
{
    ztest::TestProcess second("ky_top", { "-ipcs" }, env.root());
    ASSERT_TRUE(second.wait(30000));
    EXPECT_EQ(second.exit_code(), 255);
    EXPECT_THAT(second.err(), HasSubstr("kyIpcs xx >>"));
    EXPECT_THAT(second.err(), ::testing::Not(HasSubstr("listening on")));
    EXPECT_TRUE(hub->running());

    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    ASSERT_NE(zern, nullptr);
    EXPECT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));
    EXPECT_TRUE(round_trip("ZERN", zern));
    kyIpc_unhook(zern);
}

TEST_F(IpcHub, HostilePeersLoseOnlyTheirOwnLink)
{
    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    ASSERT_NE(zern, nullptr);
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));
    const int port = std::stoi(std::getenv("ZERN_IPC_PORT"));

    // In the handshake.
    {
        SCOPED_TRACE("garbage");
        plat::UniqueFd fd = ipct::connect_raw(port);
        ipct::send_all(fd.get(), std::vector<uint8_t>(72, 0xff));
        EXPECT_TRUE(ipct::read_n(fd.get(), 72).empty());
    }
    {
        SCOPED_TRACE("wrong proof");
        plat::UniqueFd fd = ipct::connect_raw(port);
        ipct::send_all(fd.get(), ipct::record("AD", 1, 123));
        std::vector<uint8_t> answer = ipct::read_n(fd.get(), 72 + 16);
        ASSERT_EQ(answer.size(), 72u + 16);
        answer.resize(72); // the hub's own record and a guessed proof
        answer.insert(answer.end(), 32, 0x42);
        ipct::send_all(fd.get(), answer);
        EXPECT_TRUE(ipct::peer_closes(fd.get()));
        EXPECT_THAT(hub->err(), HasSubstr("verify_key mismatch"));
        EXPECT_EQ(ask("AD", REQ_WAIT_SLAVE_HOOK), RSP_ERR);
    }
    {
        SCOPED_TRACE("silent, before and after the first record");
        plat::UniqueFd silent = ipct::connect_raw(port);
        plat::UniqueFd half = ipct::connect_raw(port);
        ipct::send_all(half.get(), ipct::record("VMCC_stalled", 3, 5));
        EXPECT_EQ(ipct::read_n(half.get(), 72 + 16).size(), 72u + 16);
        EXPECT_EQ(ask("VMCC_stalled", REQ_WAIT_SLAVE_HOOK), RSP_ERR); // no proof yet: not hooked
        // Others hook and trade while both stall.
        KyIpcHook* ad = kyIpc_hook("AD", 1);
        ASSERT_NE(ad, nullptr);
        ASSERT_TRUE(kyIpc_M_wait_slave_hook("AD", 10));
        EXPECT_TRUE(round_trip("AD", ad));
        EXPECT_TRUE(round_trip("ZERN", zern));
        kyIpc_unhook(ad);
        EXPECT_TRUE(ipct::peer_closes(silent.get()));
        EXPECT_TRUE(ipct::peer_closes(half.get()));
    }

    // On a hooked link.
    std::vector<uint8_t> no_zero = ipct::message("MASTER", "AD", RSP_OK, 0);
    std::memset(no_zero.data() + 64, 'A', 64);
    std::vector<uint8_t> half_message = ipct::message("MASTER", "AD", RSP_OK, 40, ipct::pattern(40, 1));
    half_message.resize(150);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool then_close;
    };
    const Row rows[] = {
        { "huge length", ipct::message("MASTER", "AD", RSP_OK, 0x7fffffff), false },
        { "negative length", ipct::message("MASTER", "AD", RSP_OK, -1), false },
        { "length 301", ipct::message("MASTER", "AD", RSP_OK, 301, ipct::pattern(301, 0)), false },
        { "name without zero", no_zero, false },
        { "another name in its own field", ipct::message("MASTER", "ZERN", RSP_OK, 0), false },
        { "unknown type", ipct::message("MASTER", "AD", 4711, 0), false },
        { "half a message, then the end", half_message, true },
        { "half a message, then silence", half_message, false },
        { "garbage", ipct::pattern(200, 0x80), false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KyIpcHook* ad = kyIpc_hook("AD", 1);
        ASSERT_NE(ad, nullptr);
        ASSERT_TRUE(kyIpc_M_wait_slave_hook("AD", 10));
        ipct::send_all(ad->link.sock, r.bytes);
        if (r.then_close)
            ::shutdown(ad->link.sock, SHUT_WR);
        EXPECT_TRUE(ipct::peer_closes(ad->link.sock));
        drop(ad);
        EXPECT_TRUE(ztest::eventually([] { return ask("AD", REQ_WAIT_SLAVE_HOOK) == RSP_ERR; }, 10000));
        EXPECT_TRUE(round_trip("ZERN", zern));
    }
    EXPECT_TRUE(hub->running());
    kyIpc_unhook(zern);
}

TEST_F(IpcHub, AProcessWithoutTheUsersKeyCannotHook)
{
    const std::string own = std::getenv("ZERN_RUNTIME_DIR");
    env.set("ZERN_RUNTIME_DIR", env.root() + "/elsewhere");
    KyIpcHook* ad = kyIpc_hook("AD", 1); // the hub does not acknowledge: the refusal shows later
    env.set("ZERN_RUNTIME_DIR", own);
    if (ad) {
        KyIpcHeader header {};
        int32_t type = -1;
        EXPECT_EQ(kyIpc_recv(ad, &header, &type, 300, nullptr, 10000), KY_IPC_RECV_BROKEN);
        drop(ad);
    }
    EXPECT_TRUE(ztest::eventually([&] { return hub->err().find("verify_key mismatch") != std::string::npos; }));
    EXPECT_EQ(ask("AD", REQ_WAIT_SLAVE_HOOK), RSP_ERR);
}

TEST_F(IpcHub, APeerWithoutTheKeyCannotKeepANameFromItsOwner)
{
    const int port = std::stoi(std::getenv("ZERN_IPC_PORT"));
    kyIpc_unhook(master);
    master = nullptr;
    // Someone without the key begins to hook as MASTER and as the bridge, and stalls there.
    std::vector<plat::UniqueFd> squatters;
    for (auto [name, id] : { std::pair<const char*, int32_t> { "MASTER", 0 }, { "ZERN", 2 } }) {
        squatters.push_back(ipct::connect_raw(port));
        ASSERT_TRUE(ipct::send_all(squatters.back().get(), ipct::record(name, id, 1)));
        ASSERT_EQ(ipct::read_n(squatters.back().get(), 72 + 16).size(), 72u + 16);
    }
    // The owners of the names get in at once all the same.
    master = kyIpc_hook("MASTER", 0);
    ASSERT_NE(master, nullptr);
    kyIpc_set_master(master);
    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    ASSERT_NE(zern, nullptr);
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));
    EXPECT_TRUE(round_trip("ZERN", zern));

    // A squatter's late guess at the proof costs only its own link.
    std::vector<uint8_t> guess = ipct::record("ZERN", 2, 1);
    guess.insert(guess.end(), 32, 0x42);
    ipct::send_all(squatters.back().get(), guess);
    EXPECT_TRUE(ipct::peer_closes(squatters.back().get()));
    EXPECT_TRUE(round_trip("ZERN", zern));
    kyIpc_unhook(zern);
}

TEST_F(IpcHub, RefusedHooksWriteFewLinesAndNoTextOfTheirOwn)
{
    const int port = std::stoi(std::getenv("ZERN_IPC_PORT"));
    for (int i = 0; i < 40; ++i) {
        plat::UniqueFd fd = ipct::connect_raw(port);
        ASSERT_TRUE(ipct::send_all(fd.get(), ipct::record("FOO\n12:00:00.000 sHook_on 1 : \x1b[31mforged", 1, 1)));
        EXPECT_TRUE(ipct::read_n(fd.get(), 72).empty());
    }
    EXPECT_TRUE(ztest::eventually([&] { return hub->err().find("does not fit hook id") != std::string::npos; }));
    const std::string err = hub->err();
    size_t lines = 0;
    for (size_t at = err.find("does not fit hook id"); at != std::string::npos;
         at = err.find("does not fit hook id", at + 1))
        ++lines;
    EXPECT_LE(lines, 10u);
    EXPECT_THAT(err, HasSubstr("hook name FOO\\n12:00:00.000 sHook_on 1 : \\x1b[31mforged does not fit"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("\n12:00:00.000 sHook_on 1")));

    KyIpcHook* ad = kyIpc_hook("AD", 1);
    ASSERT_NE(ad, nullptr);
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("AD", 10));
    EXPECT_TRUE(round_trip("AD", ad));
    kyIpc_unhook(ad);
}

TEST(IpcHubStart, AHubThatCannotServeEndsAndSaysWhy)
{
    ztest::TestEnv env;
    // Its port is taken: the hub cannot do its job at all, and says what to do about it.
    int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sin;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&sin), &len);
    env.set("ZERN_IPC_PORT", std::to_string(ntohs(sin.sin_port)));
    {
        ztest::TestProcess hub("ky_top", { "-ipcs" }, env.root());
        ASSERT_TRUE(hub.wait(30000));
        EXPECT_EQ(hub.term_signal(), 0);
        EXPECT_EQ(hub.exit_code(), 255);
        EXPECT_THAT(hub.err(), HasSubstr("kyIpcs xx : cannot listen on 127.0.0.1 port"));
        EXPECT_THAT(hub.err(), HasSubstr("Set ZERN_IPC_PORT to a free port"));
    }
    ::close(taken);

    // No folder for its lock: a setup error, told apart from "another hub runs".
    const std::string not_a_folder = env.root() + "/file";
    int file = ::open(not_a_folder.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    env.set("XDG_RUNTIME_DIR", not_a_folder);
    ztest::TestProcess hub("ky_top", { "-ipcs" }, env.root());
    ASSERT_TRUE(hub.wait(30000));
    EXPECT_EQ(hub.exit_code(), 255);
    EXPECT_THAT(hub.err(), HasSubstr("the process lock cannot be made, no hub starts"));
}

// Payload: sequence number, sender, filler from both, and a checksum over all before it.
std::vector<uint8_t> stress_payload(uint32_t seq, uint8_t sender)
{
    size_t len = 9 + (seq * 37 + sender * 11) % 291;
    std::vector<uint8_t> p(len);
    wire::put_le32(p.data(), seq);
    p[4] = sender;
    for (size_t i = 5; i < len - 4; ++i)
        p[i] = uint8_t(seq * 31 + sender * 7 + i);
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < len - 4; ++i)
        sum = (sum ^ p[i]) * 16777619u;
    wire::put_le32(p.data() + len - 4, sum);
    return p;
}

TEST_F(IpcHub, ManyClientsAtOnceLoseReorderAndCorruptNothing)
{
    constexpr uint32_t kCount = 300;
    const char* names[] = { "AD", "ZERN", kVmcc };
    const int32_t ids[] = { 1, 2, 3 };
    KyIpcHook* slaves[3] = {};
    for (int i = 0; i < 3; ++i) {
        slaves[i] = kyIpc_hook(names[i], ids[i]);
        ASSERT_NE(slaves[i], nullptr);
        ASSERT_TRUE(kyIpc_M_wait_slave_hook(names[i], 10));
    }

    // Checks one direction of one link: every message, in order, intact. Failures are counted
    // rather than asserted so that every thread still runs to its end.
    auto receive = [](KyIpcHook* hook, uint32_t expected, std::function<int(const KyIpcHeader&)> sender_of, int senders,
                      std::atomic<int>* errors) {
        std::vector<uint32_t> next(size_t(senders), 0);
        for (uint32_t n = 0; n < expected; ++n) {
            KyIpcHeader header {};
            int32_t type = -1;
            uint8_t payload[300];
            int len = kyIpc_recv(hook, &header, &type, 300, payload, 30000);
            if (len < 9) {
                ++*errors;
                return;
            }
            int s = sender_of(header);
            uint32_t seq = wire::get_le32(payload);
            if (s < 0 || s >= senders || payload[4] != uint8_t(s) || seq != next[size_t(s)]
                || stress_payload(seq, uint8_t(s)) != std::vector<uint8_t>(payload, payload + len))
                ++*errors;
            else
                ++next[size_t(s)];
        }
    };
    std::atomic<int> errors { 0 };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (uint32_t seq = 0; seq < kCount; ++seq)
            for (int i = 0; i < 3; ++i) {
                std::vector<uint8_t> p = stress_payload(seq, uint8_t(i));
                KyIpcHeader header {};
                std::strcpy(header.slave_name, names[i]);
                if (kyIpc_send(master, &header, VMCC_REQ_SET_STR, int32_t(p.size()), p.data()) != int(p.size()))
                    ++errors;
            }
    });
    threads.emplace_back([&] {
        receive(
            master, 3 * kCount,
            [&](const KyIpcHeader& h) {
                for (int i = 0; i < 3; ++i)
                    if (std::strcmp(h.slave_name, names[i]) == 0)
                        return i;
                return -1;
            },
            3, &errors);
    });
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            for (uint32_t seq = 0; seq < kCount; ++seq) {
                std::vector<uint8_t> p = stress_payload(seq, uint8_t(i));
                KyIpcHeader header {};
                std::strcpy(header.master_name, "MASTER");
                if (kyIpc_send(slaves[i], &header, VMCC_RSP_GET_STR_OK, int32_t(p.size()), p.data()) != int(p.size()))
                    ++errors;
            }
        });
        threads.emplace_back([&, i] {
            receive(
                slaves[i], kCount,
                [&](const KyIpcHeader& h) { return std::strcmp(h.master_name, "MASTER") == 0 ? i : -1; }, 3, &errors);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(errors.load(), 0);
    for (KyIpcHook* s : slaves)
        kyIpc_unhook(s);
}

// The hub object in-process: stopping it ends every link, hooked or half-way, and joins its
// threads (the sanitizer reports any thread or entry left behind).
TEST(IpcHubObject, StopEndsEveryLinkAndJoinsItsThreads)
{
    ztest::TestEnv env;
    KyIpcsHub hub;
    ASSERT_TRUE(hub.open(0));
    env.set("ZERN_IPC_PORT", std::to_string(hub.port()));
    std::thread running([&] { hub.run(); });

    KyIpcHook* master = kyIpc_hook("MASTER", 0);
    KyIpcHook* zern = kyIpc_hook("ZERN", 2);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(zern, nullptr);
    kyIpc_set_master(master);
    ASSERT_TRUE(kyIpc_M_wait_slave_hook("ZERN", 10));
    plat::UniqueFd stalled = ipct::connect_raw(hub.port());

    hub.stop();
    running.join();
    KyIpcHeader header {};
    int32_t type = -1;
    EXPECT_EQ(kyIpc_recv(zern, &header, &type, 300, nullptr, 10000), KY_IPC_RECV_BROKEN);
    EXPECT_FALSE(kyIpc_M_take_arrived()); // MASTER's link has ended too
    EXPECT_TRUE(ipct::peer_closes(stalled.get(), 1000));
    kyIpc_unhook(zern);
    kyIpc_unhook(master);
}

} // namespace
