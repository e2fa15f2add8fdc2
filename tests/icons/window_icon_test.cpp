/*
 * Checks that the embedded window icon holds exactly the decoded pixels of the ICO group's first
 * image, 32 × 32 RGBA; 4096 is 32 × 32 × 4 bytes.
 */
#include <gtest/gtest.h>

#include "assets/embedded_assets.hpp"
#include "ico_reader.hpp"

namespace parvola::test {
namespace {

TEST(WindowIcon, IsExactlyImageOneOfTheIconGroup) {
    const RgbaImage icon = embeddedWindowIcon();
    const IcoFile ico = parseIco(readFile(std::string(PARVOLA_SOURCE_DIR) + "/icons/icon.ico"));
    ASSERT_FALSE(ico.entries.empty());
    const auto first = decodePng(ico.entries[0].payload);
    ASSERT_TRUE(first);
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba, first->rgba);
}

}  // namespace
}  // namespace parvola::test
