// assetgen <distDir> <icon32.png> <out.cpp>: compiles the built page and the window icon into one
// generated C++ source holding the constant AssetTable. Same input, same output, byte for byte.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "core/asset_path.hpp"
#include "core/asset_table.hpp"
#include "core/error.hpp"
#include "core/siphash.hpp"

namespace fs = std::filesystem;

namespace parvola::assetgen {
namespace {

constexpr std::uint32_t kIconSize = 32;

struct SourceFile {
    std::string key;
    std::string relativePath;
    std::vector<std::uint8_t> contents;
    std::vector<std::uint8_t> stream;
};

struct PerfectHash {
    std::uint64_t hashKey = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> slotOfFile;
};

std::expected<std::vector<std::uint8_t>, Error> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(Error{"cannot open " + path.string()});
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) return std::unexpected(Error{"cannot read " + path.string()});
    return bytes;
}

std::expected<std::vector<std::uint8_t>, Error> compress(const SourceFile& file) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(file.contents.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               file.contents.size(), file.contents.data(), &size, out.data())) {
        return std::unexpected(Error{"Brotli cannot compress " + file.relativePath});
    }
    out.resize(size);
    // The lookup must give back exactly these bytes; check the round trip here, once.
    if (decodeBrotli(out) != file.contents) {
        return std::unexpected(Error{"Brotli stream of " + file.relativePath + " does not decode"});
    }
    return out;
}

std::expected<std::vector<SourceFile>, Error> readDist(const fs::path& distDir) {
    std::error_code ec;
    if (!fs::is_directory(distDir, ec)) {
        return std::unexpected(Error{distDir.string() + " is not a directory"});
    }
    std::vector<SourceFile> files;
    fs::recursive_directory_iterator it(distDir, ec), end;
    if (ec) return std::unexpected(Error{"cannot list " + distDir.string() + ": " + ec.message()});
    for (; it != end; it.increment(ec)) {
        if (ec)
            return std::unexpected(Error{"cannot list " + distDir.string() + ": " + ec.message()});
        if (!it->is_regular_file()) continue;
        SourceFile file;
        file.relativePath = fs::relative(it->path(), distDir).generic_string();
        file.key = canonicalAssetPath(file.relativePath);
        auto bytes = readFile(it->path());
        if (!bytes) return std::unexpected(bytes.error());
        file.contents = std::move(*bytes);
        files.push_back(std::move(file));
    }
    if (ec) return std::unexpected(Error{"cannot list " + distDir.string() + ": " + ec.message()});
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files[i].key == files[i - 1].key) {
            return std::unexpected(Error{"two files share the key " + files[i].key});
        }
    }
    if (std::none_of(files.begin(), files.end(),
                     [](const SourceFile& f) { return f.key == "/index.html"; })) {
        return std::unexpected(Error{distDir.string() + " holds no index.html"});
    }
    for (SourceFile& file : files) {
        auto stream = compress(file);
        if (!stream) return std::unexpected(stream.error());
        file.stream = std::move(*stream);
    }
    return files;
}

