/*
 * Tests buildAppSettings, which takes an asset table and a window icon. The tests check the fixed
 * product, package, security and open-scope values, and the one main window with its default
 * flags. They check that the given table is kept as views of the same arrays and that the version
 * equals the page's package.json. A window icon of any shape other than 32 × 32 RGBA must be
 * rejected.
 */
#include "core/app_settings.hpp"

#include <array>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parvola {
namespace {

// 32 × 32 pixels of one RGBA colour give 4096 bytes, the only icon shape buildAppSettings accepts.
RgbaImage tealIcon() {
    RgbaImage icon{.width = 32, .height = 32, .rgba = {}};
    for (int i = 0; i < 32 * 32; ++i) {
        icon.rgba.insert(icon.rgba.end(), {12, 123, 91, 255});
    }
    return icon;
}

// A one-entry table is enough to show that the record carries the table it was given.
const std::array<std::uint8_t, 1> kData = {0x3b};
const std::array<EmbeddedAsset, 1> kEntries = {EmbeddedAsset{"/index.html", kData}};
// With one key and one slot, a single displacement pair is enough.
const std::array<Displacement, 1> kDisplacements = {Displacement{0, 0}};

AssetTable smallTable() {
    return AssetTable{.hashKey = 0x179eb88ab8e683d,
                      .displacements = kDisplacements,
                      .entries = kEntries,
                      .globalHashes = {},
                      .pageHashes = {}};
}

TEST(BuildAppSettings, CarriesEveryConstant) {
    auto built = buildAppSettings(smallTable(), tealIcon());
    // The streamed error message is evaluated only when the assertion fails, so it never reads the
    // error of a value.
    ASSERT_TRUE(built.has_value()) << built.error().message;
    const AppSettings& s = *built;

    EXPECT_EQ(s.productName, "Parvola");
    EXPECT_EQ(s.version, "1.2.0");
    EXPECT_EQ(s.identifier, "com.orvelin.prod");
    EXPECT_THAT(s.icons,
                testing::ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                     "icons/icon.icns", "icons/icon.ico"));
    EXPECT_EQ(s.build.distDir, "../dist");
    EXPECT_FALSE(s.build.globalPageApi);

    EXPECT_FALSE(s.security.csp.has_value());
    EXPECT_FALSE(s.security.freezePrototype);
    EXPECT_FALSE(s.security.cspModificationDisabled);
    EXPECT_TRUE(s.security.remoteIpcDomains.empty());
    EXPECT_FALSE(s.security.useHttpScheme);

    EXPECT_EQ(s.openScope.pattern(), R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    EXPECT_TRUE(s.openScope.allows("https://example.org"));
    EXPECT_FALSE(s.openScope.allows("file:///etc/passwd"));

    EXPECT_EQ(s.package.name, "Parvola");
    EXPECT_EQ(s.package.version, (SemVer{1, 2, 0, "", ""}));
    EXPECT_EQ(s.package.authors, "Orvelin");
    EXPECT_EQ(s.package.description, "Parvola");

    EXPECT_EQ(s.defaultWindowIcon.width, 32u);
    EXPECT_EQ(s.defaultWindowIcon.height, 32u);
    EXPECT_EQ(s.defaultWindowIcon.rgba, tealIcon().rgba);

    EXPECT_EQ(s.assets.hashKey, 0x179eb88ab8e683du);
    ASSERT_EQ(s.assets.entries.size(), 1u);
    // Equal data pointers show that the settings view the caller's arrays and do not hold copies
    // of them.
    EXPECT_EQ(s.assets.entries.data(), kEntries.data());
    EXPECT_EQ(s.assets.displacements.data(), kDisplacements.data());
}

// The page writes the version into the records it saves, from its package's version.
TEST(BuildAppSettings, VersionIsThePagePackagesToo) {
    auto built = buildAppSettings(smallTable(), tealIcon());
    ASSERT_TRUE(built.has_value()) << built.error().message;
    std::ifstream package(PARVOLA_SOURCE_DIR "/page/package.json");
    ASSERT_TRUE(package.is_open());
    // The version is read from the page's own package.json, so the page and the settings cannot
    // disagree without this test failing.
    EXPECT_EQ(nlohmann::json::parse(package).at("version"), built->version);
}

TEST(BuildAppSettings, DescribesTheOneMainWindow) {
    auto built = buildAppSettings(smallTable(), tealIcon());
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->windows.size(), 1u);
    const WindowSettings& w = built->windows[0];

    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Parvola");
    EXPECT_EQ(w.width, 800.0);
    EXPECT_EQ(w.height, 600.0);
    // Position and every size bound stay unset; only width and height are given.
    for (const auto& unset : {w.x, w.y, w.minWidth, w.minHeight, w.maxWidth, w.maxHeight}) {
        EXPECT_FALSE(unset.has_value());
    }
    EXPECT_FALSE(w.theme.has_value());
    EXPECT_FALSE(w.userAgent.has_value());
    EXPECT_FALSE(w.additionalBrowserArgs.has_value());

    struct Flag {
        const char* name;
        bool value;
        bool expected;
    };
    // The flags go into a named table so that SCOPED_TRACE names the one that is wrong.
    const Flag flags[] = {
        {"center", w.center, false},
        {"resizable", w.resizable, true},
        {"maximizable", w.maximizable, true},
        {"minimizable", w.minimizable, true},
        {"closable", w.closable, true},
        {"fullscreen", w.fullscreen, false},
        {"focus", w.focus, true},
        {"transparent", w.transparent, false},
        {"maximized", w.maximized, false},
        {"visible", w.visible, true},
        {"decorations", w.decorations, true},
        {"alwaysOnTop", w.alwaysOnTop, false},
        {"contentProtected", w.contentProtected, false},
        {"skipTaskbar", w.skipTaskbar, false},
        {"fileDropEnabled", w.fileDropEnabled, true},
    };
    for (const auto& f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.value, f.expected);
    }
}

TEST(BuildAppSettings, RejectsAWindowIconOfTheWrongShape) {
    struct Case {
        const char* what;
        std::uint32_t width;
        std::uint32_t height;
        std::size_t bytes;
    };
    // Each case breaks the shape in one way: a size other than 32 × 32, or a byte count other than
    // 4096; 64 × 16 has the right count but the wrong shape, and 3072 is 32 × 32 × 3.
    const Case cases[] = {
        {"empty", 0, 0, 0},
        {"16 x 16", 16, 16, 1024},
        {"64 x 16 with 4096 bytes", 64, 16, 4096},
        {"32 x 32 with RGB bytes", 32, 32, 3072},
        {"32 x 32 one byte short", 32, 32, 4095},
        {"32 x 32 one byte over", 32, 32, 4097},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RgbaImage icon{.width = c.width, .height = c.height, .rgba = {}};
        icon.rgba.assign(c.bytes, 255);
        auto built = buildAppSettings(smallTable(), std::move(icon));
        ASSERT_FALSE(built.has_value());
        // The error must say that the window icon is at fault.
        EXPECT_NE(built.error().message.find("window icon"), std::string::npos);
    }
}

}  // namespace
}  // namespace parvola
