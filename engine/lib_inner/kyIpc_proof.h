// The hook proof: a keyed MAC over both sides' handshake values, so that only processes that
// can read the user's IPC key (a 0600 file in the runtime folder) can join the hub.
//
// The handshake on the link: the client sends its hook record (its start value in the verify
// field); the hub answers with the record carrying its own value, followed by a random nonce of
// KY_IPC_HUB_NONCE_SIZE bytes; the client sends the record again with the first 4 bytes of the
// proof in the verify field, followed by the whole proof (KY_IPC_PROOF_SIZE bytes), which the hub
// checks in full.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using KyIpcKey = std::array<uint8_t, 32>;

constexpr int KY_IPC_HUB_NONCE_SIZE = 16;
constexpr int KY_IPC_PROOF_SIZE = 32;
using KyIpcHubNonce = std::array<uint8_t, KY_IPC_HUB_NONCE_SIZE>;
using KyIpcProof = std::array<uint8_t, KY_IPC_PROOF_SIZE>;

// <runtime folder>/ipc.key; "" (with the reason in `error`) when the folder cannot be made safe.
std::string kyIpc_key_path(std::string* error = nullptr);

// The user's IPC key, made (random, mode 0600) by whoever needs it first. A key file that is a
// symlink, not a plain file, not ours, open to group or others, or not 32 bytes long is refused.
// false with the reason in `error` when there is no usable key.
bool kyIpc_load_key(KyIpcKey* key, std::string* error);

// The hook proof: HMAC-SHA256 under `key` over the client's start value, the hub's value and
// nonce, the id and the name.
KyIpcProof kyIpc_proof(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const KyIpcHubNonce& nonce,
                       const char* name, int32_t id);

// Whether `proof` is the proof for those inputs (all of it, compared in constant time).
bool kyIpc_proof_matches(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const KyIpcHubNonce& nonce,
                         const char* name, int32_t id, const KyIpcProof& proof);

// The first 4 bytes of a proof (little-endian), for the hook record's verify field.
int32_t kyIpc_proof_word(const KyIpcProof& proof);

// Random bytes, and a random 32-bit value, from the kernel.
void kyIpc_random_bytes(uint8_t* out, size_t n);
int32_t kyIpc_random32();
