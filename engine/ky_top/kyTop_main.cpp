// The top process: its lock, start-up of the hub, the bridge and discovery, the GUI request
// service or the command line, and the shutdown that leaves the hub and the bridge running so
// that virtual COM ports stay usable and the next top process finds them. SIGINT, SIGTERM and
// SIGHUP end the GUI service or the command line, and the same shutdown follows.
#include "kyTop.h"
#include "kyTop_services.h"

#include "ky_lock.h"
#include "ky_log.h"

#include "joinable_thread.h"
#include "plat_spawn.h"
#include "plat_stop_signals.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The services the top process runs on: set by kyTop_set_services before kyTop_main, then only
// read by the main thread.
KyTopServices g_services {};

bool full_mode(int top_type) { return top_type == KY_TOP_GUI || top_type == KY_TOP_CLI; }

// Start-up: the hub (and MASTER's hook), then in the full modes the bridge, the device-manager
// table and discovery. Non-zero when every role it waits for has joined.
int kyTop_init(int top_type, bool* hooked)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, ">>\n");
    g_services.start_hub();
    if (!g_services.hook_master()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot join the IPC hub as MASTER\n", KY_TAG_TOP);
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", 0);
        return 0;
    }
    *hooked = true;
    int ret = 1;
    if (full_mode(top_type)) {
        g_services.zern_start(); // start-up goes on without the bridge
        g_services.vmcc_init();
        ret = g_services.ad_start();
    }
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", ret);
    return ret;
}

} // namespace

void kyTop_show_busynote()
{
    std::string program = plat::find_program("busynote");
    int rc = program.empty() ? ENOENT : plat::spawn_detached(program, { program }, plat::SpawnOptions {});
    if (rc != 0) {
        std::printf("ShellExecuteEx Error. %d", rc);
        std::fflush(stdout);
    }
}

void kyTop_set_services(const KyTopServices& services) { g_services = services; }

int kyTop_main(int top_type)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, ">>\n");
    std::string error;
    if (!plat::catch_stop_signals(&error))
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : SIGINT, SIGTERM and SIGHUP end the process without its shutdown : %s\n",
               KY_TAG_TOP, error.c_str());
    int lock = -1;
    int locked = process_trylock_by_key(KY_LOCK_TOP, &lock);
    if (locked == 0) {
        plat::JoinableThread notice;
        if (notice.start(g_services.show_busynote))
            notice.join();
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", 1);
        return 1;
    }
    if (locked < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : the top-process lock cannot be made\n", KY_TAG_TOP);
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", 0);
        return 0;
    }

    bool hooked = false;
    int ret = 0;
    if (kyTop_init(top_type, &hooked)) {
        ret = (top_type == KY_TOP_GUI || top_type == KY_TOP_GUI_ONLY) ? g_services.main_gui() : g_services.main_cli();
    }
    if (int sig = plat::stop_signal())
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : signal %d: the top process shuts down\n", KY_TAG_TOP, sig);
    // A failed start-up ends what it started too, so no role is left behind without its master.
    if (full_mode(top_type) && hooked) {
        g_services.ad_terminate();
        g_services.vmcc_terminate_all();
    }
    if (hooked)
        g_services.unhook_master();
    ky_log_close();

    process_unlock_by_key(KY_LOCK_TOP, lock);
    std::printf("@@@@@@@ kyTop unlock @@@@@@@\n");
    std::fflush(stdout);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "<< ret=%d\n", ret);
    return ret;
}
