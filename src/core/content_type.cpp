/*
 * Guesses a MIME type for a response body from its leading bytes, falling back to the request
 * path's extension. detectContentType runs its checks in turn: a table of fixed prefixes, then
 * RIFF, ftyp and EBML containers that name their real type further in, MPEG audio frame headers,
 * signatures that need a following version byte, bitmap headers and finally HTML openings; the
 * first hit wins. chooseContentType uses detection except for .svg paths and otherwise maps the
 * extension. Nothing keeps state, and returned views point at static strings.
 */
#include "core/content_type.hpp"

#include <algorithm>
#include <array>

namespace parvola {
namespace {

using Bytes = std::span<const std::uint8_t>;

// False when the body ends before offset plus the signature length, so short bodies are never read
// past their end; bytes compare exactly, with no case folding.
bool hasAt(Bytes body, std::size_t offset, std::string_view signature) {
    if (body.size() < offset + signature.size()) return false;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (body[offset + i] != static_cast<std::uint8_t>(signature[i])) return false;
    }
    return true;
}

bool startsWith(Bytes body, std::string_view signature) { return hasAt(body, 0, signature); }

struct Signature {
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Fixed signatures at offset 0, longest first where one is a prefix of another.
constexpr std::array kLeadingSignatures{
    Signature{"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{"\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{"GIF87a"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "image/gif"sv},
    Signature{"II*\0"sv, "image/tiff"sv},
    Signature{"MM\0*"sv, "image/tiff"sv},
    Signature{"\0\0\1\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{"\0\0\2\0"sv, "image/vnd.microsoft.icon"sv},
    Signature{"8BPS"sv, "image/vnd.adobe.photoshop"sv},
    Signature{"OggS"sv, "audio/ogg"sv},
    Signature{"fLaC"sv, "audio/flac"sv},
    Signature{"MThd\0\0\0\x06"sv, "audio/midi"sv},
    Signature{"#!AMR"sv, "audio/amr"sv},
    Signature{"PK\3\4"sv, "application/zip"sv},
    Signature{"PK\5\6"sv, "application/zip"sv},
    Signature{"PK\7\x08"sv, "application/zip"sv},
    Signature{"\x1f\x8b"sv, "application/gzip"sv},
    Signature{"\xfd"
              "7zXZ\0"sv,
              "application/x-xz"sv},
    Signature{"\x28\xb5\x2f\xfd"sv, "application/zstd"sv},
    Signature{"7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"sv},
    Signature{"Rar!\x1a\x07"sv, "application/vnd.rar"sv},
    Signature{"\x04\x22\x4d\x18"sv, "application/x-lz4"sv},
    Signature{"MSCF"sv, "application/vnd.ms-cab-compressed"sv},
    Signature{"%PDF-"sv, "application/pdf"sv},
    Signature{"%!PS"sv, "application/postscript"sv},
    Signature{"{\\rtf"sv, "application/rtf"sv},
    Signature{"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"sv},
    Signature{"SQLite format 3\0"sv, "application/vnd.sqlite3"sv},
    Signature{"wOFF"sv, "font/woff"sv},
    Signature{"wOF2"sv, "font/woff2"sv},
    Signature{"\0\1\0\0\0"sv, "font/ttf"sv},
    Signature{"true\0"sv, "font/ttf"sv},
    Signature{"OTTO\0"sv, "font/otf"sv},
    Signature{"ttcf\0"sv, "font/collection"sv},
    Signature{"\x7f"
              "ELF"sv,
              "application/x-executable"sv},
    Signature{"MZ"sv, "application/vnd.microsoft.portable-executable"sv},
    Signature{"\0asm"sv, "application/wasm"sv},
    Signature{"\xcf\xfa\xed\xfe"sv, "application/x-mach-binary"sv},
    Signature{"\xce\xfa\xed\xfe"sv, "application/x-mach-binary"sv},
};

// Handles formats whose outer header is generic. A RIFF body with an unknown form reports nothing
// here, so the later detectors still get to look.
std::optional<std::string_view> detectContainer(Bytes body) {
    if (startsWith(body, "RIFF") && body.size() >= 12) {
        if (hasAt(body, 8, "WEBP")) return "image/webp";
        if (hasAt(body, 8, "WAVE")) return "audio/wav";
        if (hasAt(body, 8, "AVI ")) return "video/x-msvideo";
        return std::nullopt;
    }
    // The four bytes after "ftyp" are the brand; any brand not listed, such as "isom", is taken as
    // video/mp4, and any starting with "3g" as video/3gpp.
    if (hasAt(body, 4, "ftyp") && body.size() >= 12) {
        const std::string_view brand(reinterpret_cast<const char*>(body.data() + 8), 4);
        if (brand == "avif" || brand == "avis") return "image/avif";
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" ||
            brand == "hevc" || brand == "hevx" || brand == "mif1" || brand == "msf1") {
            return "image/heif";
        }
        if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
        if (brand == "qt  ") return "video/quicktime";
        if (brand.starts_with("3g")) return "video/3gpp";
        return "video/mp4";
    }
    if (startsWith(body, "\x1a\x45\xdf\xa3")) {
        // The EBML header names its document type near the start.
        const std::size_t scan = std::min<std::size_t>(body.size(), 64);
        // Looks for "webm" at offsets 4 through 60 within the first 64 bytes; when it is absent
        // the body is reported as Matroska.
        for (std::size_t i = 4; i + 4 <= scan; ++i) {
            if (hasAt(body, i, "webm")) return "video/webm";
        }
        return "video/x-matroska";
    }
    return std::nullopt;
}

std::optional<std::string_view> detectAudioFrame(Bytes body) {
    // Needs an 0xff byte, then a byte with its top three bits set; bits 4-3 of that byte give
    // version and bits 2-1 give layer. For ff f1, layer is 0 and 0xf1 & 0xf6 is 0xf0, so ADTS; for
    // ff fb, version is 3 and layer is 1, so MPEG audio.
    if (body.size() < 2 || body[0] != 0xff || (body[1] & 0xe0) != 0xe0) return std::nullopt;
    const int version = (body[1] >> 3) & 3;
    const int layer = (body[1] >> 1) & 3;
    if (layer == 0 && (body[1] & 0xf6) == 0xf0) return "audio/aac";  // ADTS
    if (version != 1 && layer == 1) return "audio/mpeg";             // MPEG layer III
    return std::nullopt;
}

// Signatures that are also plausible starts of text, checked with the byte that follows them.
std::optional<std::string_view> detectVersionedSignature(Bytes body) {
    // The fourth byte must be 2 to 4 after "ID3", or a digit from '1' to '9' after "BZh", so
    // ordinary text that starts with those letters is not claimed.
    if (body.size() >= 4 && startsWith(body, "ID3") && body[3] >= 2 && body[3] <= 4) {
        return "audio/mpeg";
    }
    if (body.size() >= 4 && startsWith(body, "BZh") && body[3] >= '1' && body[3] <= '9') {
        return "application/x-bzip2";
    }
    return std::nullopt;
}

std::optional<std::string_view> detectBitmap(Bytes body) {
    // "BM" alone is common in text; the reserved header bytes are zero in real bitmaps.
    if (body.size() >= 26 && startsWith(body, "BM") && body[6] == 0 && body[7] == 0 &&
        body[8] == 0 && body[9] == 0) {
        return "image/bmp";
    }
    return std::nullopt;
}

char lowerAscii(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

bool isHtmlSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Skips a leading UTF-8 byte-order mark and HTML whitespace, then compares case-insensitively
// against a comment opener or a known start tag; "\n<!DOCTYPE html>" matches.
bool detectHtml(Bytes body) {
    std::size_t i = 0;
    if (startsWith(body, "\xef\xbb\xbf")) i = 3;
    while (i < body.size() && isHtmlSpace(body[i])) ++i;

    const auto matchesAt = [&](std::string_view word) {
        // i never passes body.size(), so the subtraction cannot underflow, and the check keeps the
        // comparison inside the body.
        if (body.size() - i < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (lowerAscii(body[i + k]) != word[k]) return false;
        }
        return true;
    };
    if (matchesAt("<!--")) return true;
    static constexpr std::array kOpenings{
        "<!doctype html"sv, "<html"sv,   "<head"sv, "<body"sv,
        "<script"sv,        "<iframe"sv, "<h1"sv,   "<div"sv,
        "<font"sv,          "<table"sv,  "<a"sv,    "<style"sv,
        "<title"sv,         "<b"sv,      "<br"sv,   "<p"sv,
        "<meta"sv,          "<link"sv,
    };
    for (const std::string_view opening : kOpenings) {
        if (!matchesAt(opening)) continue;
        // The tag name must end here: "<p>" and "<p class" are HTML, "<pre" is not this entry.
        const std::size_t after = i + opening.size();
        // A tag name at the very end of the body is not accepted. When "<b" fails on "<br>", the
        // later "<br" entry still gets to match.
        if (after < body.size() && (body[after] == '>' || isHtmlSpace(body[after]))) return true;
    }
    return false;
}

// Matching is exact and case-sensitive, so "JS" or any unlisted extension falls to text/html.
std::string_view typeForExtension(std::string_view extension) {
    struct Mapping {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array kMappings{
        Mapping{"bin", "application/octet-stream"},
        Mapping{"css", "text/css"},
        Mapping{"less", "text/css"},
        Mapping{"sass", "text/css"},
        Mapping{"styl", "text/css"},
        Mapping{"csv", "text/csv"},
        Mapping{"html", "text/html"},
        Mapping{"ico", "image/vnd.microsoft.icon"},
        Mapping{"js", "text/javascript"},
        Mapping{"mjs", "text/javascript"},
        Mapping{"json", "application/json"},
        Mapping{"jsonld", "application/ld+json"},
        Mapping{"mp4", "video/mp4"},
        Mapping{"rtf", "application/rtf"},
        Mapping{"svg", "image/svg+xml"},
        Mapping{"txt", "text/plain"},
    };
    for (const Mapping& mapping : kMappings) {
        if (mapping.extension == extension) return mapping.type;
    }
    return "text/html";
}

}  // namespace

std::optional<std::string_view> detectContentType(Bytes body) {
    // Checks run from the most specific to the loosest, and HTML comes last because its openings
    // are ordinary text.
    for (const Signature& signature : kLeadingSignatures) {
        if (startsWith(body, signature.bytes)) return signature.type;
    }
    if (auto type = detectContainer(body)) return type;
    if (auto type = detectAudioFrame(body)) return type;
    if (auto type = detectVersionedSignature(body)) return type;
    if (auto type = detectBitmap(body)) return type;
    if (detectHtml(body)) return "text/html";
    return std::nullopt;
}

std::string chooseContentType(Bytes body, std::string_view path) {
    // SVG skips detection because it is text that could be mislabelled; one opening with "<!--"
    // would be called text/html.
    if (!path.ends_with(".svg")) {
        if (auto detected = detectContentType(body); detected && *detected != "text/plain") {
            return std::string(*detected);
        }
    }
    // Without a dot the whole path is treated as the extension: "app.js" gives "js" and
    // text/javascript, while "about" gives text/html.
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    return std::string(typeForExtension(extension));
}

}  // namespace parvola
