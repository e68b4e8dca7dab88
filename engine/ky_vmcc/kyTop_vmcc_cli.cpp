// The "vmcc" command group of the engine's command line, its help lines, and the start of the
// outside firmware tool for "code_update" and "cross_info".
#include "kyTop_vmcc.h"

#include "kyIpc.h"
#include "kyTcpX.h"
#include "kyVmcc_link.h"
#include "ky_log.h"
#include "ky_util.h"
#include "secret.h"

#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The limits count characters without the terminating null. A longer token makes the command fail
// its grammar instead of being cut by the snprintf copies below.
constexpr size_t kTextMax = 39; // address, user name, passwords
constexpr size_t kNameMax = 30; // setting name
// Shared by the help text and by change_password, which prints it when the word count is wrong.
constexpr const char* kChangePasswordUsage
    = "\tvmcc <vmcc_serial_num> change_password <use_name_str> <password_str><new_password_str>\n";

// Flushes at once, so the text appears in order even when stdout is a pipe and fully buffered. The
// text is not a format string, so a '%' in it prints as it is.
void out(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Takes whatever number was typed: the slot lookup gives nullptr outside 0 to 7, which counts as
// not used.
bool used(int32_t slot)
{
    const VmccSlot* v = kyTop_vmcc_slot(slot);
    return v && v->used;
}

// The bound is inclusive: with kTextMax a text of 39 characters passes and one of 40 does not.
bool fits(const char* text, size_t max) { return std::strlen(text) <= max; }

void list()
{
    for (int s = 0; s < KY_VMCC_SLOT_COUNT; ++s) {
        // Needs no null check, because s stays within 0 to 7. Free slots are skipped, so the
        // printed numbers can have gaps.
        const VmccSlot* v = kyTop_vmcc_slot(s);
        if (v->used)
            std::printf("\t[%0d] ip_addr=%s ip_port=%0d\n", s, v->address, int(v->port));
    }
    std::fflush(stdout);
}

// Collects one answer per call. The peek only reads the kind and burst flag of the oldest entry;
// passing the same flag to the collecting call of that kind is what satisfies its pairing check,
// and that call uses the entry up.
void rsp(int32_t slot)
{
    int32_t flag = 0, direction = 0, type = 0;
    if (!vmcc_req_ring_peek(slot, &flag, &direction, &type)) {
        // A failed peek has two causes, and the slot's state tells them apart: a used slot has
        // nothing outstanding, otherwise the number names no manager.
        if (used(slot))
            out("Error: VMCC req/rsp not paired\n");
        else
            out("Error: illegal VMCC serial\n");
        return;
    }
    int32_t response = -1;
    // Sets of all value types are collected the same way, so the type is not looked at. A
    // successful set prints nothing.
    if (direction == 1) {
        kyTop_vmcc_rsp_set(slot, flag, &response);
        if (response != RSP_OK)
            out("Error: rsp ERROR\n");
        return;
    }
    if (type == 0) {
        uint32_t value = 0;
        kyTop_vmcc_rsp_get_u32(slot, flag, &response, &value);
        // Each get type has its own OK answer, and the value is written only with that one. A
        // timeout or a broken hub link therefore ends in the error line, with its code shown.
        if (response == VMCC_RSP_GET_U32_OK)
            std::printf("\trsp=RSP_GET_U32_OK , queried_U32=%0u\n", value);
        else
            std::printf("Error: rsp ERROR (%0d), expected RSP_GET_U32_OK (%0d)\n", int(response),
                        int(VMCC_RSP_GET_U32_OK));
    } else if (type == 1) {
        int32_t value = 0;
        kyTop_vmcc_rsp_get_s32(slot, flag, &response, &value);
        if (response == VMCC_RSP_GET_S32_OK)
            std::printf("\trsp=RSP_GET_S32_OK , queried_S32=%0d\n", int(value));
        else
            std::printf("Error: rsp ERROR (%0d), expected RSP_GET_S32_OK (%0d)\n", int(response),
                        int(VMCC_RSP_GET_S32_OK));
    } else {
        // The extra byte holds the terminator, so a text of KY_VMCC_VALUE_SIZE characters is not
        // cut.
        char text[KY_VMCC_VALUE_SIZE + 1] = "";
        kyTop_vmcc_rsp_get_str(slot, flag, &response, text, sizeof text);
        if (response == VMCC_RSP_GET_STR_OK) // the box's text, its control characters escaped
            std::printf("\trsp=RSP_GET_STR_OK , queried_STR=\"%s\"\n", ky_log_escaped(text).c_str());
        else
            std::printf("Error: rsp ERROR (%0d), expected RSP_GET_STR_OK (%0d)\n", int(response),
                        int(VMCC_RSP_GET_STR_OK));
    }
    std::fflush(stdout);
}

// "req|reqBE set_u32|set_s32 <name> <value>"; 0 when the tokens do not fit.
int req_set_word(KyCliLine* cli, int32_t slot, int32_t burst_end)
{
    // req() lets only "set_u32" and "set_s32" through to here, so anything that is not s32 is u32.
    const bool s32 = std::strcmp(cli->tokens[3], "set_s32") == 0;
    int32_t value = 0;
    // The count is tested first, so tokens 4 and 5 are read only when they exist. The signed
    // parser is used for set_s32 alone.
    if (cli->count != 6 || !fits(cli->tokens[4], kNameMax)
        || !(s32 ? text_to_signed_number(&value, cli->tokens[5]) : text_to_number(&value, cli->tokens[5])))
        return 0;
    vmcc_req_set_x32 set {};
    std::snprintf(set.name, sizeof set.name, "%s", cli->tokens[4]);
    // The record carries one 32-bit word for both types. A set_s32 of -1 travels as 0xFFFFFFFF,
    // and the request type tells the manager to treat it as signed.
    set.value = uint32_t(value);
    if (s32)
        kyTop_vmcc_req_set_s32(slot, burst_end, &set);
    else
        kyTop_vmcc_req_set_u32(slot, burst_end, &set);
    // 1 says that the line fitted the grammar, not that the request was sent. A request that was
    // not sent leaves no ring entry for "rsp" to collect.
    return 1;
}

// "req|reqBE set_str <name> <text...>": the words of the text joined by single spaces.
int req_set_str(KyCliLine* cli, int32_t slot)
{
    const int count = cli->count;
    // Six tokens are the least: "vmcc 0 req set_str name a". With one more word, "b", the text
    // becomes "a b".
    if (count < 6 || !fits(cli->tokens[4], kNameMax))
        return 0;
    std::string text;
    for (int i = 5; i < count; ++i) {
        if (i > 5)
            text += ' ';
        text += cli->tokens[i];
    }
    // The limit includes the joining spaces.
    if (text.size() > 255)
        return 0;
    // Zeroed first, because the memcpy below copies no terminator: the bytes after the text stay
    // null.
    vmcc_req_set_ptr set {};
    std::snprintf(set.name, sizeof set.name, "%s", cli->tokens[4]);
    std::memcpy(set.text.data(), text.data(), text.size());
    // Takes no burst flag, since a text set is always a burst end. "req" and "reqBE" therefore do
    // the same here.
    kyTop_vmcc_req_set_str(slot, &set);
    return 1;
}

// "req|reqBE get_u32|get_s32|get_str <name>".
int req_get(KyCliLine* cli, int32_t slot, int32_t burst_end)
{
    const char* op = cli->tokens[3];
    if (cli->count != 5 || !fits(cli->tokens[4], kNameMax))
        return 0;
    vmcc_req_get_xxx get {};
    std::snprintf(get.name, sizeof get.name, "%s", cli->tokens[4]);
    // The final else stands for "get_str", the only other word req() passes on.
    if (std::strcmp(op, "get_u32") == 0)
        kyTop_vmcc_req_get_u32(slot, burst_end, &get);
    else if (std::strcmp(op, "get_s32") == 0)
        kyTop_vmcc_req_get_s32(slot, burst_end, &get);
    else
        kyTop_vmcc_req_get_str(slot, burst_end, &get);
    return 1;
}

// "req"/"reqBE" commands; 0 when the tokens do not fit.
int req(KyCliLine* cli, int32_t slot)
{
    const int count = cli->count;
    // Tokens 3 and 4 exist because slot_command() demands at least five tokens before calling.
    const char* op = cli->tokens[3];
    // The flag is recorded on the ring with the request, and rsp() reads it back from there, so
    // the user does not repeat it when collecting.
    const int32_t burst_end = std::strcmp(cli->tokens[2], "reqBE") == 0 ? 1 : 0;
    auto is = [op](const char* word) { return std::strcmp(op, word) == 0; };

    if (is("set_u32") || is("set_s32"))
        return req_set_word(cli, slot, burst_end);
    if (is("set_str"))
        return req_set_str(cli, slot);
    if (is("get_u32") || is("get_s32") || is("get_str"))
        return req_get(cli, slot, burst_end);
    if (is("set_ptr")) {
        if (count < 6)
            return 0;
        out("not implemented yet\n");
        return 1;
    }
    if (is("get_ptr")) {
        if (count != 5)
            return 0;
        out("\"get_ptr\" not implement yet\n");
        return 1;
    }
    return 0;
}

// "code_update" (mode "k") and "cross_info" (mode "c"): the box goes into its firmware mode and
// the outside tool is started with an argument vector; nothing waits for it.
int firmware_tool(KyCliLine* cli, int32_t slot, const char* mode)
{
    const char* server = cli->tokens[3];
    const char* port_text = cli->tokens[4];
    const char* file = cli->tokens[5];
    int32_t server_port = 0;
    // A port that is no number fails the grammar and returns 0. A number out of range, such as
    // 70000, fits the grammar and gets its own error message below.
    if (!text_to_number(&server_port, port_text))
        return 0;
    if (!vmcc_box_address_ok(server) || server_port < 1 || server_port > 65535
        || std::strlen(server) + std::strlen(port_text) + std::strlen(file) > 1000) {
        out("\tError: illegal server address, port or file name\n");
        return 1;
    }
    if (!used(slot)) {
        out("Error: illegal VMCC serial\n");
        return 1;
    }
    // The value matters: the manager treats 1 for this setting as a reboot, answered once sent,
    // while 5 is an ordinary set that waits for the box's reply. Its ring entry must be collected
    // before the answers of later requests.
    vmcc_req_set_x32 set {};
    std::snprintf(set.name, sizeof set.name, "%s", "Ss_Oe");
    set.value = 5;
    kyTop_vmcc_req_set_u32(slot, 1, &set); // its answer stays for "rsp"

    // The interface of a link-local server ("%<scope>" given, or looked up); 0 otherwise.
    unsigned scope = 0;
    sockaddr_storage ss {};
    socklen_t len = 0;
    // Only IPv6 texts contain a colon, so the cast to sockaddr_in6 is reached only for an IPv6
    // address. An IPv4 server keeps scope 0 and the tool gets "eth0"; a scope of 3 gives "eth3".
    if (std::strchr(server, ':') && kyTcpX_parse_address(1, server, 1, &ss, &len))
        scope = reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_scope_id;
    int rc = run_program({ "nimbrelc", mode, server, port_text, "eth" + std::to_string(scope), file });
    // A nonzero result is an errno value, hence strerror. It covers the start only, not how the
    // tool fares later.
    if (rc != 0) {
        std::printf("\tError: the firmware tool nimbrelc cannot be started: %s\n", std::strerror(rc));
        std::fflush(stdout);
    }
    return 1;
}

} // namespace

