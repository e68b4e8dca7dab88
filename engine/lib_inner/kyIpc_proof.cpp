// The hook proof and the per-user IPC key file (see kyIpc_proof.h).
//
// The key file appears under its name only once it is complete: it is written under a temporary
// name and then linked into place, and a process that loses the race reads the winner's key.
#include "kyIpc_proof.h"

#include "kyIpc.h"
#include "ky_log.h"
#include "plat_dirs.h"
#include "secret.h"
#include "unique_fd.h"
#include "wire_bytes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps a shared secret key in a file and computes the HMAC by which one side of a hook shows that
// it holds that key. Loading reads the file, creates it when it is missing and then reads again,
// so the key handed out comes from the file under its final name and not from the creator's
// memory. A proof covers both sides' values, the hub's nonce, the id and the name; checking one
// computes it afresh and compares. Kernel random bytes supply new keys, the temporary file's
// suffix and kyIpc_random32.
void kyIpc_random_bytes(uint8_t* out, size_t n)
{
    // getrandom may give fewer bytes than asked, so the loop moves on by what came; n of 0 does
    // nothing.
    while (n > 0) {
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            // An interrupted call is the one failure accepted here, and it is retried without
            // moving `out`.
            MY_ASSERT_MSG(errno == EINTR, "getrandom: %s\n", std::strerror(errno));
            continue;
        }
        out += got;
        n -= size_t(got);
    }
}

namespace {

// 1: read; 0: there is no key file; -1: refused (reason in `error`).
int read_key_file(const std::string& path, KyIpcKey* key, std::string* error)
{
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from hanging
    // on a FIFO put under this name. The checks below use this descriptor, so they concern the
    // very file that is read.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // Only a missing file gives 0, which tells kyIpc_load_key to create one; other failures
        // end the load.
        if (errno == ENOENT)
            return 0;
        *error = path + (errno == ELOOP ? ": is a symbolic link" : std::string(": open: ") + std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = path + ": fstat: " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": is not a plain file";
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        *error = path + ": belongs to another user";
        return -1;
    }
    // Any group or other bit refuses the file: 0600 & 077 is 0, while 0640 & 077 leaves 040.
    if ((st.st_mode & 077) != 0) {
        *error = path + ": is open to other users";
        return -1;
    }
    // The size must match exactly, so a truncated or longer file is refused rather than read in
    // part.
    if (st.st_size != off_t(key->size())) {
        *error = path + ": holds " + std::to_string(st.st_size) + " bytes, not " + std::to_string(key->size());
        return -1;
    }
    size_t got = 0;
    while (got < key->size()) {
        ssize_t n = ::read(fd.get(), key->data() + got, key->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = path + ": short read";
            return -1;
        }
        got += size_t(n);
    }
    return 1;
}

// Writes a new random key under a temporary name and links it into place unless another process
// was quicker. false (with the reason) when nothing could be written.
bool create_key_file(const std::string& path, std::string* error)
{
    // The process id and a random number keep creators apart, and O_EXCL below fails rather than
    // reuse an existing name.
    std::string temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(uint32_t(kyIpc_random32()));
    plat::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        *error = temp + ": create: " + std::strerror(errno);
        return false;
    }
    KyIpcKey key {};
    kyIpc_random_bytes(key.data(), key.size());
    size_t put = 0;
    while (put < key.size()) {
        ssize_t n = ::write(fd.get(), key.data() + put, key.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        put += size_t(n);
    }
    // The local copy is wiped whether or not the write succeeded; the caller reads the key back
    // from the file.
    secret::wipe(key.data(), key.size());
    if (put < key.size()) {
        *error = temp + ": write: " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    ::fsync(fd.get());
    // link, unlike rename, never replaces an existing name. EEXIST means another process published
    // its key first, which counts as success because the caller then reads that one.
    bool ok = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    if (!ok)
        *error = path + ": link: " + std::strerror(errno);
    ::unlink(temp.c_str());
    return ok;
}

} // namespace

std::string kyIpc_key_path(std::string* error)
{
    std::string dir = plat::runtime_dir(error);
    return dir.empty() ? std::string() : dir + "/ipc.key";
}

bool kyIpc_load_key(KyIpcKey* key, std::string* error)
{
    std::string why;
    std::string path = kyIpc_key_path(&why);
    if (path.empty()) {
        *error = "no runtime folder: " + why;
        return false;
    }
    // Usually the first round finds no file and creates it, and the second reads it. Further
    // rounds serve a file that disappears between the two steps.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int r = read_key_file(path, key, &why);
        if (r == 1)
            return true;
        if (r < 0) {
            *error = why;
            return false;
        }
        if (!create_key_file(path, &why)) {
            *error = why;
            return false;
        }
    }
    *error = path + ": vanished while being read";
    return false;
}

KyIpcProof kyIpc_proof(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const KyIpcHubNonce& nonce,
                       const char* name, int32_t id)
{
    static constexpr char kLabel[] = "zern ipc hook proof 2";
    // The 12 is three 32-bit numbers: both values and the id. The label counts with its
    // terminating zero, 22 bytes in all.
    uint8_t data[sizeof kLabel + 12 + KY_IPC_HUB_NONCE_SIZE + KY_IPC_NAME_SIZE] = {};
    wire::Writer w(data, sizeof data);
    // Both sides must feed the same fields in the same order and widths, or their proofs differ.
    w.bytes(reinterpret_cast<const uint8_t*>(kLabel), sizeof kLabel);
    w.le32s(client_value);
    w.le32s(hub_value);
    w.bytes(nonce.data(), nonce.size());
    w.le32s(id);
    // strnlen stops at the field size, so a name without a terminating zero is not read past it; a
    // null name counts as empty.
    w.text(KY_IPC_NAME_SIZE, name ? std::string_view(name, strnlen(name, KY_IPC_NAME_SIZE)) : std::string_view());
    MY_ASSERT(w.ok());

    KyIpcProof proof {};
    unsigned mac_len = 0;
    MY_ASSERT(HMAC(EVP_sha256(), key.data(), int(key.size()), data, w.position(), proof.data(), &mac_len) != nullptr);
    // SHA-256 gives 32 bytes, and the proof array must be exactly that long.
    MY_ASSERT(mac_len == proof.size());
    return proof;
}

bool kyIpc_proof_matches(const KyIpcKey& key, int32_t client_value, int32_t hub_value, const KyIpcHubNonce& nonce,
                         const char* name, int32_t id, const KyIpcProof& proof)
{
    KyIpcProof expected = kyIpc_proof(key, client_value, hub_value, nonce, name, id);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // show how much of a guess was right.
    return CRYPTO_memcmp(expected.data(), proof.data(), proof.size()) == 0;
}

int32_t kyIpc_proof_word(const KyIpcProof& proof) { return wire::get_le32s(proof.data()); }

int32_t kyIpc_random32()
{
    uint8_t b[4];
    kyIpc_random_bytes(b, sizeof b);
    return wire::get_le32s(b);
}
