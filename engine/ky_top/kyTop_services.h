// What the top process's start-up and shutdown call on the other parts of the engine. The program
// wires the real ones (main.cpp); tests pass their own.
#pragma once

struct KyTopServices {
    int (*start_hub)();   // start "-ipcs" (a second hub ends by itself); 0 when started
    int (*hook_master)(); // join the hub as MASTER; 1 on success
    void (*unhook_master)();
    int (*zern_start)(); // start the bridge and wait (bounded) for it to join
    void (*vmcc_init)(); // clear the device-manager table
    int (*ad_start)();   // start discovery and wait (bounded); 1 once it has joined
    void (*ad_terminate)();
    void (*vmcc_terminate_all)();
    int (*main_gui)();       // the GUI request service until the GUI's exit request
    int (*main_cli)();       // the command line on standard input
    void (*show_busynote)(); // the "already running" notice, not waited for
};

// The services kyTop_main uses (the program sets them before main hands over).
void kyTop_set_services(const KyTopServices& services);
