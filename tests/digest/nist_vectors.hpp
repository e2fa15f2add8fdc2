#pragma once
// NIST's SHA-256 example messages (FIPS 180-2, appendix B) and their digests as the program shows
// them; the Linux and the Windows digest tests both check them.

#include <string>
#include <vector>

namespace parvola::digest {

struct NistVector {
    std::string message;
    const char* digest;
};

inline const std::vector<NistVector>& nistVectors() {
    static const std::vector<NistVector> kVectors = {
        {"", "0xe3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "0x248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "0xcf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'),
         "0xcdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return kVectors;
}

}  // namespace parvola::digest
