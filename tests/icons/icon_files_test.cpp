/*
 * Checks the icon files under icons/. The ICO group must have the six directory entries in a fixed
 * order, each an opaque 8-bit RGBA PNG of its size and identical to the loose PNG of that size.
 * The settings PNGs must be opaque RGBA of their sizes, and the ICNS header must give the file's
 * own length.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "ico_reader.hpp"

namespace parvola::test {
namespace {

const std::string kIcons = std::string(PARVOLA_SOURCE_DIR) + "/icons/";

struct GroupImage {
    std::uint32_t size;
    const char* file;
};
// The icon group's order: the 32 x 32 image first, 256 x 256 last.
constexpr std::array<GroupImage, 6> kGroup{{{32, "ico/32x32.png"},
                                            {16, "ico/16x16.png"},
                                            {24, "ico/24x24.png"},
                                            {48, "ico/48x48.png"},
                                            {64, "ico/64x64.png"},
                                            {256, "ico/256x256.png"}}};

// ASSERT_TRUE here returns only from this helper, so a failed decode is reported and the calling
// test goes on.
void expectOpaqueRgba(const Bytes& png, std::uint32_t size) {
    const auto decoded = decodePng(png);
    ASSERT_TRUE(decoded) << "not a PNG";
    EXPECT_EQ(decoded->width, size);
    EXPECT_EQ(decoded->height, size);
    EXPECT_EQ(decoded->bitDepth, 8);
    EXPECT_EQ(decoded->colorType, PNG_COLOR_TYPE_RGBA);
    std::size_t translucent = 0;
    // Starting at 3 and stepping by 4 visits only the alpha byte of each pixel.
    for (std::size_t i = 3; i < decoded->rgba.size(); i += 4)
        translucent += decoded->rgba[i] != 255;
    EXPECT_EQ(translucent, 0u) << "pixels that are not fully opaque";
    // The green fills the square to its very corners: no rounding, no border.
    for (std::size_t corner :
         {std::size_t{0}, std::size_t{size - 1}, std::size_t{size * size - 1}}) {
        const std::uint8_t* px = decoded->rgba.data() + corner * 4;
        // The pixel pointer is at index × 4, and only red, green and blue are compared, since
        // alpha was checked above.
        EXPECT_EQ((std::array<int, 3>{px[0], px[1], px[2]}), (std::array<int, 3>{12, 123, 91}))
            << "corner pixel " << corner;
    }
}

TEST(IconFiles, IcoGroupHoldsTheSixPngImagesInOrder) {
    const IcoFile ico = parseIco(readFile(kIcons + "icon.ico"));
    EXPECT_EQ(ico.reserved, 0);
    EXPECT_EQ(ico.type, 1) << "not an icon (1) file";
    ASSERT_EQ(ico.entries.size(), kGroup.size());
    for (std::size_t i = 0; i < kGroup.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const IcoEntry& e = ico.entries[i];
        // 256 is written as 0 in the directory's one-byte size fields.
        EXPECT_EQ(e.width, kGroup[i].size % 256);
        EXPECT_EQ(e.height, kGroup[i].size % 256);
        EXPECT_EQ(e.colorCount, 0);
        EXPECT_EQ(e.reserved, 0);
        EXPECT_EQ(e.planes, 1);
        // Each entry declares one plane at 32 bits per pixel, matching the RGBA payload.
        EXPECT_EQ(e.bitCount, 32);
        expectOpaqueRgba(e.payload, kGroup[i].size);
        // Byte-for-byte equality with the loose file, not just equal pixels.
        EXPECT_EQ(e.payload, readFile(kIcons + kGroup[i].file))
            << "differs from " << kGroup[i].file;
    }
}

TEST(IconFiles, SettingsIconsAreOpaqueRgbaOfTheNamedSizes) {
    expectOpaqueRgba(readFile(kIcons + "32x32.png"), 32);
    expectOpaqueRgba(readFile(kIcons + "128x128.png"), 128);
    // The @2x image is double the named 128, so 256 pixels square.
    expectOpaqueRgba(readFile(kIcons + "128x128@2x.png"), 256);
    // The window icon's source is the group's first image, byte for byte.
    EXPECT_EQ(readFile(kIcons + "32x32.png"),
              parseIco(readFile(kIcons + "icon.ico")).entries.at(0).payload);
}

TEST(IconFiles, IcnsIsAnAppleIconFileOfItsOwnLength) {
    const Bytes icns = readFile(kIcons + "icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The ICNS length field is big-endian, unlike the ICO fields, and counts the whole file
    // including this 8-byte header.
    const std::uint32_t length = (icns[4] << 24) | (icns[5] << 16) | (icns[6] << 8) | icns[7];
    EXPECT_EQ(length, icns.size());
}

}  // namespace
}  // namespace parvola::test