// The serial number in these lines is the slot number, 0 to 7, that "create" prints and "list"
// shows in brackets.
void kyTop_vmcc_help()
{
    out("\tvmcc list\n");
    out("\tvmcc create <ip_addr_str> <ip_port_num>  // return vmcc serial number\n");
    out("\tvmcc <vmcc_serial_num> delete\n");
    out("\tvmcc <vmcc_serial_num> login <use_name_str> <password_str>\n");
    out("\tvmcc <vmcc_serial_num> logout\n");
    out(kChangePasswordUsage);
    out("\tvmcc <vmcc_serial_num> <req|reqBE> <set_u32|set_s32|set_str|set_ptr> <oid_name> <value_xxx> \n");
    out("\tvmcc <vmcc_serial_num> <req|reqBE> <get_u32|get_s32|get_str|get_ptr> <oid_name> \n");
    out("\tvmcc <vmcc_serial_num> <code_update|cross_info> <server_IP> <server_port> <command_file_name>\n");
    out("\tvmcc <vmcc_serial_num> rsp\n");
}

namespace {

// "vmcc create <address> <port>": prints the slot the new device manager has.
int create(KyCliLine* cli)
{
    int32_t port = 0;
    if (cli->count != 4 || !fits(cli->tokens[2], kTextMax) || !text_to_number(&port, cli->tokens[3]))
        return 0;
    int32_t slot = -1;
    // Waits, within a bound, for the manager to join the hub. Instance 0 is only the lowest wish:
    // a larger number is taken when that hook name was used before.
    kyTop_vmcc_do_create(&slot, cli->tokens[2], port, 0);
    // The slot is -1 when no manager was created, and the line then shows [-1].
    std::printf("\tVMCC created as [%0d] %s %0d %0d\n", int(slot), cli->tokens[2], int(port), 0);
    std::fflush(stdout);
    return 1;
}

// "vmcc N login <user> <password>": the box's login; the password is never shown.
int login(KyCliLine* cli, int32_t slot)
{
    if (cli->count != 5 || !fits(cli->tokens[3], kTextMax) || !fits(cli->tokens[4], kTextMax))
        return 0;
    ky_api__vmcc_login_t login {};
    std::snprintf(login.user_name, sizeof login.user_name, "%s", cli->tokens[3]);
    std::snprintf(login.password, sizeof login.password, "%s", cli->tokens[4]);
    std::printf("\tuser name = %s\n", login.user_name); // never the password
    std::fflush(stdout);
    int32_t response = -1;
    // Sends the auth request, not the login one: the manager answers a login request itself
    // without telling the box, and only auth carries the user and password to it.
    kyTop_vmcc_auth(slot, &response, &login);
    // Wiped as soon as the call returns, before any further output or return.
    secret::wipe(&login, sizeof login);
    if (used(slot) && response != VMCC_RSP_AUTH_OK)
        out("\tlgoin failed\n");
    return 1;
}

// Unlike the other commands, a wrong word count is reported here with the usage line and counts as
// handled (1). A text that is too long still returns 0.
int change_password(KyCliLine* cli, int32_t slot)
{
    // Without all three texts a missing new password would blank the box's password.
    if (cli->count != 6) {
        out("\tError: change_password needs the user name, the password and the new password\n");
        out(kChangePasswordUsage);
        return 1;
    }
    ky_api__vmcc_login_t login {};
    // The order matches tokens 3, 4 and 5: user name, password, new password.
    char* fields[3] = { login.user_name, login.password, login.new_password };
    for (int i = 0; i < 3; ++i) {
        if (!fits(cli->tokens[3 + i], kTextMax)) {
            // Earlier rounds may already have copied a password: when the new one is too long, the
            // old one is in the record. So it is wiped on this way out too.
            secret::wipe(&login, sizeof login);
            return 0;
        }
        // The size is given by its constant because sizeof fields[i] would be the size of a
        // pointer.
        std::snprintf(fields[i], KY_VMCC_TEXT_SIZE, "%s", cli->tokens[3 + i]);
    }
    int32_t response = -1;
    kyTop_vmcc_change_password(slot, &response, &login);
    secret::wipe(&login, sizeof login);
    if (used(slot) && response != RSP_OK)
        out("\tChange password failed\n");
    return 1;
}

// "vmcc N <command> ...": the commands of one device manager's slot.
int slot_command(KyCliLine* cli, int32_t slot)
{
    const int count = cli->count;
    const char* cmd = cli->tokens[2];
    auto is = [cmd](const char* word) { return std::strcmp(cmd, word) == 0; };
    // The comma expression runs the command and then yields 1. The count is checked first, so a
    // line with extra words deletes nothing.
    if (is("delete"))
        return count == 3 ? (kyTop_vmcc_do_delete(slot), 1) : 0;
    if (is("logout"))
        return count == 3 ? (kyTop_vmcc_logout(slot), 1) : 0;
    if (is("rsp"))
        return count == 3 ? (rsp(slot), 1) : 0;
    if (is("login"))
        return login(cli, slot);
    if (is("change_password"))
        return change_password(cli, slot);
    if (is("req") || is("reqBE"))
        return count >= 5 ? req(cli, slot) : 0;
    // The second letter tells the two words apart: 'o' in "code_update" gives mode "k", 'r' in
    // "cross_info" gives "c". Another command added to this test would need its own choice.
    if (is("code_update") || is("cross_info"))
        return count >= 6 ? firmware_tool(cli, slot, cmd[1] == 'o' ? "k" : "c") : 0;
    return 0;
}

} // namespace

// "list" and "create" are tried first; any other second word must be a slot number, which leads on
// to slot_command().
int kyTop_cli_vmcc(KyCliLine* cli)
{
    const int count = cli->count;
    if (count < 2 || std::strcmp(cli->tokens[0], "vmcc") != 0)
        return 0;
    const char* word = cli->tokens[1];
    if (std::strcmp(word, "list") == 0)
        return count == 2 ? (list(), 1) : 0;
    if (std::strcmp(word, "create") == 0)
        return create(cli);
    int32_t slot = 0;
    // Only the number's form is checked here, not its range. "vmcc 9 rsp" fits the grammar, and
    // rsp() then reports the illegal serial.
    if (count < 3 || !text_to_number(&slot, word))
        return 0;
    return slot_command(cli, slot);
}
