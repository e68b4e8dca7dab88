// A network namespace of the test program's own, for tests whose simulated boxes bind the boxes'
// real (low) ports: there an ordinary user may bind them, and no other test program meets them.
#pragma once

namespace ztest {

// Moves this test program, before it starts any thread, into a network namespace of its own with
// only a loopback interface (as an ordinary user this takes a user namespace too, in which the
// user is root). Call it from a namespace-scope initializer of the test file, so it runs before
// main. False when neither is allowed: the tests then share the machine's loopback.
bool enter_private_network();

} // namespace ztest
