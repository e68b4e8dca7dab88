// End to end: a real "ky_top -gui" or "-gui_only" with simulated boxes on 127.0.8.x, driven
// through the GUI's own pipe client.
#include "pipe/gui_request.h"
#include "pipe/pipe_client.h"
#include "gui_codes.h"
#include "gui_payloads.h"
#include "pipe_replies.h"
#include "plat_seqpacket.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"
#include "wire_bytes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

using namespace guiwire;
using Bytes = std::vector<uint8_t>;

namespace {

// The boxes bind their real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

const char* kBoxPassword = "box-pw";

// One engine in a GUI mode, its simulated box on 127.0.8.<n>, and the test as its GUI.
struct Engine {
    // Declared first because tools and both processes are built from it. Members are destroyed in
    // reverse order, so the environment outlives the client and the processes.
    ztest::TestEnv env;
    std::string box_addr;
    std::string box_mac;
    std::string tools = env.root() + "/tools";
    std::unique_ptr<ztest::TestProcess> box;
    std::unique_ptr<ztest::TestProcess> top;
    zgui::PipeClient gui { {}, Bounds() };

    Engine(const std::string& mode, int n) : box_addr("127.0.8." + std::to_string(n))
    {
        // Six pairs and five colons are 17 characters, plus the closing zero.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:90:E8:08:00:%02X", n);
        box_mac = mac;
        ::mkdir(tools.c_str(), 0700);
        // Both names lead to one fake program. It leaves the arguments it was started with in a
        // file that tool_args reads, named after the link it was called by.
        for (const char* name : { "zerngui", "nimbrelc" })
            EXPECT_EQ(::symlink((ztest::bin_dir() + "/gui_fake_tool").c_str(), (tools + "/" + name).c_str()), 0);
        // The variables have to be set before the processes below start, because a running process
        // does not see later changes.
        env.set("ZERN_BIN_DIR", tools);
        env.set("ZERN_FAKE_TOOL_DIR", tools);
        // Ports that are free at this moment keep the engine from meeting another listener.
        env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
        env.set("ZERN_AD_PORT", std::to_string(ztest::free_udp_port()));
        env.set("ZERN_LOCAL_IPV4", "127.0.8.1");
        box = std::make_unique<ztest::TestProcess>("boxsim",
                                                   std::vector<std::string> { "--ipv4", box_addr, "--mac", box_mac,
                                                                              "--name", "GUI-E2E", "--ports", "4",
                                                                              "--password", kBoxPassword },
                                                   env.root());
        // The engine starts only once the box has said that it is ready, so that a slow box is not
        // taken for a missing one.
        EXPECT_TRUE(ztest::eventually([&] { return box->out().find("ready") != std::string::npos; }, 10000));
        top = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { mode }, env.root());
        // On failure the engine's own error output is printed, since the reason is most likely
        // found there.
        EXPECT_EQ(gui.PipeOpen(zgui::GUI_CHANNEL), zgui::PIPE_OPEN_OK) << top->err();
    }

    // The engine may take a while to start its roles before its pipe is there.
    static zgui::PipeBounds Bounds() { return zgui::fakes::TestPipeBounds(60000, guiwire::GUI_REPLY_BOUND_MS); }

    // The body runs before the members are destroyed: the client lets go of the pipe, then the top
    // process is killed if a test has not ended it already, then whatever still belongs to this
    // environment.
    ~Engine()
    {
        gui.PipeClose(zgui::GUI_CHANNEL);
        if (top && top->running())
            top->kill_now();
        // The hub and the bridge outlive the top process by design; they end with the test.
        for (pid_t pid : ztest::processes_of(env, ""))
            ::kill(pid, SIGKILL);
    }

    // The device key always fills DEVICE_KEY_SIZE bytes; extra adds zero bytes after it.
    Bytes key_payload(size_t extra = 0) const
    {
        Bytes p(DEVICE_KEY_SIZE + extra, 0);
        encode_device_key(key(), p.data());
        return p;
    }
    // Built anew on each call, so a change of box_addr takes effect from the next request on.
    DeviceKey key() const { return { box_addr, box_mac }; }

