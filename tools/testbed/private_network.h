// A network namespace of the calling program's own, with only a loopback interface.
#pragma once

namespace testbed {

// Moves this program, before it starts any thread, into a network namespace of its own with only
// a loopback interface: its simulated boxes can bind the low box ports, and no other program (a
// second copy of this one included) can meet them. As an ordinary user this takes a user
// namespace too. false when neither is allowed: the program then shares the machine's loopback.
bool enter_private_network();

} // namespace testbed