std::uint64_t splitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Buckets the keys by the pair they pick, then gives each bucket, largest first, the first
// (d1, d2) under which all its keys fall into free, distinct slots.
std::optional<PerfectHash> placeWith(std::uint64_t hashKey, std::size_t pairCount,
                                     const std::vector<std::string>& keys) {
    const std::size_t n = keys.size();
    struct Hashed {
        std::uint32_t f1, f2;
    };
    std::vector<Hashed> hashed(n);
    std::vector<std::vector<std::size_t>> buckets(pairCount);
    for (std::size_t i = 0; i < n; ++i) {
        const SipHash128 h = sipHash13x128(0, hashKey, keys[i]);
        hashed[i] = {static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
        buckets[static_cast<std::uint32_t>(h.h1 >> 32) % pairCount].push_back(i);
    }
    std::vector<std::size_t> order(pairCount);
    for (std::size_t b = 0; b < pairCount; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    PerfectHash result{hashKey, std::vector<Displacement>(pairCount, {0, 0}),
                       std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    const std::uint32_t d1Limit = 64 + 4 * static_cast<std::uint32_t>(n);
    for (const std::size_t b : order) {
        const std::vector<std::size_t>& bucket = buckets[b];
        if (bucket.empty()) continue;
        bool placed = false;
        std::vector<std::size_t> slots(bucket.size());
        for (std::uint32_t d1 = 0; d1 < d1Limit && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                bool fits = true;
                for (std::size_t k = 0; k < bucket.size() && fits; ++k) {
                    const Hashed& h = hashed[bucket[k]];
                    const std::uint32_t mixed = d2 + h.f1 * d1 + h.f2;
                    slots[k] = mixed % n;
                    fits = !taken[slots[k]] &&
                           std::find(slots.begin(), slots.begin() + static_cast<long>(k),
                                     slots[k]) == slots.begin() + static_cast<long>(k);
                }
                if (!fits) continue;
                placed = true;
                result.displacements[b] = {d1, d2};
                for (std::size_t k = 0; k < bucket.size(); ++k) {
                    taken[slots[k]] = true;
                    result.slotOfFile[bucket[k]] = slots[k];
                }
            }
        }
        if (!placed) return std::nullopt;
    }
    return result;
}

std::expected<PerfectHash, Error> searchPerfectHash(const std::vector<std::string>& keys) {
    std::uint64_t state = 0x50617276'6f6c6131ULL;
    const std::size_t manyPairs = std::max<std::size_t>(1, (keys.size() + 3) / 4);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::uint64_t hashKey = splitMix64(state);
        // One pair is enough for a small page (this one has five files); beyond a dozen keys a
        // single pair practically never fits, so larger pages get a pair per four keys.
        const std::size_t pairCount = attempt < 256 && keys.size() <= 12 ? 1 : manyPairs;
        if (auto found = placeWith(hashKey, pairCount, keys)) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (perfectHashSlot(found->hashKey, found->displacements, keys.size(), keys[i]) !=
                    found->slotOfFile[i]) {
                    return std::unexpected(Error{"perfect hash disagrees with the lookup"});
                }
            }
            return *found;
        }
    }
    return std::unexpected(Error{"no perfect hash found for the page's keys"});
}

std::expected<std::string, Error> moduleHashSource(const std::vector<SourceFile>& files) {
    std::vector<const SourceFile*> scripts;
    for (const SourceFile& file : files) {
        if (file.key.ends_with(".js")) scripts.push_back(&file);
    }
    if (scripts.size() > 1) {
        // Several scripts (a worker, a chunk): the module is the one the start document loads.
        const auto start = std::find_if(files.begin(), files.end(),
                                        [](const SourceFile& f) { return f.key == "/index.html"; });
        const std::string html(start->contents.begin(), start->contents.end());
        const std::regex moduleTag(R"re(<script\b[^>]*\btype\s*=\s*["']?module["']?[^>]*>)re",
                                   std::regex::icase);
        const std::regex srcAttribute(R"re(\bsrc\s*=\s*["']?([^"' >]+))re", std::regex::icase);
        std::vector<const SourceFile*> named;
        for (std::sregex_iterator it(html.begin(), html.end(), moduleTag), end; it != end; ++it) {
            std::smatch src;
            const std::string tag = it->str();
            if (!std::regex_search(tag, src, srcAttribute)) continue;
            const std::string key = canonicalAssetPath(src[1].str());
            for (const SourceFile* script : scripts) {
                if (script->key == key) named.push_back(script);
            }
        }
        scripts = named;
    }
    if (scripts.size() != 1) {
        return std::unexpected(
            Error{"expected exactly one script module, found " + std::to_string(scripts.size())});
    }
    const std::vector<std::uint8_t>& module = scripts.front()->contents;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(module.data(), module.size(), digest, &digestLength, EVP_sha256(), nullptr)) {
        return std::unexpected(Error{"SHA-256 failed"});
    }
    std::string base64(4 * ((digestLength + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                        static_cast<int>(digestLength));
    base64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + base64 + "'";
}

std::expected<std::vector<std::uint8_t>, Error> readIcon(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string name = path.string();
    if (!png_image_begin_read_from_file(&image, name.c_str())) {
        return std::unexpected(Error{"cannot read icon " + name + ": " + image.message});
    }
    if (image.width != kIconSize || image.height != kIconSize) {
        png_image_free(&image);
        return std::unexpected(Error{"icon " + name + " is " + std::to_string(image.width) + "x" +
                                     std::to_string(image.height) + ", not 32x32"});
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of zero means rows from the top, tightly packed.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        const std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(Error{"cannot decode icon " + name + ": " + message});
    }
    return pixels;
}

void emitBytes(std::ostream& out, std::string_view name, std::span<const std::uint8_t> bytes) {
    out << "alignas(16) constexpr std::uint8_t " << name << "["
        << std::max<std::size_t>(bytes.size(), 1) << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(bytes[i]) << ',';
    }
    if (bytes.empty()) out << "0";
    out << "\n};\n";
}