    // One request; its reply must come under the request's tag and code + 1.
    Bytes ask(uint8_t code, const Bytes& payload)
    {
        // A refusal is a valid answer here and goes back to the caller, who compares the payload.
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        zgui::Reply r = zgui::Exchange(gui, code, payload);
        EXPECT_NE(r.kind, zgui::ReplyKind::NoReply) << "no reply to " << int(code);
        EXPECT_NE(r.kind, zgui::ReplyKind::Mismatched) << "reply to " << int(code);
        return r.payload;
    }
    Bytes ask_key(uint8_t code) { return ask(code, key_payload()); }

    // GUI_REQ_SEARCH_RESULT_QUERY: every reply up to the one whose more flag is not 1.
    std::vector<DiscoveryRecord> search_results()
    {
        // One request brings several replies, so this sends and receives by hand instead of using
        // Exchange, which pairs a request with one reply.
        std::vector<DiscoveryRecord> out;
        if (gui.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_SEARCH_RESULT_QUERY, GUI_REQ_SEARCH_RESULT_QUERY, 0, nullptr) < 0)
            return out;
        for (;;) {
            // Tag, code and buffer are set afresh for each reply, because the receive call gets
            // pointers to them.
            int tag = GUI_REQ_SEARCH_RESULT_QUERY, code = 0;
            Bytes buffer(GUI_FRAME_MAX);
            int n = gui.PipeReceive(zgui::GUI_CHANNEL, &tag, &code, unsigned(buffer.size()), buffer.data());
            uint8_t status = 0;
            DiscoveryRecord r;
            // The loop ends on a failed receive, on a reply that does not decode, on a status
            // other than 1 and on the closing reply. The last of these carries no record and is
            // not added to the list.
            if (n < 0 || !decode_reply_search_result(buffer.data(), size_t(n), &status, &r) || status != 1
                || r.more != MORE_RECORD)
                return out;
            out.push_back(r);
        }
    }

    std::string tool_args(const std::string& name) const { return ztest::read_file(tools + "/" + name + ".args"); }
};

// A payload of just the status byte: 1 for accepted, 0 for refused.
Bytes st(uint8_t s) { return { s }; }

} // namespace

