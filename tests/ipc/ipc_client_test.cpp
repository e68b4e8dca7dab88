// The IPC message tables and layouts, the per-user key and hook proof, and the client library
// against a scripted hub that sends exact bytes (good, stray and malformed).
#include "kyIpc.h"
#include "kyIpc_io.h"
#include "kyIpc_proof.h"

#include "ipc_test_util.h"
#include "test_env.h"
#include "unique_fd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ---------------------------------------------------------------------------------------------
// Tables

TEST(IpcTypes, NamesAndFixedRequestSizes)
{
    EXPECT_STREQ(kyIpc_type_name(REQ_NOP), "REQ_NOP");
    // The space at the end is part of the table's text, and the comparison is exact.
    EXPECT_STREQ(kyIpc_type_name(AD_REQ_QUERY), "AD_REQ_QUERY ");
    EXPECT_STREQ(kyIpc_type_name(VMCC_RSP_AUTH_FAIL), "VMCC_RSP_AUTH_FAIL");
    // 59 is the last type with a name; 60 and -1 lie just outside the table on either side and
    // must give the placeholder, not a read past it.
    EXPECT_STREQ(kyIpc_type_name(59), "IP_REPORT_RSP_QUERY_NO_MORE");
    EXPECT_STREQ(kyIpc_type_name(60), "???");
    EXPECT_STREQ(kyIpc_type_name(-1), "???");

    struct Row {
        int32_t type;
        bool has_payload;
        int size;
    };
    // The size follows from the type, not from what the caller has in its buffer. A request
    // without a payload need not have size 0: VMCC_REQ_GET_PTR_BURSTEND still has 31.
    const Row rows[] = {
        { AD_REQ_START_RANGE, true, 84 },
        { AD_REQ_CROSS_LOGIN, true, 120 },
        { VMCC_REQ_LOGIN, true, 120 },
        { VMCC_REQ_AUTH, true, 120 },
        { VMCC_REQ_CHANGE_PASSWORD, true, 120 },
        { AD_REQ_CROSS_SET, true, 116 },
        { AD_REQ_ALIVE, true, 116 },
        { VMCC_REQ_GET_U32, true, 31 },
        { VMCC_REQ_GET_STR, true, 31 },
        { VMCC_REQ_GET_PTR_BURSTEND, false, 31 },
        { VMCC_REQ_SET_U32, true, 36 },
        { VMCC_REQ_SET_S32_BURSTEND, true, 36 },
        { VMCC_REQ_SET_STR, true, 288 },
        { VMCC_REQ_SET_STR_BURSTEND, true, 288 },
        { VMCC_REQ_SET_PTR, true, 4 },
        { ZERN_REQ_CREATE, true, 268 },
        { ZERN_REQ_REBUILD, true, 268 },
        { ZERN_REQ_DELETE, true, 4 },
        { ZERN_REQ_LIST, false, 0 },
        { REQ_WAIT_SLAVE_HOOK, false, 0 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(kyIpc_type_name(r.type));
        EXPECT_EQ(kyIpc_request_size(r.type, r.has_payload), r.size);
    }

    // The limit goes by the sender's name, with anything that starts like a device manager's name
    // at 256. For the known roles the second argument does not lower it; an unknown name gets 4
    // with a payload and 0 without.
    EXPECT_EQ(kyIpc_response_max("AD", true), 300);
    EXPECT_EQ(kyIpc_response_max("VMCC_127.0.0.2_8889_0_1", true), 256);
    EXPECT_EQ(kyIpc_response_max("ZERN", false), 128);
    EXPECT_EQ(kyIpc_response_max("OTHER", true), 4);
    EXPECT_EQ(kyIpc_response_max("OTHER", false), 0);
}

TEST(IpcTypes, ResponsesPairOnlyWithTheRequestsTheyAnswer)
{
    struct Row {
        int32_t request, response;
        bool answers;
    };
    // RSP_OK, RSP_ERR and RSP_SLAVE_UNHOOK are accepted for requests of different kinds, while the
    // data responses belong to particular ones. The pairs are not always named alike: a com query
    // may be answered by the port response and a login by VMCC_RSP_AUTH_OK, but a signed get does
    // not take the unsigned answer.
    const Row rows[] = {
        { ZERN_REQ_CREATE, RSP_OK, true },
        { ZERN_REQ_CREATE, RSP_SLAVE_UNHOOK, true },
        { AD_REQ_ALIVE, RSP_ERR, true },
        { ZERN_REQ_CREATE, ZERN_RSP_SCAN_COMMAP, false },
        { ZERN_REQ_SCAN_COMMAP, ZERN_RSP_SCAN_COMMAP, true },
        { ZERN_REQ_QUERY_PORT, ZERN_RSP_QUERY_PORT_OK, true },
        { ZERN_REQ_QUERY_COM, ZERN_RSP_QUERY_PORT_OK, true },
        { AD_REQ_QUERY, AD_RSP_QUERY_NO_DATA, true },
        { AD_REQ_QUERY, AD_RSP_QUERY_DATA_AND_PENDIN, true },
        { AD_REQ_STOP, AD_RSP_QUERY_NO_DATA, false },
        { VMCC_REQ_GET_U32, VMCC_RSP_GET_U32_OK, true },
        { VMCC_REQ_GET_STR_BURSTEND, VMCC_RSP_GET_STR_OK, true },
        { VMCC_REQ_GET_S32, VMCC_RSP_GET_U32_OK, false },
        { VMCC_REQ_AUTH, VMCC_RSP_AUTH_AGAIN, true },
        { VMCC_REQ_LOGIN, VMCC_RSP_AUTH_OK, true },
        { VMCC_REQ_SET_U32, VMCC_RSP_GET_U32_OK, false },
        { REQ_WAIT_SLAVE_HOOK, VMCC_RSP_AUTH_OK, false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(kyIpc_type_name(r.request)) + " <- " + kyIpc_type_name(r.response));
        EXPECT_EQ(kyIpc_answers(r.request, r.response), r.answers);
    }
}

TEST(IpcTypes, HookNamesAreTiedToTheirKinds)
{
    struct Row {
        const char* name;
        int32_t id;
        bool fits;
    };
    // Each kind has one id: MASTER 0, AD 1, ZERN 2 and the VMCC_ names 3. A manager's name needs
    // something after the prefix, so a bare "VMCC_" fails even with id 3.
    const Row rows[] = {
        { "MASTER", 0, true },  { "AD", 1, true },   { "ZERN", 2, true },  { "VMCC_127.0.0.2_8889_0_1", 3, true },
        { "MASTER", 1, false }, { "AD", 2, false },  { "ZERN", 0, false }, { "VMCC_", 3, false },
        { "VMCC_x", 2, false }, { "FOO", 1, false }, { "ZERN", 4, false }, { "ZERN", -1, false },
        { "", 0, false },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + "/" + std::to_string(r.id));
        EXPECT_EQ(kyIpc_name_fits_id(r.name, r.id), r.fits);
    }
}

