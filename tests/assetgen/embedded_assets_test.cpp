/*
 * Checks the asset table the program links, which is generated from the built page. Each of its
 * five files is served through serveAppRequest with its content type and its bytes. The start
 * document names the favicon, script and stylesheet, and the one global hash is the module's
 * digest. The window icon must equal icons/32x32.png as decoded by libpng.
 */
#include "assets/embedded_assets.hpp"

#include <png.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/serve.hpp"
#include "policy_source.hpp"

namespace parvola {
namespace {

using testing::sha256Source;

// The table that the program links, generated from the built page.
TEST(EmbeddedAssets, ServeTheFivePageFilesWithTheirTypes) {
    const AssetTable& table = embeddedAssetTable();
    EXPECT_EQ(table.entries.size(), 5u);
    const struct {
        const char* key;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-DBgp7m3H.js", "text/javascript"},
        {"/assets/index-Dyit8re2.css", "text/css"},
        {"/favicon.svg", "image/svg+xml"},
        {"/logo.svg", "image/svg+xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto bytes = findAsset(table, c.key);
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(bytes->empty());
        std::ostringstream diagnostics;
        // The request URL is the origin plus the key, and a clean serve writes nothing to
        // diagnostics.
        const auto response =
            serveAppRequest(table, SecuritySettings{}, std::string("app://localhost") + c.key,
                            "app://localhost", "app://localhost", diagnostics);
        ASSERT_TRUE(response);
        // The content type is taken as the first header's value.
        EXPECT_EQ(response->headers.at(0).second, c.type);
        EXPECT_EQ(response->body, *bytes);
        EXPECT_EQ(diagnostics.str(), "");
    }
}

TEST(EmbeddedAssets, StartDocumentNamesTheFaviconAndTheModule) {
    const auto start = findAsset(embeddedAssetTable(), "/index.html");
    ASSERT_TRUE(start);
    const std::string html(start->begin(), start->end());
    EXPECT_NE(html.find("href=\"/favicon.svg\""), std::string::npos);
    EXPECT_NE(html.find("src=\"/assets/index-DBgp7m3H.js\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/assets/index-Dyit8re2.css\""), std::string::npos);
}

TEST(EmbeddedAssets, GlobalHashIsTheModuleDigest) {
    const AssetTable& table = embeddedAssetTable();
    const auto module = findAsset(table, "/assets/index-DBgp7m3H.js");
    ASSERT_TRUE(module);
    ASSERT_EQ(table.globalHashes.size(), 1u);
    EXPECT_EQ(table.globalHashes[0].kind, PolicyKind::Script);
    EXPECT_EQ(table.globalHashes[0].source,
              sha256Source(
                  std::string_view(reinterpret_cast<const char*>(module->data()), module->size())));
    EXPECT_TRUE(table.pageHashes.entries.empty());
}

TEST(EmbeddedAssets, WindowIconIsTheDecodedIconFile) {
    png_image image{};
    // libpng's simplified API needs the version set before reading starts; RGBA output matches the
    // layout of the embedded icon.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, PARVOLA_SOURCE_DIR "/icons/32x32.png"));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, the layout the embedded icon is compared
    // against.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));

    const RgbaImage icon = embeddedWindowIcon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    EXPECT_EQ(icon.rgba, pixels);
}

}  // namespace
}  // namespace parvola
