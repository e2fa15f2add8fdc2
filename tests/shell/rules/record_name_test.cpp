/*
 * Tests recordFileName and isPlainFileName. recordFileName appends .sha256.txt and, when the
 * result is too long, shortens the stem to the file-name limit without splitting a UTF-8 character
 * or losing a plausible extension. isPlainFileName accepts a single path component and nothing
 * else.
 */
#include "shell/rules/record_name.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

TEST(RecordName, FitsTheFileSystemKeepingTheExtensionAndWholeCharacters) {
    EXPECT_EQ(recordFileName("合約.pdf"), "合約.pdf.sha256.txt");
    // 255 bytes minus 11 for .sha256.txt and 4 for .pdf leaves 240 bytes for the stem. The result
    // is exactly 255 bytes, so no cut is needed.
    const std::string fits(255 - 11 - 4, 'a');
    EXPECT_EQ(recordFileName(fits + ".pdf"), fits + ".pdf.sha256.txt") << "exactly 255 bytes";

    struct Case {
        const char* what;
        std::string name;
        std::string ending;  // what the proposed name ends with
    };
    for (const auto& [what, name, ending] : {
             Case{"a 250-byte name", std::string(246, 'a') + ".pdf", "a.pdf.sha256.txt"},
             Case{"three-byte characters", "報" + std::string(250, 'x') + "告告告告.docx",
                  "x.docx.sha256.txt"},
             Case{"cut inside a character",
                  std::string(240, 'x') + std::string(15, '\xe5') + ".pdf", ".pdf.sha256.txt"},
             Case{"no extension", std::string(255, 'n'), "n.sha256.txt"},
             Case{"an extension too long to be one", "a." + std::string(250, 'e'), "e.sha256.txt"},
         }) {
        SCOPED_TRACE(what);
        const std::string proposed = recordFileName(name);
        EXPECT_LE(proposed.size(), kLongestFileName);
        // A cut may step back to a character's first byte, which loses at most three bytes of a
        // four-byte character.
        EXPECT_GE(proposed.size(), kLongestFileName - 3) << "shortened no more than a character";
        EXPECT_TRUE(proposed.ends_with(ending)) << proposed;
        // The first 200 bytes of the proposal come unchanged from the original name.
        EXPECT_TRUE(name.starts_with(proposed.substr(0, 200)));
    }
    // The cut falls before a character's first byte, never inside its bytes.
    const std::string chinese = recordFileName(std::string(80, 'x') + [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "報";
        return text;
    }() + ".pdf");
    // Of the result, 80 bytes are x and 15 are .pdf.sha256.txt. The limit of 255 leaves 160 bytes
    // for the rest, which must fall back to 159, that is 53 whole three-byte characters.
    EXPECT_EQ((chinese.size() - 80 - 15) % 3, 0u) << chinese;
}

TEST(RecordName, APlainFileNameIsANameAlone) {
    for (const char* name : {"a.pdf.sha256.txt", "合約.sha256.txt", ".hidden", "..a", "a.."}) {
        EXPECT_TRUE(isPlainFileName(name)) << name;
    }
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../a.txt", "a/b.txt", "/etc/passwd", "a\\b.txt",
                                  std::string("a\0b", 3), std::string(256, 'a')}) {
        EXPECT_FALSE(isPlainFileName(name)) << name;
    }
}

}  // namespace
}  // namespace parvola::shell