TEST(IpcWire, HeaderAndHookRecordAreLaidOutFieldByField)
{
    // Starting from zeros matters: strcpy writes only the text and its end, and the rest of each
    // 64-byte name field is compared below as well.
    KyIpcHeader header {};
    std::strcpy(header.master_name, "MASTER");
    std::strcpy(header.slave_name, "ZERN");
    uint8_t bytes[KY_IPC_HEADER_SIZE];
    kyIpc_encode_header(header, bytes);
    const std::vector<uint8_t> expected = ipct::message("MASTER", "ZERN", 0, 0);
    // Just the two name fields are compared; the type and length that follow in a whole message
    // are not part of the header.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 128), std::vector<uint8_t>(expected.begin(), expected.begin() + 128));
    KyIpcHeader back {};
    ASSERT_TRUE(kyIpc_decode_header(bytes, sizeof bytes, &back));
    EXPECT_STREQ(back.master_name, "MASTER");
    EXPECT_STREQ(back.slave_name, "ZERN");
    EXPECT_FALSE(kyIpc_decode_header(bytes, sizeof bytes - 1, &back));
    std::memset(bytes + 64, 'A', 64); // slave name without its zero
    EXPECT_FALSE(kyIpc_decode_header(bytes, sizeof bytes, &back));

    // The request number lives in the master field's last four bytes, after the name's text.
    header.number = 0x01020304;
    // Encoding writes the fields afresh, so the slave name spoiled above is whole again and the
    // next decode can succeed.
    kyIpc_encode_header(header, bytes);
    // Bytes 56 to 59 are still name and stay zero; the number takes 60 to 63, low byte first, so
    // 0x01020304 becomes 4, 3, 2, 1. A master name therefore has 60 bytes, its ending zero
    // included.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 56, bytes + 64), (std::vector<uint8_t> { 0, 0, 0, 0, 4, 3, 2, 1 }));
    ASSERT_TRUE(kyIpc_decode_header(bytes, sizeof bytes, &back));
    EXPECT_EQ(back.number, 0x01020304u);
    EXPECT_STREQ(back.master_name, "MASTER");
    std::memset(bytes, 'M', 60); // a master name that runs into the number
    EXPECT_FALSE(kyIpc_decode_header(bytes, sizeof bytes, &back));

    KyHookRecord record {};
    std::strcpy(record.name, "AD");
    record.id = 1;
    // The value has its top bit set, so it is negative as an int32_t; the round trip shows that
    // the sign survives the byte order.
    record.verify = int32_t(0x89abcdef);
    uint8_t rec[KY_IPC_HOOK_RECORD_SIZE];
    kyIpc_encode_hook_record(record, rec);
    // The 72 bytes are 64 of name, 4 of id and 4 of verify, which puts the low byte of verify at
    // offset 68.
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 72), ipct::record("AD", 1, int32_t(0x89abcdef)));
    EXPECT_EQ(rec[68], 0xef); // little-endian
    KyHookRecord rback {};
    ASSERT_TRUE(kyIpc_decode_hook_record(rec, sizeof rec, &rback));
    EXPECT_EQ(rback.verify, int32_t(0x89abcdef));
    // The size must be exact, not just large enough. The length given is one more than rec holds,
    // so the decoder has to refuse by length before it reads.
    EXPECT_FALSE(kyIpc_decode_hook_record(rec, sizeof rec + 1, &rback));
    std::memset(rec, 'x', 64);
    EXPECT_FALSE(kyIpc_decode_hook_record(rec, sizeof rec, &rback));
}