// One engine and one box go through the whole course, and later steps build on earlier ones: the
// login on the search, the settings on the login, the update on the new address. ASSERT guards the
// steps without which the rest would be meaningless.
TEST(GuiEndToEnd, BoxesFoundLoggedInConfiguredAndUpdated)
{
    Engine e("-gui", 2);
    ASSERT_TRUE(e.gui.IsUp());
    EXPECT_TRUE(ztest::eventually([&] { return e.tool_args("zerngui") == "zerngui\n--started-by-engine\n"; }, 10000))
        << "zerngui started, told that the engine started it";

    // Search until our box is among the results.
    ASSERT_EQ(e.ask(GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" })), st(1));
    DiscoveryRecord found;
    // Answers from the network come in over time, so the results are fetched again until the box
    // shows up. The MAC identifies it, and found keeps its default value until a record matches.
    ASSERT_TRUE(ztest::eventually(
        [&] {
            for (const DiscoveryRecord& r : e.search_results())
                if (r.mac == e.box_mac)
                    found = r;
            return found.mac == e.box_mac;
        },
        20000));
    EXPECT_EQ(found.ipv4, e.box_addr);
    EXPECT_EQ(found.server_name, "GUI-E2E");
    EXPECT_EQ(found.port_count, 4);

    // Login: a wrong password is refused after the pause, the right one accepted.
    ASSERT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(1));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(e.ask(GUI_REQ_LOGIN, encode_login({ e.key(), "admin", "wrong" })), st(0));
    // The clock started before the request was sent, so the pause is measured from the GUI's side.
    // A steady clock is not moved by changes of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
    ASSERT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(1));
    EXPECT_EQ(e.ask(GUI_REQ_LOGIN, encode_login({ e.key(), "admin", kBoxPassword })), st(1));

    // The settings reader's and writer's round: rights, then gets and sets of every shape.
    ASSERT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(1));
    // The rights are requested before the first setting is read or written, and once more after
    // the reboot further down.
    ASSERT_EQ(e.ask_key(GUI_REQ_CFG_AUTH_REQUEST), st(1));
    Bytes fw = e.ask_key(GUI_REQ_FIRMWARE_VERSION);
    ASSERT_FALSE(fw.empty());
    // Only the status in front is compared; the version text behind it is left open.
    EXPECT_EQ(fw[0], 1);
    // Each value is written and then read back. A box that nobody has changed answers 8 for the
    // time zone, as the termination test shows, so 17 can only come from this write.
    EXPECT_EQ(e.ask(GUI_REQ_TIMEZONE_ASSIGN, encode_key_u32(e.key(), 17)), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_TIMEZONE_QUERY), reply_u32(1, 17));
    EXPECT_EQ(e.ask(GUI_REQ_SNMP_CONTACT_ASSIGN, encode_key_text(e.key(), "ops desk", TEXT_VALUE_SIZE)), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_SNMP_CONTACT_QUERY), reply_text(1, "ops desk"));
    // 5 is GUI bits 0 and 2, which the box keeps as bits 0 and 3, that is 1 + 8 = 9. Reading 5
    // again shows that the mapping was undone on the way back.
    EXPECT_EQ(e.ask(GUI_REQ_CONSOLE_STATE_ASSIGN, encode_key_u32(e.key(), 5)), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_CONSOLE_STATE_QUERY), reply_u32(1, 5));
    EXPECT_EQ(e.ask(GUI_REQ_PREFIX_ASSIGN, encode_key_byte(e.key(), 128)), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_PREFIX_QUERY), reply_u8(1, 128));
    EXPECT_EQ(e.ask(GUI_REQ_REPORT_SERVER_ASSIGN, encode_report_server(e.key(), 1, "2001:db8::9")), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_REPORT_SERVER_QUERY), reply_report_server(1, 1, "2001:db8::9"));
    EXPECT_EQ(e.ask(GUI_REQ_PORT_DESCRIPTION_ASSIGN, encode_port_text(e.key(), 2, "line two")), st(1));
    EXPECT_EQ(e.ask(GUI_REQ_PORT_DESCRIPTION_QUERY, encode_key_byte(e.key(), 2)), reply_text(1, "line two"));

    // A single request sets six values of port 2: baud rate code 12, data bits 2, stop bits 1,
    // parity 2, flow control 1 and interface 0. The reads below fetch them one by one, so a field
    // packed in the wrong place would show up.
    SerialSettingsRequest serial { e.key(), 2, 12, { 2, 1, 2, 1, 0 } };
    EXPECT_EQ(e.ask(GUI_REQ_SERIAL_SETTINGS_ASSIGN, encode_serial_settings(serial)), st(1));
    struct Read {
        uint8_t code;
        uint32_t value;
    } reads[]
        = { { GUI_REQ_BAUDRATE_QUERY, 12 }, { GUI_REQ_DATA_BITS_QUERY, 2 },    { GUI_REQ_STOP_BITS_QUERY, 1 },
            { GUI_REQ_PARITY_QUERY, 2 },    { GUI_REQ_FLOW_CONTROL_QUERY, 1 }, { GUI_REQ_INTERFACE_TYPE_QUERY, 0 } };
    // The byte after the key is the port number, the same 2 that was written to.
    for (const Read& r : reads)
        EXPECT_EQ(e.ask(r.code, encode_key_byte(e.key(), 2)), reply_u32(1, r.value)) << int(r.code);
    // A link-local address is expected to be refused.
    EXPECT_EQ(e.ask(GUI_REQ_IP6_ASSIGN, encode_key_text(e.key(), "fe80::5", TEXT_VALUE_SIZE)), st(0));

    // Address assignment, save and reboot (keyed by the old address, as the GUI does): the box
    // comes back on its new address.
    EXPECT_EQ(e.ask(GUI_REQ_IP_ASSIGN, encode_key_text(e.key(), "127.0.8.20", 16)), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_SAVE), st(1));
    EXPECT_EQ(e.ask_key(GUI_REQ_REBOOT), reply_u8(1, 30));
    // Changed only after the reboot request, because key() reads it at each call and the three
    // requests above still need the old address.
    e.box_addr = "127.0.8.20";

    // Firmware update with the stand-in loader: one argument per item, the path whole.
    const std::string image = e.env.tmp() + "/fw image $(x).bin";
    std::ofstream(image) << "firmware";
    // Uses Exchange directly: while the box restarts, a missing or refusing reply is normal, and
    // ask would record it as a failure.
    ASSERT_TRUE(ztest::eventually(
        [&] {
            return zgui::Exchange(e.gui, GUI_REQ_DEVICE_ALIVE_QUERY, e.key_payload()).kind == zgui::ReplyKind::Accepted;
        },
        30000))
        << "the box is back after its reboot";
    ASSERT_EQ(e.ask_key(GUI_REQ_CFG_AUTH_REQUEST), st(1));
    EXPECT_EQ(e.ask(GUI_REQ_FIRMWARE_UPDATE, encode_firmware_update(e.key(), image)), reply_firmware(1, 0, 140, 30));
    // The loader runs as a process of its own, so its argument file may appear later than the
    // reply.
    EXPECT_TRUE(ztest::eventually([&] { return !e.tool_args("nimbrelc").empty(); }, 10000));
    // The file has one argument per line, beginning with the name the tool was called by. A path
    // cut at the blank would take two lines.
    EXPECT_EQ(e.tool_args("nimbrelc"), "nimbrelc\nk\n" + e.box_addr + "\n8000\neth1\n" + image + "\n");

    // Exit: the top process ends and ends discovery and the managers; hub and bridge stay.
    ASSERT_EQ(e.gui.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    // The process checks below hold only once the top process has ended, so this wait has to come
    // first.
    ASSERT_TRUE(e.top->wait(30000));
    EXPECT_TRUE(ztest::processes_of(e.env, "-ad").empty());
    EXPECT_TRUE(ztest::processes_of(e.env, "-vmcc").empty());
    EXPECT_EQ(ztest::processes_of(e.env, "-ipcs").size(), 1u);
    EXPECT_EQ(ztest::processes_of(e.env, "-zern").size(), 1u);
    EXPECT_NE(::access(plat::gui_pipe_path().c_str(), F_OK), 0);
}

