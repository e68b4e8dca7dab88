// The engine command line's "ad" group: discovery searches, queries, alive checks and cross-net
// commands typed at the console.
#include "kyTop_ad.h"

#include "kyIpc.h"
#include "ky_log.h"
#include "ky_util.h"
#include "secret.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A text that must fit its field: false (and the error shown) when it is longer.
bool fits(const char* what, const char* text, size_t max)
{
    if (std::strlen(text) <= max)
        return true;
    std::printf("\tError: %s is longer than %zu characters\n", what, max);
    return false;
}

void print_query(int32_t answer, const AdQueryRecord& q)
{
    if (answer == AD_RSP_QUERY_DATA_AND_PENDIN) {
        std::printf("\tquery result:\n");
        std::printf("\t\tmac = %x.%x.%x.%x.%x.%x\n", q.mac[0], q.mac[1], q.mac[2], q.mac[3], q.mac[4], q.mac[5]);
        // The texts come from the box: shown with their control characters escaped.
        std::printf("\t\tbox_name = %s\n", ky_log_escaped(q.box_name).c_str());
        std::printf("\t\tipv4 = %s\n", ky_log_escaped(q.ipv4).c_str());
        std::printf("\t\tNetmask = %s\n", ky_log_escaped(q.netmask).c_str());
        std::printf("\t\tGateway = %s\n", ky_log_escaped(q.gateway).c_str());
        std::printf("\t\tipv6 = %s\n", ky_log_escaped(q.ipv6).c_str());
        std::printf("\t\tPrefix = %d\n", q.prefix);
        std::printf("\t\tGateway_v6 = %s\n", ky_log_escaped(q.gateway_v6).c_str());
    } else if (answer == AD_RSP_QUERY_LAST_DATA) {
        std::printf("\tquery result: last data\n");
    } else if (answer == AD_RSP_QUERY_NO_DATA) {
        std::printf("\tquery result: no data\n");
    } else {
        // The role has gone away or did not answer in time: the top process goes on.
        std::printf("\tquery failed\n");
    }
}

int cli_cross_net(KyCliLine* cli)
{
    char** t = cli->tokens;
    int32_t answer = 0;
    if (cli->count == 6 && is(t[2], "login")) {
        if (fits("the MAC", t[3], 39) && fits("the user name", t[4], 39) && fits("the password", t[5], 39)) {
            AdCrossLoginRequest r { t[3], t[4], t[5] };
            if (kyTop_ad_cross_login(&answer, r) != RSP_OK)
                std::printf("\tCross-net login failed\n");
            secret::wipe(&r.password);
        }
        return 1;
    }
    if (cli->count == 4 && is(t[2], "logout")) {
        if (fits("the MAC", t[3], 39)) {
            AdCrossLoginRequest r { t[3], "", "" };
            if (kyTop_ad_cross_logout(&answer, r) != RSP_OK)
                std::printf("\tCross-net logout failed\n");
        }
        return 1;
    }
    if (cli->count == 7 && is(t[2], "set")) {
        if (fits("the MAC", t[3], 39) && fits("the setting name", t[4], 30) && fits("the value", t[6], 39)) {
            AdCrossSetRequest r;
            r.value_type = int32_t(std::strtol(t[5], nullptr, 10)); // non-digits give 0
            r.mac = t[3];
            r.name = t[4];
            r.value = t[6];
            if (kyTop_ad_cross_set(&answer, r) != RSP_OK)
                std::printf("\tCross-net set failed\n");
        }
        return 1;
    }
    return 0;
}

} // namespace

void kyTop_ad_help()
{
    std::printf("\tad bc <timeout_second>\n");
    std::printf("\tad uc <timeout_second> <ip_addr_str>\n");
    std::printf("\tad stop\n");
    std::printf("\tad query\n");
    std::printf("\tad alive <ip_addr_str>\n");
    std::printf("\tad cross_net login <mac_str> <use_name_str> <password_str>\n");
    std::printf("\tad cross_net logout <mac_str> \n");
    std::printf("\tad cross_net set <mac_str> <oid_name> <oid_type <value_xxx>\n");
}

namespace {

// "ad bc <seconds>", "ad uc <seconds> <address>" and "ad stop": 1 when the line is one of them, 0
// when not (a time-out that is no number included).
int cli_search(KyCliLine* cli)
{
    char** t = cli->tokens;
    const char* w = t[1];
    if (cli->count == 2 && is(w, "stop")) {
        if (!kyTop_ad_stop())
            std::printf("\tSearch request failed\n");
        return 1;
    }
    const bool broadcast = cli->count == 3 && is(w, "bc");
    const bool range = cli->count == 4 && is(w, "uc");
    int32_t timeout = 0;
    if ((!broadcast && !range) || !text_to_number(&timeout, t[2]))
        return 0;
    if (broadcast) {
        if (!kyTop_ad_start_broadcast(timeout))
            std::printf("\tSearch request failed\n");
    } else if (fits("the address", t[3], 39)) {
        AdRangeRequest r { timeout, t[3] };
        int32_t answer = 0;
        if (!kyTop_ad_start_range(r, &answer))
            std::printf("\tSearch request failed\n");
    }
    return 1;
}

// "ad alive <address>": whether the box at `address` answers.
void cli_alive(const char* address)
{
    if (!fits("the address", address, 39))
        return;
    std::printf("TOP alive check ip = %s \n", address);
    std::fflush(stdout);
    AdCrossSetRequest r;
    r.value = address;
    int32_t answer = 0;
    kyTop_ad_alive(&answer, r);
    // Only the role's own "no" says the box is not alive; no answer says nothing of it.
    if (answer == RSP_ERR)
        std::printf("\tDevice not alive \n");
    else if (answer != RSP_OK)
        std::printf("\tAlive check failed: %s\n", kyIpc_answer_text(answer));
}

} // namespace

int kyTop_cli_ad(KyCliLine* cli)
{
    if (cli->count < 2 || !is(cli->tokens[0], "ad"))
        return 0;
    const char* w = cli->tokens[1];
    int fit = 0;
    if (is(w, "bc") || is(w, "uc") || is(w, "stop")) {
        fit = cli_search(cli);
    } else if (is(w, "query")) {
        int32_t answer = 0;
        AdQueryRecord q;
        kyTop_ad_query(&answer, &q);
        print_query(answer, q);
        fit = 1;
    } else if (is(w, "alive")) {
        if (cli->count == 3) {
            cli_alive(cli->tokens[2]);
            fit = 1;
        }
    } else if (cli->count >= 3) {
        fit = cli_cross_net(cli);
    }
    std::fflush(stdout);
    return fit;
}
