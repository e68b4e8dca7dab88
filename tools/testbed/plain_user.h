// A program that opens a COM port the way an ordinary user's program does.
#pragma once

#include <functional>

namespace testbed {

// Runs `body` in a child process that has no administrator rights over the machine (a user
// namespace of its own: root's override of a port's exclusive mode does not apply to it), with
// the same user's access to files. The child's exit code (`body`'s result), or -1 when the child
// could not be made or died.
int as_plain_user(const std::function<int()>& body);

} // namespace testbed
