// What the top process does between requests: it takes in what arrived on its hub link (answers
// kept or dropped, the hub's reports of roles that went away), joins a new hub when its link
// ended, and starts again the bridge or discovery when they went away. The command line and the
// GUI request service call it when its link has something to read and after every command.
#pragma once

// The descriptor to wait on beside the console or the GUI pipe (-1: none).
int kyTop_upkeep_fd();

// Takes in what arrived and recovers what went away; bounded (a role start waits its bound).
void kyTop_upkeep();
