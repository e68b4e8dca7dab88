// Per-role process locks: at most one top process, hub and bridge per user.
// The lock is an exclusive flock on <private temp>/zern_lock_<key>, held by an open descriptor
// that children never inherit; a file left by an ended process blocks nobody.
#pragma once

// Lock keys of the roles that run once per user.
#define KY_LOCK_TOP "kyTOP"
#define KY_LOCK_IPCS "kyIpcs"
#define KY_LOCK_ZERN "kyZern"

// 1: the lock is ours and *handle holds it; 0: another process holds it;
// -1: the lock file cannot be made at all (a setup error, logged with its reason).
int process_trylock_by_key(const char* key, int* handle);

// Removes the lock file and releases the lock held by `handle`.
void process_unlock_by_key(const char* key, int handle);