// ---------------------------------------------------------------------------------------------
// Key and proof

TEST(IpcKey, MadeOnceWithMode0600AndTheSameForConcurrentCallers)
{
    ztest::TestEnv env;
    std::vector<KyIpcKey> keys(8);
    // Each thread writes its own element. A vector<bool> would pack several results into one byte
    // and make these writes a data race.
    std::vector<int> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] {
            std::string why;
            results[i] = kyIpc_load_key(&keys[i], &why);
        });
    for (auto& t : threads)
        t.join();
    // The callers race to make the file; whoever wins, the others must return the winner's key and
    // not one they made themselves.
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(results[i], 1);
        EXPECT_EQ(keys[i], keys[0]);
    }
    // Keys that were never filled in would also equal each other, so this shows that the load
    // wrote something.
    EXPECT_NE(keys[0], KyIpcKey {});
    struct stat st {};
    // lstat does not follow a link, so a symbolic link at the path would fail the plain file check
    // instead of passing for its target.
    ASSERT_EQ(::lstat(kyIpc_key_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(IpcKey, UnsafeKeyFilesAreRefused)
{
    ztest::TestEnv env;
    const std::string path = kyIpc_key_path();
    const std::string other = env.root() + "/other.key";
    // The mode is set by a separate chmod because the one given to open is cut by the umask and
    // ignored for a file that already exists.
    auto write_file = [](const std::string& p, size_t size, mode_t mode) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<uint8_t> bytes(size, 7);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(size));
        ::close(fd);
        ::chmod(p.c_str(), mode);
    };
    struct Row {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const Row rows[] = {
        { "symlink",
          [&] {
              // The target has the right size and mode, so the link itself is the one thing left
              // to refuse.
              write_file(other, 32, 0600);
              ::symlink(other.c_str(), path.c_str());
          },
          "symbolic link" },
        { "group readable", [&] { write_file(path, 32, 0640); }, "open to other users" },
        { "short", [&] { write_file(path, 16, 0600); }, "not 32" },
        { "folder", [&] { ::mkdir(path.c_str(), 0700); }, "not a plain file" },
    };
    // The previous row leaves its own kind of entry behind, so both removals are tried and the one
    // that does not apply just fails. A link left in place would send the next write_file through
    // to other.key.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        r.make();
        KyIpcKey key {};
        std::string why;
        EXPECT_FALSE(kyIpc_load_key(&key, &why));
        // The reason is checked too, so that a row cannot pass by being refused for something
        // else.
        EXPECT_THAT(why, HasSubstr(r.reason));
    }
}

TEST(IpcKey, ProofCoversTheKeyAndEveryInputAndIsCheckedWhole)
{
    KyIpcKey key {};
    key.fill(1);
    KyIpcKey other = key;
    // Only the last byte differs, so a proof that left out the end of the key would be noticed;
    // other_nonce does the same for the nonce.
    other[31] = 2;
    KyIpcHubNonce nonce {};
    nonce.fill(7);
    KyIpcHubNonce other_nonce = nonce;
    other_nonce[15] = 8;
    const KyIpcProof base = kyIpc_proof(key, 10, 20, nonce, "ZERN", 2);
    EXPECT_EQ(base.size() * 8, 256u);
    EXPECT_EQ(kyIpc_proof(key, 10, 20, nonce, "ZERN", 2), base);
    EXPECT_TRUE(kyIpc_proof_matches(key, 10, 20, nonce, "ZERN", 2, base));
    // From here each line changes one input and keeps the others, so an input missing from the
    // proof shows up as an equal result on its own line.
    EXPECT_NE(kyIpc_proof(other, 10, 20, nonce, "ZERN", 2), base);
    EXPECT_NE(kyIpc_proof(key, 11, 20, nonce, "ZERN", 2), base);
    EXPECT_NE(kyIpc_proof(key, 10, 21, nonce, "ZERN", 2), base);
    EXPECT_NE(kyIpc_proof(key, 10, 20, other_nonce, "ZERN", 2), base);
    EXPECT_NE(kyIpc_proof(key, 10, 20, nonce, "ZERO", 2), base);
    EXPECT_NE(kyIpc_proof(key, 10, 20, nonce, "ZERN", 3), base);
    // Every bit of it is checked, not only the word in the record's verify field.
    for (size_t i = 0; i < base.size(); ++i) {
        KyIpcProof bad = base;
        // One bit is flipped in each of the 32 bytes in turn. The proof word covers just the first
        // four, so a check of that word alone would accept the other 28 cases.
        bad[i] ^= 0x80;
        EXPECT_FALSE(kyIpc_proof_matches(key, 10, 20, nonce, "ZERN", 2, bad)) << "byte " << i;
    }
    EXPECT_EQ(kyIpc_proof_word(base), wire::get_le32s(base.data()));
}

