/*
 * Wraps a libgcrypt SM3 handle as a Hasher: createGcryptSm3 runs the library's once-per-process
 * set-up, checks that SM3's digest length equals Digest256, then opens a handle that update feeds
 * and finish reads.
 */
#include <gcrypt.h>

#include <cstring>
#include <mutex>

#include "digest/hasher_win.hpp"

namespace parvola::digest {
namespace {

// libgcrypt wants its version checked before any other call, once per process; the digest needs
// no secure memory (it hashes a file the user can read anyway).
bool initialised() {
    static std::once_flag once;
    static bool ready = false;
    // call_once runs the set-up once even when threads create hashers together; a failed version
    // check leaves ready false for every later call.
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ready = true;
    });
    return ready;
}

class GcryptSm3 final : public Hasher {
public:
    explicit GcryptSm3(gcry_md_hd_t hash) : m_hash(hash) {}
    ~GcryptSm3() override { gcry_md_close(m_hash); }
    GcryptSm3(const GcryptSm3&) = delete;
    GcryptSm3& operator=(const GcryptSm3&) = delete;

    std::expected<void, Error> update(std::span<const std::byte> bytes) override {
        // gcry_md_write reports no error, so update always succeeds.
        gcry_md_write(m_hash, bytes.data(), bytes.size());
        return {};
    }

    std::expected<Digest256, Error> finish() override {
        // The returned pointer belongs to the handle and lives only until it is closed, hence the
        // copy.
        const unsigned char* value = gcry_md_read(m_hash, GCRY_MD_SM3);
        if (value == nullptr) return std::unexpected(Error{"libgcrypt could not end the SM3 hash"});
        Digest256 digest{};
        std::memcpy(digest.data(), value, digest.size());
        return digest;
    }

private:
    gcry_md_hd_t m_hash;
};

}  // namespace

std::expected<std::unique_ptr<Hasher>, Error> createGcryptSm3() {
    if (!initialised()) return std::unexpected(Error{"libgcrypt is older than the one built with"});
    // Matching lengths keep the memcpy in finish within the library's value.
    if (gcry_md_get_algo_dlen(GCRY_MD_SM3) != sizeof(Digest256)) {
        return std::unexpected(Error{"libgcrypt offers no SM3"});
    }
    gcry_md_hd_t hash = nullptr;
    if (const gcry_error_t error = gcry_md_open(&hash, GCRY_MD_SM3, 0); error != 0) {
        return std::unexpected(
            Error{std::string("libgcrypt offers no SM3: ") + gcry_strerror(error)});
    }
    return std::make_unique<GcryptSm3>(hash);
}

}  // namespace parvola::digest