// Logs in and reads a setting first, so that a device manager is running when the signal comes.
// Without one, the check that the managers end would pass without proving anything.
TEST(GuiEndToEnd, ATerminationSignalShutsTheTopProcessDownInOrder)
{
    Engine e("-gui", 5);
    ASSERT_TRUE(e.gui.IsUp());
    ASSERT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(1));
    ASSERT_EQ(e.ask(GUI_REQ_LOGIN, encode_login({ e.key(), "admin", kBoxPassword })), st(1));
    ASSERT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(1));
    ASSERT_EQ(e.ask_key(GUI_REQ_CFG_AUTH_REQUEST), st(1));
    ASSERT_EQ(e.ask_key(GUI_REQ_TIMEZONE_QUERY), reply_u32(1, 8));
    ASSERT_EQ(ztest::processes_of(e.env, "-vmcc").size(), 1u) << "the box's device manager runs";

    // SIGTERM can be caught, unlike SIGKILL, so the process has the chance to shut down in order.
    e.top->kill_now(SIGTERM);
    ASSERT_TRUE(e.top->wait(30000));
    EXPECT_EQ(e.top->exit_code(), 255) << "the GUI service's end, as after the exit request";
    EXPECT_NE(e.top->out().find("@@@@@@@ kyTop unlock @@@@@@@"), std::string::npos);
    // The client may notice the closed pipe a little after the process is gone, hence the repeated
    // question.
    EXPECT_TRUE(ztest::eventually([&] { return !e.gui.IsUp(); }, 5000)) << "the engine closed the pipe";
    EXPECT_NE(::access(plat::gui_pipe_path().c_str(), F_OK), 0) << "no stale socket";
    EXPECT_TRUE(ztest::eventually(
        [&] { return ztest::processes_of(e.env, "-ad").empty() && ztest::processes_of(e.env, "-vmcc").empty(); },
        10000));
    EXPECT_EQ(ztest::processes_of(e.env, "-ipcs").size(), 1u);
    EXPECT_EQ(ztest::processes_of(e.env, "-zern").size(), 1u);
}

