// Programs that act without the machine's administrator rights, or with rights of their own over
// a part of it: a user namespace.
#pragma once

#include <functional>

namespace testbed {

// Runs `body` in a child process that has no administrator rights over the machine (a user
// namespace of its own: root's override of a port's exclusive mode does not apply to it), with
// the same user's access to files. The child's exit code (`body`'s result), or -1 when the child
// could not be made or died.
int as_plain_user(const std::function<int()>& body);

// Moves the calling process, before it starts any thread, into a user namespace of its own where
// it is root, together with the namespaces `also_unshare` names (CLONE_NEWNET, CLONE_NEWNS): it
// may then change the limits and mounts of those namespaces, and nothing outside them. Files keep
// their owners. false when the system allows no user namespace.
bool enter_own_user_namespace(int also_unshare);

} // namespace testbed
