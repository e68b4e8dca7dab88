// End to end through the GUI core alone: a real "ky_top -gui_only" (its hub; the bridge and
// discovery started beside it, as a restarted engine finds them) with a simulated box, driven by
// the core's pipe client, data model, settings jobs, save and reboot, COM-number manager and
// ZERN.ini, as the widgets will drive them; and a login the box never answers, told apart from
// a wrong password.
#include "com/com_manage.h"
#include "device/config_countdown.h"
#include "device/device_login.h"
#include "pipe/gui_request.h"
#include "pipe/pipe_client.h"
#include "files/com_mapping_file.h"
#include "files/ini_paths.h"
#include "gui_engine_env.h"
#include "gui_fakes.h"
#include "jobs/job_registry.h"
#include "jobs/read_job.h"
#include "jobs/save_reboot.h"
#include "jobs/write_job.h"
#include "device/search_session.h"
#include "model/model_lookups.h"
#include "recording_sink.h"
#include "settings/device_settings.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "plat_dirs.h"
#include "plat_seqpacket.h"
#include "private_network.h"
#include "test_env.h"
#include "test_process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <memory>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The box binds its real ports: the test program has a network of its own.
const bool g_private_network = testbed::enter_private_network();

const char* kBoxAddress = "127.0.9.2";
const char* kBoxMac = "00:90:E8:09:00:02";
const char* kBoxPassword = "core-pw";

// The engine: the top process in "-gui_only" (which starts the hub), and the bridge and
// discovery roles beside it.
struct Engine {
    ztest::TestEnv& env;
    std::unique_ptr<ztest::TestProcess> top, bridge, discovery;

    explicit Engine(ztest::TestEnv& e) : env(e) {}

    void Start()
    {
        top = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-gui_only" }, env.root());
        ASSERT_TRUE(ztest::eventually([&] { return ::access(plat::gui_pipe_path().c_str(), F_OK) == 0; }, 60000))
            << top->err();
        bridge = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-zern" }, env.root());
        discovery = std::make_unique<ztest::TestProcess>("ky_top", std::vector<std::string> { "-ad" }, env.root());
    }

    // Every process of the engine goes at once, as on a crash or a power cut.
    void Kill()
    {
        for (pid_t pid : ztest::processes_of(env, ""))
            if (pid != ::getpid())
                ::kill(pid, SIGKILL);
        for (auto* p : { &top, &bridge, &discovery })
            if (*p)
                (*p)->wait(10000);
        ASSERT_TRUE(ztest::eventually(
            [&] {
                for (const char* role : { "-ipcs", "-zern", "-ad", "-vmcc", "-gui_only" })
                    if (!ztest::processes_of(env, role).empty())
                        return false;
                return true;
            },
            10000));
    }
};

// What the device settings dialog shows for a device: its cached values.
ConfigValues ValuesShowing(const CDeviceInfo& d) { return LoadSettingsForm(d).values; }

// The GUI's side of a settings job: a worker thread runs it over the pipe; once it has returned
// the GUI thread applies its patches to the device.
template <typename Input, typename Run>
JobResult RunJob(GuiState& state, JobRegistry& jobs, PipeClient& pipe, const Input& input, Run run)
{
    JobTicket ticket = jobs.Begin(input.device.Mac);
    RecordingSink sink;
    auto worker = std::async(std::launch::async, [&] { return run(input, pipe, *ticket.stop, sink); });
    JobResult result = worker.get();
    for (const JobPatch& patch : sink.patches)
        EXPECT_TRUE(jobs.Apply(state, ticket.id, patch));
    jobs.End(ticket.id);
    return result;
}

bool Accepted(PipeClient& pipe, uint8_t code, const Bytes& payload)
{
    return Exchange(pipe, code, payload).kind == ReplyKind::Accepted;
}

// One round of search results into FoundDeviceList, as the searching dialog polls them.
void TakeSearchResults(GuiState& state, PipeClient& pipe)
{
    if (pipe.PipeSend(GUI_CHANNEL, GUI_REQ_SEARCH_RESULT_QUERY, GUI_REQ_SEARCH_RESULT_QUERY, 0, nullptr) < 0)
        return;
    for (;;) {
        int tag = GUI_REQ_SEARCH_RESULT_QUERY, code = 0;
        Bytes buffer(GUI_FRAME_MAX);
        int n = pipe.PipeReceive(GUI_CHANNEL, &tag, &code, unsigned(buffer.size()), buffer.data());
        uint8_t status = 0;
        DiscoveryRecord record;
        if (n < 0 || code != GUI_REQ_SEARCH_RESULT_QUERY + 1
            || !decode_reply_search_result(buffer.data(), size_t(n), &status, &record) || status != 1
            || record.more != MORE_RECORD)
            return;
        if (!FindFoundDeviceByMac(state, record.mac))
            state.FoundDeviceList.push_back(std::make_unique<CDeviceInfo>(record, NextDeviceId(state)));
    }
}

} // namespace

