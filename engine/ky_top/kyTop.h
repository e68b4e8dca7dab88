// The top process of ky_top: start-up, the GUI request service or the command line, shutdown.
#pragma once

// Top types chosen by the role option.
enum KyTopType : int {
    KY_TOP_GUI = 0,      // "-gui" or no option: GUI request service, full start-up
    KY_TOP_CLI = 1,      // "-cli": command line, full start-up
    KY_TOP_GUI_ONLY = 2, // "-gui_only": GUI request service, only the hub
    KY_TOP_CLI_ONLY = 3, // "-cli_only": command line, only the hub
};

// Runs the top process; 1 or more for a normal end, 0 or less for a failure.
int kyTop_main(int top_type);

// Starts the "already running" notice program and does not wait for it; when it cannot be
// started, prints "ShellExecuteEx Error. <errno>" on standard output.
void kyTop_show_busynote();
