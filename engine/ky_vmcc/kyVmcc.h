// The device-manager role of ky_top: the management link to one box.
#pragma once

// Runs the role with the whole command line ("-vmcc <address> <port> <n> <m>"); 1 or more for a
// normal end, 0 or less for a failure.
int kyVmcc_main(int argc, char** argv);