// ---------------------------------------------------------------------------------------------
// Who is at the other end

TEST(IpcPeer, TheOwnerOfTheFarEndIsReadFromTheSocketTable)
{
    // Addresses as the kernel prints them: the raw 32-bit value, ports in host order.
    const std::string table
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
          "   0: 0100007F:FFDC 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 170318 1\n"
          "   1: 0100007F:FFDC 0100007F:A55C 01 00000000:00000000 00:00000000 00000000  1001        0 191891 1\n"
          "   2: 0100007F:A55C 0100007F:FFDC 01 00000000:00000000 00:00000000 00000000  1000        0 191890 2\n";
    // In network order the loopback address has the same raw value that the table prints as
    // 0100007F on a little-endian machine. The ports are plain hex: FFDC is 65500 and A55C is
    // 42332.
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    uid_t uid = 0;
    // Both ends have to match. Row 0 is the listener on the same local port with no remote end;
    // row 1 is the link meant here.
    ASSERT_TRUE(kyIpc_find_tcp_uid(table, loopback, 65500, loopback, 0xA55C, &uid));
    EXPECT_EQ(uid, 1001u);
    // With the ends swapped the lookup finds row 2, the other side of the same link, which belongs
    // to another user.
    ASSERT_TRUE(kyIpc_find_tcp_uid(table, loopback, 0xA55C, loopback, 65500, &uid));
    EXPECT_EQ(uid, 1000u);
    // The remote port is off by one. The listener's row shares the local end but must not be taken
    // as a substitute.
    EXPECT_FALSE(kyIpc_find_tcp_uid(table, loopback, 65500, loopback, 0xA55D, &uid));

    // A real link to ourselves.
    plat::UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back for the
    // connect.
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = loopback;
    socklen_t len = sizeof sin;
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    ASSERT_EQ(::listen(server.get(), 1), 0);
    ::getsockname(server.get(), reinterpret_cast<sockaddr*>(&sin), &len);
    // No accept is needed: the kernel completes the connection within the listen backlog.
    plat::UniqueFd client = ipct::connect_raw(ntohs(sin.sin_port));
    ASSERT_TRUE(client);
    // Set to a value that is not our own id, so a call that returned true without writing the
    // result would fail the comparison.
    uid = uid_t(-1);
    EXPECT_TRUE(kyIpc_peer_uid(client.get(), &uid));
    EXPECT_EQ(uid, ::geteuid());
}

// ---------------------------------------------------------------------------------------------
// The client against a scripted hub

// A listening socket that plays the hub's part of the handshake with the test's own key.
// Frees a hook without the unhook exchange (the scripted hub does not answer it).
void drop(KyIpcHook* hook)
{
    // The hook is taken over here and freed on return, after the two calls on its link, which is
    // part of it. The caller's pointer is dead afterwards.
    std::unique_ptr<KyIpcHook> owned(hook);
    kyTcpC_close(&hook->link);
    _kyTcpX_exit(&hook->link);
}

// Listens on a loopback port and plays the hub for clients in the same process. The hub's ends of
// the links are kept in links_ and close with the object, so the descriptors it returns are
// borrowed. accept_raw leaves the handshake to the test, while accept_hooked carries it through
// and checks the client's proof.
class FakeHub {
public:
    explicit FakeHub(ztest::TestEnv& env)
    {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sin;
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
        EXPECT_EQ(::listen(fd_.get(), 8), 0);
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sin), &len);
        // The port is known only after the bind, and it is published after listen, so a client
        // that reads it can connect at once even before anyone accepts.
        env.set("ZERN_IPC_PORT", std::to_string(ntohs(sin.sin_port)));
    }

    // The next connection, or -1 when none comes in time.
    int accept_raw(int timeout_ms = 10000)
    {
        // The wait is bounded so that a client that never connects fails the test instead of
        // hanging it. With a timeout of 0 this just asks whether a connection is already waiting.
        pollfd p { fd_.get(), POLLIN, 0 };
        if (::poll(&p, 1, timeout_ms) != 1)
            return -1;
        plat::UniqueFd fd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd)
            return -1;
        links_.push_back(std::move(fd));
        return links_.back().get();
    }

    // Accepts a link and answers its handshake; -1 unless the client's proof is right.
    int accept_hooked()
    {
        int fd = accept_raw();
        // The handshake has three steps: the client sends a record with a value of its own in
        // verify, the hub answers with its value and a nonce, and the client returns a record
        // followed by a proof over all of them.
        auto first = ipct::read_n(fd, 72);
        if (first.size() != 72)
            return -1;
        KyHookRecord rec {};
        kyIpc_decode_hook_record(first.data(), first.size(), &rec);
        const int32_t hub_value = 0x1234567;
        KyIpcHubNonce nonce {};
        nonce.fill(0x5a);
        // The name and id are echoed from the client's record; an answer for another hook makes
        // the client give up, as HookGivesUpWhenNoHubTakesIt shows.
        std::vector<uint8_t> answer = ipct::record(rec.name, rec.id, hub_value);
        answer.insert(answer.end(), nonce.begin(), nonce.end());
        ipct::send_all(fd, answer);
        auto third = ipct::read_n(fd, 72 + KY_IPC_PROOF_SIZE);
        KyHookRecord record {};
        KyIpcProof proof {};
        if (third.size() != 72 + KY_IPC_PROOF_SIZE
            || !kyIpc_decode_hook_record(third.data(), KY_IPC_HOOK_RECORD_SIZE, &record))
            return -1;
        std::copy(third.begin() + 72, third.end(), proof.begin());
        KyIpcKey key {};
        std::string why;
        // Two verify fields are in play: rec.verify is the client's value from the first record
        // and goes into the proof, while record.verify from the third must equal the first word of
        // that proof. The key is loaded the way the client loads it, so both sides share one key
        // file.
        if (!kyIpc_load_key(&key, &why) || std::strcmp(record.name, rec.name) != 0
            || record.verify != kyIpc_proof_word(proof)
            || !kyIpc_proof_matches(key, rec.verify, hub_value, nonce, rec.name, rec.id, proof))
            return -1;
        return fd;
    }