// Follows one COM port through its life: created, found, opened by an application, used for data,
// deleted. The status is asked before and after the open, so that the change from 0 to 2 is seen.
TEST(GuiEndToEnd, ComPortCarriesDataToTheBox)
{
    Engine e("-gui", 3);
    ASSERT_TRUE(e.gui.IsUp());
    const uint16_t com = 41;
    EXPECT_EQ(e.ask(GUI_REQ_COM_CREATE, encode_com_create({ com, 0, e.box_addr, 1 })), st(1));
    EXPECT_EQ(e.ask(GUI_REQ_COM_EXIST_QUERY, encode_com_number(com)), reply_u32(1, 1));
    EXPECT_EQ(e.ask(GUI_REQ_COM_STATUS_QUERY, encode_com_number(com)), reply_u32(1, 0)) << "no application has it open";
    Bytes map = e.ask(GUI_REQ_COM_MAP_QUERY, {});
    uint8_t status = 0;
    com::ComSet coms;
    ASSERT_TRUE(decode_reply_com_map(map.data(), map.size(), &status, &coms));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(coms.contains(com));

    // ZERN_COM_DIR has to be set, as a string cannot be built from a null pointer. The path ends
    // in /COM41.
    const std::string port = std::string(std::getenv("ZERN_COM_DIR")) + "/COM" + std::to_string(com);
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // it out of programs started later.
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << port;
    // Raw mode is essential here: with the usual settings the terminal could echo the text itself
    // or hold it back until a line end, and the comparison below would say nothing about the box.
    termios t {};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    // Nothing is written before both channels are up, which may take some time after the open.
    EXPECT_TRUE(ztest::eventually(
        [&] { return e.ask(GUI_REQ_COM_STATUS_QUERY, encode_com_number(com)) == reply_u32(1, 2); }, 20000))
        << "open, with data and control channels up";

    const std::string hello = "hello through COM41";
    ASSERT_EQ(::write(fd, hello.data(), hello.size()), ssize_t(hello.size()));
    std::string echoed;
    // The 19 bytes may come back in several pieces, so they are gathered until the count is
    // reached or 20 seconds are over. Each poll waits at most half a second, so the time limit is
    // looked at regularly.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (echoed.size() < hello.size() && std::chrono::steady_clock::now() < end) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 500) > 0) {
            char b[64];
            ssize_t n = ::read(fd, b, sizeof b);
            // Appended by length, since read puts no closing zero into the buffer.
            if (n > 0)
                echoed.append(b, size_t(n));
        }
    }
    EXPECT_EQ(echoed, hello) << "the box echoes what the application wrote";
    ::close(fd);

    EXPECT_EQ(e.ask(GUI_REQ_COM_DELETE, encode_com_number(com)), st(1));
    // Status 1 with value 0 means that the question was answered and the port is not there. The
    // second delete is then refused.
    EXPECT_EQ(e.ask(GUI_REQ_COM_EXIST_QUERY, encode_com_number(com)), reply_u32(1, 0));
    EXPECT_EQ(e.ask(GUI_REQ_COM_DELETE, encode_com_number(com)), st(0));
}

TEST(GuiEndToEnd, GuiOnlyModeAnswersEveryRequestWithoutTheOtherRoles)
{
    Engine e("-gui_only", 4);
    ASSERT_TRUE(e.gui.IsUp());
    // No discovery and no bridge: each request gets its failure at once instead of hanging.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(e.ask(GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" })), st(0));
    EXPECT_EQ(e.ask(GUI_REQ_COM_CREATE, encode_com_create({ 5, 0, e.box_addr, 1 })), st(0));
    // Here the status itself is 0: the question could not be answered, which is different from the
    // answer that the port does not exist.
    EXPECT_EQ(e.ask(GUI_REQ_COM_EXIST_QUERY, encode_com_number(5)), reply_u32(0, 0));
    EXPECT_EQ(e.ask_key(GUI_REQ_DEVICE_ALIVE_QUERY), st(0));
    // The limit covers the four requests together.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    // This request is still answered although the other roles are absent.
    EXPECT_EQ(e.ask(GUI_REQ_PRODUCT_INFO_QUERY, {}).size(), 193u);

    // A second GUI is told at once that the engine is busy while the first is connected; a GUI
    // that dies without the exit request is replaced by the next one.
    zgui::PipeClient second;
    auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(second.PipeOpen(zgui::GUI_CHANNEL), zgui::PIPE_OPEN_BUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(2));
    // Closes without an exit request, as a GUI that died would leave the pipe.
    e.gui.PipeClose(zgui::GUI_CHANNEL);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            // The engine may need a moment to notice the loss, so opening is tried again. The
            // exchange runs only after a successful open and shows that the new connection is
            // really served.
            return e.gui.PipeOpen(zgui::GUI_CHANNEL) == zgui::PIPE_OPEN_OK
                && zgui::Exchange(e.gui, GUI_REQ_PRODUCT_INFO_QUERY, {}).kind == zgui::ReplyKind::Accepted;
        },
        20000));

    ASSERT_EQ(e.gui.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    EXPECT_TRUE(e.top->wait(30000));
}

