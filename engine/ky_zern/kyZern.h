// The virtual serial port bridge role of ky_top.
#pragma once

// Runs the role until it ends; 1 or more for a normal end, 0 or less for a failure.
int kyZern_main();
