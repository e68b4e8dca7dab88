// A lock that keeps a second process of ours out: an exclusive flock on a file, held for as long
// as its descriptor stays open (the kernel lets it go when the holder ends, however it ends). The
// descriptor is close-on-exec, so a program the holder starts never holds it. The file itself
// stays when the lock goes: a file left behind blocks nobody.
#pragma once

#include "unique_fd.h"

#include <string>

namespace plat {

enum class FileLock {
    Taken,  // the lock is ours: it lasts as long as the descriptor
    Held,   // another open descriptor (another process) holds it
    Failed, // the file cannot be made or locked; `error` says why
};

// Takes the lock on `path` (made with mode 0600 when missing; a symbolic link is refused) without
// waiting. On Taken, `holder` gets the descriptor that holds it.
FileLock try_lock_file(const std::string& path, UniqueFd* holder, std::string* error);

} // namespace plat