private:
    plat::UniqueFd fd_;
    std::vector<plat::UniqueFd> links_;
};

// Gives each test its own environment and hub. hook returns the client's end and the hub's end of
// one link, so a test can write exact bytes on one side and watch the other.
class IpcClient : public ::testing::Test {
protected:
    IpcClient() : fake(env) {}

    // Hooks through the fake hub; *link is the hub's end.
    KyIpcHook* hook(const char* name, int32_t id, int* link)
    {
        // kyIpc_hook returns only once the handshake is over, so it runs on another thread while
        // this one answers as the hub.
        auto pending = std::async(std::launch::async, [=] { return kyIpc_hook(name, id); });
        *link = fake.accept_hooked();
        // Null when the client gave up; *link is then no proof of success, so tests check the hook
        // itself.
        return pending.get();
    }

    // env is declared before fake because the hub's constructor sets its port in it; it also
    // outlives the hub.
    ztest::TestEnv env;
    FakeHub fake;
};

TEST_F(IpcClient, MessagesTravelWithTheirExactLayoutAndFixedSizes)
{
    int link = -1;
    KyIpcHook* zern = hook("ZERN", 2, &link);
    ASSERT_NE(zern, nullptr);
    ASSERT_GE(link, 0);
    EXPECT_THAT(zern->full_name, ::testing::StartsWith("ZERN_2_"));

    // A message without payload is exactly 136 bytes; the sender's own name lands in its field.
    KyIpcHeader header {};
    std::strcpy(header.master_name, "MASTER");
    std::strcpy(header.slave_name, "whatever");
    EXPECT_EQ(kyIpc_send(zern, &header, RSP_OK, 0, nullptr), 0);
    EXPECT_EQ(ipct::read_n(link, 136), ipct::message("MASTER", "ZERN", RSP_OK, 0));
    // No length is passed with a response: its type decides that 256 bytes are read, so the buffer
    // must hold that many. The last argument is the number of the request being answered.
    std::vector<uint8_t> str(256, 'q');
    EXPECT_EQ(kyIpc_S_send_rsp(zern, VMCC_RSP_GET_STR_OK, str.data(), 77), 256);
    EXPECT_EQ(ipct::read_n(link, 136 + 256), ipct::message("MASTER", "ZERN", VMCC_RSP_GET_STR_OK, 256, str, 77));
    drop(zern);

    int mlink = -1;
    KyIpcHook* master = hook("MASTER", 0, &mlink);
    ASSERT_NE(master, nullptr);
    // The kyIpc_M_ calls take no hook and work on the one registered here.
    kyIpc_set_master(master);
    std::vector<uint8_t> big = ipct::pattern(300, 3);
    uint32_t first = 0, second = 0;
    // The buffer has 300 bytes but this type carries 31, so just the first 31 go out, and the
    // return value is that payload size without the 136-byte head.
    EXPECT_EQ(kyIpc_M_send_req("VMCC_127.0.0.2_8889_0_1", VMCC_REQ_GET_STR, big.data(), &first), 31);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(ipct::read_n(mlink, 136 + 31),
              ipct::message("MASTER", "VMCC_127.0.0.2_8889_0_1", VMCC_REQ_GET_STR, 31,
                            std::vector<uint8_t>(big.begin(), big.begin() + 31), first));
    EXPECT_EQ(kyIpc_M_send_req("ZERN", ZERN_REQ_DELETE, big.data(), &second), 4);
    EXPECT_EQ(second, first + 1); // every request its own number
    EXPECT_EQ(ipct::read_n(mlink, 136 + 4).size(), 140u);
    EXPECT_EQ(kyIpc_M_send_req("ZERN", ZERN_REQ_CREATE, nullptr), -1); // its record is missing
    // Unregistered before it is freed, so that no kyIpc_M_ call can reach a deleted hook.
    kyIpc_set_master(nullptr);
    drop(master);
}