TEST(GuiCoreEndToEnd, FindLogInReadWriteRebootMapAComPortAndRestoreItAfterARestart)
{
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.9.1"));

    ztest::TestProcess box(
        "boxsim",
        { "--ipv4", kBoxAddress, "--mac", kBoxMac, "--name", "CORE-E2E", "--ports", "2", "--password", kBoxPassword },
        env.root());
    ASSERT_TRUE(ztest::eventually([&] { return box.out().find("ready") != std::string::npos; }, 10000)) << box.err();
    Engine engine(env);
    ASSERT_NO_FATAL_FAILURE(engine.Start());

    PipeBounds bounds;
    bounds.connect_ms = 30000;
    PipeClient pipe({}, bounds);
    ASSERT_EQ(pipe.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);
    GuiState state;
    JobRegistry jobs;

    // Search: results into FoundDeviceList; the box joins the device page.
    ASSERT_TRUE(ztest::eventually(
        [&] {
            return Accepted(pipe, GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" }));
        },
        30000))
        << "discovery joined the hub";
    ASSERT_TRUE(ztest::eventually(
        [&] {
            TakeSearchResults(state, pipe);
            return FindFoundDeviceByMac(state, kBoxMac) != nullptr;
        },
        30000));
    const CDeviceInfo& found = *FindFoundDeviceByMac(state, kBoxMac);
    EXPECT_EQ(found.IPv4, kBoxAddress);
    EXPECT_EQ(found.ServerName, "CORE-E2E");
    EXPECT_EQ(found.PortCount, 2);
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(found));
    CDeviceInfo& device = *state.DeviceList[0];

    // Login.
    const Bytes key = KeyPayload(KeyOf(device, false));
    ASSERT_TRUE(Accepted(pipe, GUI_REQ_DEVICE_ALIVE_QUERY, key));
    ASSERT_TRUE(Accepted(pipe, GUI_REQ_LOGIN, encode_login({ KeyOf(device, false), "admin", kBoxPassword })));
    device.Password = kBoxPassword;

    // The reader fills the device with the box's settings.
    ReadJobInput read;
    read.device = device;
    ASSERT_EQ(RunJob(state, jobs, pipe, read, RunReadJob).outcome, JobOutcome::Completed);
    EXPECT_EQ(device.Alive, 1);
    EXPECT_EQ(device.FirmwareVersion, "1.0.0");
    EXPECT_EQ(device.TimeZone, 8u);
    EXPECT_EQ(device.ConsoleState, 3u);
    EXPECT_EQ(device.SubMask, "255.0.0.0");
    EXPECT_EQ(device.Gatewayv4, "127.0.0.254");
    EXPECT_EQ(device.Prefix, 64);
    EXPECT_EQ(device.Community, "public");
    ASSERT_EQ(device.Ports.size(), 2u);
    for (uint8_t p = 1; p <= 2; ++p) {
        SCOPED_TRACE(int(p));
        const CPortInfo& port = device.Ports[p - 1];
        EXPECT_EQ(port.PortNumber, p);
        EXPECT_EQ(port.Description, "Port " + std::to_string(p));
        EXPECT_EQ(port.Baudrate, 16u) << "index 16: 115200 bit/s";
        EXPECT_EQ(port.DataBits, 3u) << "8 data bits";
        EXPECT_EQ(port.StopBits, 0u);
        EXPECT_EQ(port.Parity, 0u);
        EXPECT_EQ(port.FlowControl, 0u);
        EXPECT_EQ(port.Interface, 0u);
    }

    // The writer: a new server name and another baud rate for port 2.
    ASSERT_TRUE(Accepted(pipe, GUI_REQ_CFG_AUTH_REQUEST, key));
    WriteJobInput write;
    write.device = device;
    write.values = ValuesShowing(device);
    write.values.ServerName = "CORE-RENAMED";
    write.working_ports = device.Ports;
    write.working_ports[1].Baudrate = 12;
    write.serial_settings_changed = true;
    ASSERT_EQ(RunJob(state, jobs, pipe, write, RunWriteJob).outcome, JobOutcome::Completed);
    EXPECT_EQ(device.ServerName, "CORE-RENAMED");
    EXPECT_EQ(device.Ports[1].Baudrate, 12u);
    EXPECT_EQ(device.SettingsChanged, 1);

    // Save and reboot, and the device page's countdown.
    ASSERT_TRUE(ApplySaveAndReboot(device, SendSaveAndReboot(pipe, KeyOf(device, false))));
    EXPECT_EQ(device.RebootCountdown, 30);
    bool timer_runs = StartConfigCountdown(state, VIEW_DEVICE_IPV4, false).timer_runs;
    EXPECT_EQ(device.RebootCountdown, 29);
    EXPECT_TRUE(timer_runs);
    while ((timer_runs = ConfigCountdownTick(state, VIEW_DEVICE_IPV4).timer_runs)) {}
    EXPECT_FALSE(timer_runs);
    EXPECT_EQ(device.RebootCountdown, 0);

    // Back from its reboot, the box holds the new values: a read shows the baud rates, a search
    // the server name.
    ASSERT_TRUE(ztest::eventually([&] { return Accepted(pipe, GUI_REQ_DEVICE_ALIVE_QUERY, key); }, 30000));
    device.Ports.clear();
    read.device = device;
    ASSERT_EQ(RunJob(state, jobs, pipe, read, RunReadJob).outcome, JobOutcome::Completed);
    ASSERT_EQ(device.Ports.size(), 2u);
    EXPECT_EQ(device.Ports[0].Baudrate, 16u);
    EXPECT_EQ(device.Ports[1].Baudrate, 12u);
    EXPECT_EQ(device.Ports[1].Description, "Port 2");
    ASSERT_TRUE(ztest::eventually(
        [&] {
            state.FoundDeviceList.clear();
            if (!Accepted(pipe, GUI_REQ_SEARCH, encode_search({ SEARCH_BROADCAST, "" })))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            TakeSearchResults(state, pipe);
            const CDeviceInfo* again = FindFoundDeviceByMac(state, kBoxMac);
            return again && again->ServerName == "CORE-RENAMED";
        },
        30000))
        << "the box reports its new name";

    // A COM mapping for box port 1, created and saved to ZERN.ini.
    QueryUsedComPorts(state, pipe);
    auto mapping = std::make_unique<CComInfo>();
    mapping->Id = device.Id;
    mapping->ModelName = device.ModelName;
    mapping->ServerName = device.ServerName;
    mapping->IP = device.IPv4;
    mapping->PortCount = device.PortCount;
    CComPortInfo port(1);
    port.ComPort = uint16_t(state.Mappings.FindFreeComNumber(0));
    port.Enabled = 1;
    mapping->Ports.push_back(port);
    ComInfoList mappings;
    mappings.push_back(std::move(mapping));
    state.Mappings.Load(std::move(mappings));
    const uint16_t com = state.Mappings.ComMappingList()[0].Ports[0].ComPort;
    ASSERT_EQ(com, 1) << "no COM port in use yet";
    FakeInfoLog made;
    EngineComPorts engine_ports(pipe, made);
    ASSERT_TRUE(state.Mappings.ApplyPendingChanges(engine_ports).create_failed.empty());
    ASSERT_EQ(state.Mappings.ComMappingList()[0].Ports[0].Created, 1);
    const std::string link = plat::com_dir() + "/COM" + std::to_string(com);
    struct stat st {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0) << link;
    std::string ini;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &ini));
    ASSERT_TRUE(SaveComMappings(ini, state.Mappings.ComMappingList()));
    EXPECT_NE(ztest::read_file(ini).find("[Port 1]\r\nComPort=1\r\nEnabled=1\r\n"), std::string::npos);

    // The engine goes down whole and starts again; the GUI's pipe finds it again by itself.
    ASSERT_EQ(pipe.PipeSend(GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    ASSERT_TRUE(engine.top->wait(30000));
    ASSERT_NO_FATAL_FAILURE(engine.Kill());
    EXPECT_TRUE(ztest::eventually([&] { return !pipe.IsUp(); }));
    ASSERT_NO_FATAL_FAILURE(engine.Start());
    ASSERT_TRUE(ztest::eventually([&] { return ::lstat(link.c_str(), &st) != 0; }, 30000))
        << "the new bridge removed the link the killed one left";
    ASSERT_TRUE(ztest::eventually([&] { return pipe.IsUp(); }, 30000));

    // The next GUI start: ZERN.ini loaded, the used numbers asked, the mapping restored.
    GuiState next;
    ComInfoList saved;
    ASSERT_TRUE(LoadComMappings(ComMappingSource::MappingFile, ini, &saved));
    next.Mappings.Load(std::move(saved));
    ASSERT_EQ(next.Mappings.ComMappingList().size(), 1u);
    ASSERT_TRUE(ztest::eventually(
        [&] {
            QueryUsedComPorts(next, pipe);
            return Exchange(pipe, GUI_REQ_COM_MAP_QUERY, {}).kind == ReplyKind::Accepted;
        },
        30000))
        << "the bridge joined the hub";
    FakeInfoLog log;
    RestoreComMappings(next, pipe, log);
    EXPECT_EQ(log.lines, std::vector<std::string> { "COM Port Added: 127.0.9.2,Port1,COM1" });
    EXPECT_EQ(next.Mappings.ComMappingList()[0].Ports[0].Created, 1);
    EXPECT_EQ(::lstat(link.c_str(), &st), 0) << "COM1 exists again";
    EXPECT_TRUE(next.Mappings.UsedComList().Contains(1));

    ASSERT_EQ(pipe.PipeSend(GUI_CHANNEL, GUI_REQ_EXIT, GUI_REQ_EXIT, 0, nullptr), 0);
    EXPECT_TRUE(engine.top->wait(30000));
    engine.Kill();
}

// A box that takes the login's connection and then says nothing is told apart from one that
// refuses the password: the engine answers the first once its device manager gave the box up,
// and the window says that the device does not answer, not that the password is wrong.
TEST(GuiCoreEndToEnd, ALoginTheBoxNeverAnswersIsNotTakenForAWrongPassword)
{
    ztest::TestEnv env;
    ASSERT_TRUE(PrepareEngineForTestGui(env, "127.0.9.1"));
    struct Case {
        const char* name;
        const char* address;
        const char* mac;
        std::vector<std::string> misbehave;
        uint8_t status;
        const char* message;
        uint8_t alive;
    } cases[] = {
        { "refuses the password", "127.0.9.3", "00:90:E8:09:00:03", {}, STATUS_FAIL, "ID_LOGIN_ERROR_MSG", 1 },
        { "never answers the login",
          "127.0.9.4",
          "00:90:E8:09:00:04",
          { "--misbehave", "mgmt=silent" },
          STATUS_NO_ANSWER,
          "ID_UNABLE_CONNECT",
          0 },
    };
    std::vector<std::unique_ptr<ztest::TestProcess>> boxes;
    for (const Case& c : cases) {
        std::vector<std::string> args { "--ipv4", c.address, "--mac", c.mac, "--password", "right" };
        args.insert(args.end(), c.misbehave.begin(), c.misbehave.end());
        boxes.push_back(std::make_unique<ztest::TestProcess>("boxsim", args, env.root()));
        ztest::TestProcess& box = *boxes.back();
        ASSERT_TRUE(ztest::eventually([&] { return box.out().find("ready") != std::string::npos; }, 10000))
            << box.err();
    }
    Engine engine(env);
    ASSERT_NO_FATAL_FAILURE(engine.Start());
    PipeBounds bounds;
    bounds.connect_ms = 30000;
    PipeClient pipe({}, bounds);
    ASSERT_EQ(pipe.PipeOpen(GUI_CHANNEL), PIPE_OPEN_OK);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiState state;
        auto device = std::make_unique<CDeviceInfo>();
        device->Mac = c.mac;
        device->IPv4 = c.address;
        device->ModelName = "NV540-4";
        device->LoginState = LOGIN_REQUIRED;
        state.DeviceList.push_back(std::move(device));
        const DeviceKey key = KeyOf(*state.DeviceList[0], false);
        // Discovery answers the alive query once it has joined the hub.
        ASSERT_TRUE(
            ztest::eventually([&] { return Accepted(pipe, GUI_REQ_DEVICE_ALIVE_QUERY, KeyPayload(key)); }, 30000));
        const LoginInput input(key, "wrong");
        const LoginReplies replies = SendLogin(pipe, input);
        EXPECT_EQ(replies.alive, ReplyKind::Accepted);
        EXPECT_EQ(replies.login, ReplyKind::Refused);
        EXPECT_EQ(replies.login_unanswered, c.status == STATUS_NO_ANSWER);
        const RequestOutcome outcome = ApplyLogin(state, c.mac, input.password, replies);
        EXPECT_EQ(outcome.answer.message_key, c.message);
        EXPECT_EQ(state.DeviceList[0]->Alive, c.alive);
        EXPECT_EQ(state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    }
}