// A C++ string literal of exactly these bytes; octal escapes keep it ASCII and trigraph-free.
std::string cppLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string generate(const std::vector<SourceFile>& files, const PerfectHash& hash,
                     const std::string& moduleHash, const std::vector<std::uint8_t>& icon) {
    std::vector<const SourceFile*> bySlot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) bySlot[hash.slotOfFile[i]] = &files[i];

    std::ostringstream out;
    out << "// Generated by assetgen from the built page and the 32x32 icon. Do not edit.\n"
           "#include <cstdint>\n#include <iterator>\n#include <string_view>\n\n"
           "#include \"assets/embedded_assets.hpp\"\n\n"
           "namespace parvola {\nnamespace {\n\n"
           "using namespace std::string_view_literals;\n\n";
    for (std::size_t slot = 0; slot < bySlot.size(); ++slot) {
        out << "// " << slot << ": " << bySlot[slot]->relativePath << ", "
            << bySlot[slot]->contents.size() << " bytes\n";
        emitBytes(out, "kStream" + std::to_string(slot), bySlot[slot]->stream);
    }
    out << "\nconstexpr EmbeddedAsset kEntries[] = {\n";
    for (std::size_t slot = 0; slot < bySlot.size(); ++slot) {
        out << "    {" << cppLiteral(bySlot[slot]->key) << "sv, {kStream" << slot << ", "
            << bySlot[slot]->stream.size() << "}},\n";
    }
    out << "};\n\nconstexpr Displacement kDisplacements[] = {\n";
    for (const auto& [d1, d2] : hash.displacements) out << "    {" << d1 << "u, " << d2 << "u},\n";
    out << "};\n\nconstexpr PolicyHash kGlobalHashes[] = {\n    {PolicyKind::Script, "
        << cppLiteral(moduleHash) << "sv},\n};\n\n";
    out << "constexpr AssetTable kTable{\n    0x" << std::hex << hash.hashKey << std::dec
        << "ULL,\n    kDisplacements,\n    kEntries,\n    kGlobalHashes,\n    "
           "PageHashMap{},\n};\n\n";
    emitBytes(out, "kIconPixels", icon);
    out << "\n}  // namespace\n\n"
           "const AssetTable& embeddedAssetTable() { return kTable; }\n\n"
           "RgbaImage embeddedWindowIcon() {\n"
           "    return RgbaImage{"
        << kIconSize << ", " << kIconSize
        << ", {std::begin(kIconPixels), std::end(kIconPixels)}};\n}\n\n"
           "}  // namespace parvola\n";
    return out.str();
}

// Leaves an unchanged output untouched so that nothing downstream rebuilds.
std::expected<void, Error> writeIfChanged(const fs::path& path, const std::string& text) {
    if (auto existing = readFile(path);
        existing && std::string_view(reinterpret_cast<const char*>(existing->data()),
                                     existing->size()) == text) {
        return {};
    }
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return std::unexpected(Error{"cannot write " + temporary.string()});
    }
    fs::rename(temporary, path, ec);
    if (ec) return std::unexpected(Error{"cannot write " + path.string() + ": " + ec.message()});
    return {};
}

std::expected<void, Error> run(const fs::path& distDir, const fs::path& iconPath,
                               const fs::path& outPath) {
    auto files = readDist(distDir);
    if (!files) return std::unexpected(files.error());
    auto moduleHash = moduleHashSource(*files);
    if (!moduleHash) return std::unexpected(moduleHash.error());
    auto icon = readIcon(iconPath);
    if (!icon) return std::unexpected(icon.error());
    std::vector<std::string> keys;
    for (const SourceFile& file : *files) keys.push_back(file.key);
    auto hash = searchPerfectHash(keys);
    if (!hash) return std::unexpected(hash.error());
    return writeIfChanged(outPath, generate(*files, *hash, *moduleHash, *icon));
}

}  // namespace
}  // namespace parvola::assetgen

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: assetgen <distDir> <icon32.png> <out.cpp>\n";
        return 1;
    }
    try {
        if (auto result = parvola::assetgen::run(argv[1], argv[2], argv[3]); !result) {
            std::cerr << "assetgen: " << result.error().message << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "assetgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