// Does without the Engine struct, because neither a box nor a lasting client is wanted. /bin/true
// stands in for the window: it ends at once and never touches the pipe.
TEST(GuiEndToEnd, AnExitFromAWindowThatHangsUpAtOnceEndsTheTopProcessEveryTime)
{
    ztest::TestEnv env;
    const std::string tools = env.root() + "/tools";
    ASSERT_EQ(::mkdir(tools.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/bin/true", (tools + "/zerngui").c_str()), 0);
    env.set("ZERN_BIN_DIR", tools);
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    Bytes exit_frame;
    // The frame is encoded once and sent over a bare socket, so no client code comes between the
    // send and the hang-up.
    ASSERT_TRUE(encode_frame(GUI_REQ_EXIT, GUI_REQ_EXIT, nullptr, 0, &exit_frame));
    // As the window closes: the exit request, and its end of the pipe closed at once.
    auto exit_and_hang_up = [&] {
        std::string error;
        // The descriptor closes itself when the lambda returns, right after the send, and that is
        // the hang-up. While the socket is not there yet the lambda gives false, and the caller
        // tries again.
        plat::UniqueFd fd = plat::seqpacket_connect(plat::gui_pipe_path(), 1000, &error);
        return fd && plat::seqpacket_send(fd.get(), exit_frame.data(), exit_frame.size(), 1000) == 1;
    };
    // Whether the request is read before the hang-up is noticed is a matter of timing, so a single
    // round would prove little.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ztest::TestProcess top("ky_top", { "-gui_only" }, env.root());
        ASSERT_TRUE(ztest::eventually(exit_and_hang_up, 30000)) << top.err();
        // The next round starts another top process in the same environment, so this one has to be
        // gone first.
        ASSERT_TRUE(top.wait(30000)) << "the top process ends, and gives its lock back for the next";
        EXPECT_NE(top.out().find("@@@@@@@ kyTop unlock @@@@@@@"), std::string::npos);
    }
    // The test's own process can be among those found, so it is passed over; otherwise the test
    // would kill itself.
    for (pid_t pid : ztest::processes_of(env, ""))
        if (pid != ::getpid())
            ::kill(pid, SIGKILL);
}

// On a terminal without a display the window the engine starts cannot start: the top process
// says so on its standard error, with why, and serves the window started later.
TEST(GuiEndToEnd, AWindowThatCannotStartIsToldOfAndALaterWindowIsServed)
{
    ztest::TestEnv env;
    const std::string tools = env.root() + "/tools";
    ASSERT_EQ(::mkdir(tools.c_str(), 0700), 0);
    // The real window program is linked here, since its own failure to start is what the test is
    // about.
    ASSERT_EQ(::symlink((ztest::bin_dir() + "/zerngui").c_str(), (tools + "/zerngui").c_str()), 0);
    env.set("ZERN_BIN_DIR", tools);
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    // QT_QPA_PLATFORM is blanked as well, because a value such as offscreen would let the window
    // start without a display.
    for (const char* display : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.set(display, "");

    ztest::TestProcess top("ky_top", { "-gui_only" }, env.root());
    const std::string told = "could not start: there is no display to show it on (DISPLAY or WAYLAND_DISPLAY is not "
                             "set). The engine runs on and serves a window started later.";
    // The message can come only after the window has tried and failed, so the error output is read
    // again until it is there.
    ASSERT_TRUE(ztest::eventually([&] { return top.err().find(told) != std::string::npos; }, 30000)) << top.err();
    EXPECT_NE(top.err().find("zerngui: no display"), std::string::npos) << "the window's own line comes first";

    zgui::PipeClient later { {}, zgui::fakes::TestPipeBounds(10000, guiwire::GUI_REPLY_BOUND_MS) };
    ASSERT_EQ(later.PipeOpen(zgui::GUI_CHANNEL), zgui::PIPE_OPEN_OK);
    EXPECT_EQ(zgui::Exchange(later, GUI_REQ_PRODUCT_INFO_QUERY, {}).kind, zgui::ReplyKind::Accepted);
    // The client stays connected until the top process has ended and closes afterwards, the
    // opposite order to the hang-up test.
    ASSERT_EQ(later.PipeSend(zgui::GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    EXPECT_TRUE(top.wait(30000));
    later.PipeClose(zgui::GUI_CHANNEL);
    for (pid_t pid : ztest::processes_of(env, ""))
        ::kill(pid, SIGKILL);
}
