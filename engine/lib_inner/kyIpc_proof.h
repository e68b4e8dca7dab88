// The hook proof: a keyed MAC over both sides' handshake values, so that only processes that
// can read the user's IPC key (a 0600 file in the runtime folder) can join the hub.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using KyIpcKey = std::array<uint8_t, 32>;

// <runtime folder>/ipc.key; "" (with the reason in `error`) when the folder cannot be made safe.
std::string kyIpc_key_path(std::string* error = nullptr);

// The user's IPC key, made (random, mode 0600) by whoever needs it first. A key file that is a
// symlink, not a plain file, not ours, open to group or others, or not 32 bytes long is refused.
// false with the reason in `error` when there is no usable key.
bool kyIpc_load_key(KyIpcKey* key, std::string* error);

// The proof that fills the hook record's verify field: the first 4 bytes (little-endian) of
// HMAC-SHA256 under `key` over the client's start value, the hub's value, the id and the name.
int32_t kyIpc_proof(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const char* name, int32_t id);

// Whether `value` is the proof for those inputs (compared in constant time).
bool kyIpc_proof_matches(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const char* name,
                         int32_t id, int32_t value);

// A random 32-bit value from the kernel.
int32_t kyIpc_random32();