TEST_F(IpcClient, MalformedMessagesEndTheLinkButNotTheProcess)
{
    std::vector<uint8_t> no_zero = ipct::message("MASTER", "ZERN", RSP_OK, 0);
    // Fills the whole master field, the number's four bytes included, so there is no ending zero
    // to find.
    std::memset(no_zero.data(), 'M', 64);
    // The head announces 100 bytes and 40 follow, so the receiver is left waiting for 60 that
    // never come.
    std::vector<uint8_t> half_payload = ipct::message("MASTER", "ZERN", RSP_OK, 100, ipct::pattern(40, 1));
    std::vector<uint8_t> half_head = ipct::message("MASTER", "ZERN", RSP_OK, 0);
    half_head.resize(100);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The types lie just outside the table on both sides. The message of length 301 brings its
    // full payload, so it can be refused only for being one byte over the largest accepted length,
    // not for being cut short.
    const Row rows[] = {
        { "name without zero", no_zero },
        { "unknown type", ipct::message("MASTER", "ZERN", 60, 0) },
        { "negative type", ipct::message("MASTER", "ZERN", -1, 0) },
        { "negative length", ipct::message("MASTER", "ZERN", RSP_OK, -4) },
        { "huge length", ipct::message("MASTER", "ZERN", RSP_OK, 0x7fffffff) },
        { "length 301", ipct::message("MASTER", "ZERN", RSP_OK, 301, ipct::pattern(301, 1)) },
        { "half a head", half_head },
        { "half a payload", half_payload },
        { "another name in our own field", ipct::message("MASTER", "AD", RSP_OK, 0) },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int link = -1;
        // Every row needs a new hook, since a malformed message costs the link.
        KyIpcHook* zern = hook("ZERN", 2, &link);
        ASSERT_NE(zern, nullptr);
        ASSERT_TRUE(ipct::send_all(link, r.bytes));
        ::shutdown(link, SHUT_WR); // a half message stops here
        uint8_t payload[300];
        KyIpcHeader header {};
        int32_t type = -1;
        // Broken and not timed out: after a bad head there is no telling where the next message
        // starts, so the client gives the link up instead of reading on.
        EXPECT_EQ(kyIpc_recv(zern, &header, &type, 300, payload, 10000), KY_IPC_RECV_BROKEN);
        EXPECT_TRUE(ipct::peer_closes(link));
        // The hook stays usable as an object after the link is gone: a send reports an error, and
        // the hook still has to be freed.
        EXPECT_LT(kyIpc_send(zern, &header, RSP_OK, 0, nullptr), 0);
        drop(zern);
    }
}

TEST_F(IpcClient, LongerThanAcceptedIsDroppedAndTheLinkStaysInStep)
{
    int link = -1;
    KyIpcHook* zern = hook("ZERN", 2, &link);
    ASSERT_NE(zern, nullptr);
    uint8_t payload[300];
    KyIpcHeader header {};
    int32_t type = -1;
    // A quiet link is no error. The wait ends after 50 ms and the same hook goes on to receive
    // below.
    EXPECT_EQ(kyIpc_recv(zern, &header, &type, 128, payload, 50), KY_IPC_RECV_TIMEOUT);

    // 268 bytes are a valid length but more than the 128 this receiver accepts.
    ipct::send_all(link, ipct::message("MASTER", "ZERN", ZERN_REQ_CREATE, 268, ipct::pattern(268, 9)));
    ipct::send_all(link, ipct::message("MASTER", "ZERN", ZERN_REQ_DELETE, 4, { 7, 0, 0, 0 }));
    // One call passes over the first message and returns the second, with its 4 bytes. The 268
    // bytes must be read off the link as well, or the next head would be taken from the middle of
    // them.
    EXPECT_EQ(kyIpc_recv(zern, &header, &type, 128, payload, 10000), 4);
    EXPECT_EQ(type, ZERN_REQ_DELETE);
    EXPECT_STREQ(header.master_name, "MASTER");
    EXPECT_EQ(payload[0], 7);
    EXPECT_EQ(kyIpc_send(zern, &header, RSP_OK, 0, nullptr), 0);
    EXPECT_EQ(ipct::read_n(link, 136).size(), 136u);
    drop(zern);
}

