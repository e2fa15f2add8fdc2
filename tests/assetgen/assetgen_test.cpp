/*
 * Tests the asset generator in two ways. The first checks the table the build generated from
 * fixture/dist and linked into this test: every fixture file, the module's script hash and the
 * window icon. The second runs the assetgen program through the shell on directories written here.
 * Those runs must give the same output twice, must hash the module that index.html loads, and must
 * place every key of a larger page in its own slot. Bad input must end in exit status 1 with no
 * output file. parseEmitted reads a generated source back with regular expressions, so the test
 * can recompute each slot with perfectHashSlot.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "assets/embedded_assets.hpp"
#include "core/asset_path.hpp"
#include "core/asset_table.hpp"
#include "policy_source.hpp"

namespace parvola {
namespace {

using testing::sha256Source;

namespace fs = std::filesystem;

// Both directories come from the build as macros; kWork holds every file and directory these tests
// write.
const fs::path kFixture = PARVOLA_FIXTURE_DIR;
const fs::path kWork = PARVOLA_TEST_WORK_DIR;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent directories are made first, so a nested path such as part3/file7.css is written in one
// call.
void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The fixture table linked into this test was generated from fixture/dist by the build.
TEST(GeneratedTable, HoldsEveryFileOfThePageDecodingToItsBytes) {
    const AssetTable& table = embeddedAssetTable();
    std::size_t files = 0;
    // generic_string gives forward slashes on every system, and canonicalAssetPath turns the
    // relative path into a table key with its leading slash.
    for (const auto& entry : fs::recursive_directory_iterator(kFixture / "dist")) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string relative = fs::relative(entry.path(), kFixture / "dist").generic_string();
        SCOPED_TRACE(relative);
        const auto bytes = findAsset(table, canonicalAssetPath(relative));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), readText(entry.path()));
    }
    // The fixture page has 7 files, and the matching entry count shows that the table holds no key
    // beyond them.
    EXPECT_EQ(files, 7u);
    EXPECT_EQ(table.entries.size(), files);
    EXPECT_FALSE(table.displacements.empty());
    EXPECT_TRUE(findAsset(table, "/名前.txt"));
    // An empty file must be present and decode to zero bytes, which is distinct from a missing
    // key.
    EXPECT_EQ(findAsset(table, "/empty.txt"), std::vector<std::uint8_t>{});
}

TEST(GeneratedTable, MissesKeysThatAreNoFile) {
    // Near misses: a missing file, directories, a wrong extension, a key without its leading
    // slash, a trailing slash and an extra suffix.
    for (const char* key : {"/nope.js", "/assets", "/img/deep", "/index.htm", "index.html",
                            "/assets/main.js/", "/data.bin.html"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(findAsset(embeddedAssetTable(), key));
    }
}

TEST(GeneratedTable, CarriesTheModuleHashAndNoPageHashes) {
    const AssetTable& table = embeddedAssetTable();
    ASSERT_EQ(table.globalHashes.size(), 1u);
    EXPECT_EQ(table.globalHashes[0].kind, PolicyKind::Script);
    EXPECT_EQ(table.globalHashes[0].source,
              sha256Source(readText(kFixture / "dist/assets/main.js")));
    // 53 characters are the 8 of "'sha256-", the 44 base64 characters of a 32-byte digest and the
    // closing quote.
    EXPECT_EQ(table.globalHashes[0].source.size(), 53u);
    EXPECT_TRUE(table.pageHashes.displacements.empty());
    EXPECT_TRUE(table.pageHashes.entries.empty());
}

TEST(GeneratedTable, CarriesTheIconAsRgbaRowsFromTheTop) {
    const RgbaImage icon = embeddedWindowIcon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // The fixture icon is red above and blue below.
    EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // The last four bytes are the bottom-right pixel, so blue here and red at the start show that
    // rows run from the top.
    EXPECT_EQ(std::vector<std::uint8_t>(icon.rgba.end() - 4, icon.rgba.end()),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

struct GeneratorRun {
    int status;
    std::string errors;
};

// Each argument is wrapped in single quotes for the shell, and stderr goes to a file so its text
// can be checked.
GeneratorRun runAssetgen(const std::vector<fs::path>& arguments) {
    fs::create_directories(kWork);
    const fs::path errors = kWork / "stderr.txt";
    std::string command = "'" + std::string(PARVOLA_ASSETGEN) + "'";
    for (const fs::path& argument : arguments) command += " '" + argument.string() + "'";
    command += " 2>'" + errors.string() + "'";
    const int raw = std::system(command.c_str());
    // A child that did not exit normally, for example one killed by a signal, reports -1 so it
    // never passes as status 0 or 1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(errors)};
}

TEST(Assetgen, IsDeterministicAndLeavesAnUnchangedOutputAlone) {
    const fs::path first = kWork / "first.cpp";
    const fs::path second = kWork / "second.cpp";
    fs::remove(first);
    fs::remove(second);
    ASSERT_EQ(runAssetgen({kFixture / "dist", kFixture / "icon32.png", first}).status, 0);
    ASSERT_EQ(runAssetgen({kFixture / "dist", kFixture / "icon32.png", second}).status, 0);
    EXPECT_EQ(readText(first), readText(second));
    EXPECT_FALSE(readText(first).empty());

    // The output is backdated by a day, so if the third run with unchanged input rewrote the file,
    // its time would move forward.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(first, old);
    ASSERT_EQ(runAssetgen({kFixture / "dist", kFixture / "icon32.png", first}).status, 0);
    EXPECT_EQ(fs::last_write_time(first), old);
}

TEST(Assetgen, TakesTheModuleTheStartDocumentLoadsWhenOtherScriptsSitBesideIt) {
    const fs::path dist = kWork / "with-worker";
    fs::remove_all(dist);
    writeText(dist / "index.html",
              "<!doctype html><script type=\"module\" crossorigin "
              "src=\"/assets/index.js\"></script>");
    // index.js, loaded as the module by index.html, names the worker; worker-abc.js is a second
    // script beside it, so the hash found must be that of index.js.
    writeText(dist / "assets/index.js", "new Worker(new URL('./worker.js', import.meta.url))");
    writeText(dist / "assets/worker-abc.js", "onmessage = () => {}");
    const fs::path out = kWork / "with-worker.cpp";
    const GeneratorRun run = runAssetgen({dist, kFixture / "icon32.png", out});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(
        readText(out).find(sha256Source("new Worker(new URL('./worker.js', import.meta.url))")),
        std::string::npos);
}

// Reads back hashKey, the pairs and the keys in slot order from a generated source.
struct EmittedTable {
    std::uint64_t hashKey = 0;
    std::vector<Displacement> pairs;
    std::vector<std::string> keysBySlot;
};

EmittedTable parseEmitted(const std::string& source) {
    EmittedTable table;
    // The hash key is the first hex literal with a ULL suffix on a line indented four spaces; the
    // pairs are "{Nu, Mu}" literals; keys are string literals followed by a kStream initializer,
    // in the order of their slots.
    const std::regex hashKey(R"(\n    0x([0-9a-f]+)ULL,)");
    const std::regex pair(R"(\{(\d+)u, (\d+)u\})");
    const std::regex key(R"re(\{"([^"]*)"sv, \{kStream)re");
    std::smatch match;
    if (std::regex_search(source, match, hashKey)) {
        table.hashKey = std::stoull(match[1].str(), nullptr, 16);
    }
    for (std::sregex_iterator it(source.begin(), source.end(), pair), end; it != end; ++it) {
        table.pairs.emplace_back(std::stoul((*it)[1].str()), std::stoul((*it)[2].str()));
    }
    for (std::sregex_iterator it(source.begin(), source.end(), key), end; it != end; ++it) {
        table.keysBySlot.push_back((*it)[1].str());
    }
    return table;
}

TEST(Assetgen, SpreadsALargerPageOverSeveralPairsWithEveryKeyInItsSlot) {
    const fs::path dist = kWork / "large";
    fs::remove_all(dist);
    writeText(dist / "index.html",
              "<!doctype html><script type=\"module\" src=\"/m.js\"></script>");
    writeText(dist / "m.js", "export {}");
    // 60 stylesheets spread over part0 to part3, plus index.html and m.js, make the 62 keys
    // checked below.
    for (int i = 0; i < 60; ++i) {
        writeText(dist / ("part" + std::to_string(i % 4)) / ("file" + std::to_string(i) + ".css"),
                  "a{}");
    }
    const fs::path out = kWork / "large.cpp";
    const GeneratorRun run = runAssetgen({dist, kFixture / "icon32.png", out});
    ASSERT_EQ(run.status, 0) << run.errors;

    const EmittedTable table = parseEmitted(readText(out));
    ASSERT_EQ(table.keysBySlot.size(), 62u);
    // More than one pair shows that the keys were spread over several displacements.
    EXPECT_GT(table.pairs.size(), 1u);
    for (std::size_t slot = 0; slot < table.keysBySlot.size(); ++slot) {
        SCOPED_TRACE(table.keysBySlot[slot]);
        // Each key read back must hash to the slot it was emitted in, under the emitted key and
        // pairs.
        EXPECT_EQ(perfectHashSlot(table.hashKey, table.pairs, table.keysBySlot.size(),
                                  table.keysBySlot[slot]),
                  slot);
    }
}

TEST(Assetgen, FailsLoudlyAndWritesNothing) {
    const fs::path noStart = kWork / "no-start";
    const fs::path noScript = kWork / "no-script";
    const fs::path twoScripts = kWork / "two-scripts";
    for (const fs::path& dir : {noStart, noScript, twoScripts}) fs::remove_all(dir);
    writeText(noStart / "assets/a.js", "1");
    writeText(noScript / "index.html", "<!doctype html>");
    writeText(twoScripts / "index.html", "<!doctype html><script src=\"/a.js\"></script>");
    writeText(twoScripts / "a.js", "1");
    writeText(twoScripts / "b.js", "2");
    writeText(kWork / "not-a-png.png", "GIF89a");
    const fs::path good = kFixture / "dist";
    const fs::path icon = kFixture / "icon32.png";

    const struct {
        const char* name;
        std::vector<fs::path> arguments;
        const char* message;
    } cases[] = {
        {"missing dist", {kWork / "absent", icon}, "is not a directory"},
        {"no start document", {noStart, icon}, "holds no index.html"},
        {"no script", {noScript, icon}, "exactly one script module, found 0"},
        {"two scripts, none a module", {twoScripts, icon}, "exactly one script module, found 0"},
        {"icon of another size", {good, kFixture / "icon16.png"}, "is 16x16, not 32x32"},
        {"icon that is no PNG", {good, kWork / "not-a-png.png"}, "cannot read icon"},
        {"missing icon", {good, kWork / "absent.png"}, "cannot read icon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = kWork / "failed.cpp";
        // Removing the output first means the exists check proves that this failing run wrote
        // nothing.
        fs::remove(out);
        std::vector<fs::path> arguments = c.arguments;
        arguments.push_back(out);
        const GeneratorRun run = runAssetgen(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.errors.starts_with("assetgen: ")) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(out));
    }
    // With one argument instead of three, the whole of stderr must be the usage line.
    const GeneratorRun usage = runAssetgen({good});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.errors, "usage: assetgen <distDir> <icon32.png> <out.cpp>\n");
}

}  // namespace
}  // namespace parvola