TEST_F(IpcClient, MasterPairsEachAnswerWithItsRequestByNumber)
{
    int link = -1;
    KyIpcHook* master = hook("MASTER", 0, &link);
    ASSERT_NE(master, nullptr);
    kyIpc_set_master(master);
    // Sends as the hub would forward it: `from` lands in the slave field, and the number ties it
    // to a request.
    auto answer = [&](const char* from, int32_t type, uint32_t number, std::vector<uint8_t> payload = {}) {
        ipct::send_all(link, ipct::message("MASTER", from, type, int32_t(payload.size()), payload, number));
    };
    auto request = [&](const char* to, int32_t type) {
        uint32_t number = 0;
        EXPECT_EQ(kyIpc_M_send_req(to, type, nullptr, &number), 0);
        // Takes the request off the hub's end. It is a bare 136-byte head, because the kinds used
        // here carry no payload.
        ipct::read_n(link, 136);
        return number;
    };

    // Only the answer of the request's own number, sender and kind, of a sender's length, is taken.
    uint32_t scan = request("ZERN", ZERN_REQ_SCAN_COMMAP);
    const std::vector<uint8_t> map = ipct::pattern(128, 5);
    answer("AD", RSP_OK, scan);                                        // another role
    answer("ZERN", AD_RSP_QUERY_NO_DATA, scan);                        // no answer to it
    answer("ZERN", ZERN_RSP_SCAN_COMMAP, scan, ipct::pattern(200, 1)); // too long for the bridge
    answer("ZERN", ZERN_RSP_SCAN_COMMAP, scan + 1000, map);            // of no request
    answer("ZERN", ZERN_RSP_SCAN_COMMAP, scan, map);
    uint8_t buffer[300] = {};
    int length = -1;
    // The four strays are ahead of the right answer on the link, so this one wait has to pass over
    // them all. Taking any of them would give another type or another payload.
    EXPECT_EQ(kyIpc_M_recv_rsp(scan, buffer, &length, 10000), ZERN_RSP_SCAN_COMMAP);
    EXPECT_EQ(length, 128);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 128), map);

    // A wait that runs out gives its request up: its late answer is never taken for the next.
    uint32_t late = request("ZERN", ZERN_REQ_QUERY_COM);
    EXPECT_EQ(kyIpc_M_recv_rsp(late, nullptr, nullptr, 100), KY_IPC_RECV_TIMEOUT);
    uint32_t next = request("ZERN", ZERN_REQ_QUERY_COM);
    // Both answers have the same sender and both fit the request, so the number alone tells them
    // apart. Taking the late one would show as RSP_OK where RSP_ERR is expected.
    answer("ZERN", RSP_OK, late);
    answer("ZERN", RSP_ERR, next);
    EXPECT_EQ(kyIpc_M_recv_rsp(next, nullptr, nullptr, 10000), RSP_ERR);
    EXPECT_EQ(kyIpc_M_recv_rsp(late, nullptr, nullptr, 100), KY_IPC_RECV_BROKEN); // waits for nothing

    // Answers to other waiting requests are kept for their own waits, in whatever order they come.
    uint32_t a = request("VMCC_127.0.0.2_8889_0_1", VMCC_REQ_LOGOUT);
    uint32_t b = request("AD", AD_REQ_STOP);
    answer("AD", RSP_ERR, b);
    answer("VMCC_127.0.0.2_8889_0_1", RSP_OK, a);
    EXPECT_EQ(kyIpc_M_recv_rsp(a, nullptr, nullptr, 10000), RSP_OK);
    // The answer to b was ahead of the one to a, so the wait for a has already taken it in, and 10
    // ms is enough.
    EXPECT_EQ(kyIpc_M_recv_rsp(b, nullptr, nullptr, 10), RSP_ERR);

    // The hub answers for a role that is not there, and reports one that went away: the waits
    // for every request it had been given end at once; an earlier report changes nothing.
    uint32_t unhooked = request("ZERN", ZERN_REQ_LIST);
    // Without a payload this is the hub's answer to a single request; the reports below carry the
    // role's id and concern every request up to their number.
    answer("ZERN", RSP_SLAVE_UNHOOK, unhooked);
    EXPECT_EQ(kyIpc_M_recv_rsp(unhooked, nullptr, nullptr, 10000), RSP_SLAVE_UNHOOK);
    uint32_t check = request("VMCC_127.0.0.2_8889_0_1", VMCC_REQ_CONNECT_ERROR);
    uint32_t logout = request("VMCC_127.0.0.2_8889_0_1", VMCC_REQ_LOGOUT);
    uint32_t other = request("AD", AD_REQ_QUERY);
    const std::vector<uint8_t> id { 3, 0, 0, 0 };
    // Numbers rise by one, so check - 1 is the request before these and the report covers neither
    // check nor logout.
    answer("VMCC_127.0.0.2_8889_0_1", RSP_SLAVE_UNHOOK, check - 1, id); // an earlier manager of the name
    answer("VMCC_127.0.0.2_8889_0_1", RSP_OK, check);
    // This number covers check and logout alike, but check has its own answer already and must
    // keep it.
    answer("VMCC_127.0.0.2_8889_0_1", RSP_SLAVE_UNHOOK, logout, id);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kyIpc_M_recv_rsp(logout, nullptr, nullptr, 10000), RSP_SLAVE_UNHOOK);
    EXPECT_EQ(kyIpc_M_recv_rsp(check, nullptr, nullptr, 10000), RSP_OK);
    // Each wait may last 10 seconds, so finishing within 5 shows that the report ended the wait
    // and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The request to AD is still open: a manager that went away ends no waits for another role.
    EXPECT_EQ(kyIpc_M_recv_rsp(other, nullptr, nullptr, 100), KY_IPC_RECV_TIMEOUT);
    // The earlier report is listed too, although it ended no wait, so the name appears twice. The
    // ZERN answer without an id is not counted as a role that went away.
    EXPECT_EQ(kyIpc_M_take_gone(), (std::vector<std::string> { "VMCC_127.0.0.2_8889_0_1", "VMCC_127.0.0.2_8889_0_1" }));

    uint32_t lost = request("ZERN", ZERN_REQ_LIST);
    ::close(link);
    // A closed link ends the wait as broken, before the timeout, and further sends are refused
    // until there is a new master.
    EXPECT_EQ(kyIpc_M_recv_rsp(lost, nullptr, nullptr, 10000), KY_IPC_RECV_BROKEN);
    EXPECT_TRUE(kyIpc_M_link_lost());
    EXPECT_EQ(kyIpc_M_send_req("ZERN", ZERN_REQ_LIST, nullptr), -1);
    // Unhooking also clears the registered master and takes the hook with it, so no drop follows.
    kyIpc_unhook(master);
    EXPECT_EQ(kyIpc_master(), nullptr);
    EXPECT_FALSE(kyIpc_M_link_lost()); // belongs to the hook that went
}

TEST_F(IpcClient, UnhookSkipsQueuedMessagesUntilTheHubAnswers)
{
    for (bool hub_answers : { true, false }) {
        SCOPED_TRACE(hub_answers ? "answered" : "link closed instead");
        int link = -1;
        KyIpcHook* master = hook("MASTER", 0, &link);
        ASSERT_NE(master, nullptr);
        ::testing::internal::CaptureStderr();
        // kyIpc_unhook waits for the hub's answer, so it runs on its own thread while this one
        // plays the hub. It uses up the hook in both rounds.
        std::thread leaving([master] { kyIpc_unhook(master); });
        EXPECT_EQ(ipct::read_n(link, 136), ipct::message("MASTER", "", REQ_UNHOOK, 0));
        // Forwarded before the hub saw the unhook: a long answer and a role's RSP_OK.
        ipct::send_all(link, ipct::message("MASTER", "AD", AD_RSP_QUERY_DATA_AND_PENDIN, 300, ipct::pattern(300, 2)));
        // This differs from the hub's own answer just by its sender: the hub leaves the slave
        // field empty. Taking it for the answer would end the unhook too early and hide the
        // warning in the second round.
        ipct::send_all(link, ipct::message("MASTER", "ZERN", RSP_OK, 0));
        if (hub_answers)
            ipct::send_all(link, ipct::message("MASTER", "", RSP_OK, 0));
        else
            ::shutdown(link, SHUT_RDWR);
        // Joined before the captured text is read, as the warning is written on that thread.
        leaving.join();
        std::string err = ::testing::internal::GetCapturedStderr();
        if (hub_answers)
            EXPECT_THAT(err, Not(HasSubstr("Warning : kyIpc_unhook")));
        else
            EXPECT_THAT(err, HasSubstr("Warning : kyIpc_unhook(name=MASTER full_name=MASTER_0_"));
    }
}

TEST_F(IpcClient, HookGivesUpWhenNoHubTakesIt)
{
    // Keeps the failing hooks short; the client has to give up by itself in every row.
    env.set("ZERN_IPC_HOOK_ATTEMPTS", "2");
    struct Row {
        const char* what;
        std::function<void(int)> hub; // given the accepted link
    };
    const Row rows[] = {
        { "silent", [](int) {} },
        { "closes after the first record",
          [](int fd) {
              ipct::read_n(fd, 72);
              ::shutdown(fd, SHUT_RDWR);
          } },
        { "answers for another hook",
          [](int fd) {
              // The record is well formed, but it names AD with id 1 where ZERN with id 2 was
              // asked for.
              ipct::read_n(fd, 72);
              ipct::send_all(fd, ipct::record("AD", 1, 5));
          } },
        { "answers half a record",
          [](int fd) {
              // 30 of the 72 bytes arrive and the link stays open, so the client cannot count on a
              // close to end its wait.
              ipct::read_n(fd, 72);
              ipct::send_all(fd, ipct::pattern(30, 1));
          } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The hook runs on another thread because the row's hub part has to act while the client
        // is waiting.
        auto pending = std::async(std::launch::async, [] { return kyIpc_hook("ZERN", 2); });
        int fd = fake.accept_raw();
        ASSERT_GE(fd, 0);
        r.hub(fd);
        EXPECT_EQ(pending.get(), nullptr);
    }

    EXPECT_EQ(kyIpc_hook("ZERN", 1), nullptr); // refused before any connect
    // Asks without waiting whether a connection is pending. There is none, so the mismatched name
    // and id were refused before the network was touched.
    EXPECT_EQ(fake.accept_raw(0), -1);
    // Points the client at a port without a listener, so this time the connect itself fails.
    env.set("ZERN_IPC_PORT", std::to_string(ztest::free_tcp_port()));
    EXPECT_EQ(kyIpc_hook("ZERN", 2), nullptr); // nobody listens
}

} // namespace
