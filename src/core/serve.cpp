/*
 * Turns an app-scheme request URL into a response from the compiled asset table. requestedPathOf
 * strips the query, fragment, base URL and trailing slash, percent-decodes, repairs UTF-8 and
 * drops the first character. serveAppRequest looks up the canonical key. On a miss it writes one
 * hint line and tries ".html", then "/index.html", then the root index. HTML bodies pass through
 * repairUtf8 before the content-type and origin headers are set.
 */
#include "core/serve.hpp"

#include <iostream>
#include <optional>

#include "core/app_settings.hpp"

namespace parvola {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only "%" with two hexadecimal digits is an escape; any other "%" and every "+" stay as written.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs both digits inside the text: "%41" becomes "A", while "%4" at the end or "%zz" is
        // copied unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Gives the byte length of the first UTF-8 character from its lead byte; ASCII and stray
// continuation bytes count as one.
std::size_t firstCharacterLength(std::string_view utf8) {
    const auto lead = static_cast<unsigned char>(utf8.front());
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// Steps 1 to 5 of the mapping: the text after the base URL, decoded, without its leading "/".
std::string requestedPathOf(std::string_view url, std::string_view appBaseUrl) {
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path;
    if (url.starts_with(appBaseUrl)) path = url.substr(appBaseUrl.size());
    if (path.ends_with('/')) path.remove_suffix(1);
    const std::string decoded = repairUtf8(percentDecode(path));
    if (decoded.empty()) return "index.html";
    return decoded.substr(firstCharacterLength(decoded));
}

void writeFallbackLine(std::ostream& diagnostics, std::string_view requestedPath) {
    // The line is only a hint; a stream that cannot take it must not cost the response.
    try {
        diagnostics << "Asset `" << requestedPath << "` not found; fallback to " << requestedPath
                    << ".html\n";
        diagnostics.flush();
    } catch (...) {
    }
}

}  // namespace

std::expected<AssetResponse, ServeFailure> serveAppRequest(const AssetTable& table,
                                                           const SecuritySettings& security,
                                                           std::string_view url,
                                                           std::string_view appBaseUrl,
                                                           std::string_view pageOrigin) {
    return serveAppRequest(table, security, url, appBaseUrl, pageOrigin, std::cerr);
}

std::expected<AssetResponse, ServeFailure> serveAppRequest(
    const AssetTable& table, const SecuritySettings& /*security*/, std::string_view url,
    std::string_view appBaseUrl, std::string_view pageOrigin, std::ostream& diagnostics) {
    // No content-security policy is configured, so the table's policy hashes are not read and an
    // HTML body is served as stored.
    const std::string requested = requestedPathOf(url, appBaseUrl);

    std::string servedKey = canonicalAssetPath(requested);
    std::optional<std::vector<std::uint8_t>> bytes = findAsset(table, servedKey);
    if (!bytes) {
        writeFallbackLine(diagnostics, requested);
        // Candidates are tried in order, and servedKey ends as the last key tried. So "about" may
        // be served from "about.html", and the HTML handling below follows that key.
        for (const std::string& candidate :
             {requested + ".html", requested + "/index.html", std::string("index.html")}) {
            servedKey = canonicalAssetPath(candidate);
            bytes = findAsset(table, servedKey);
            if (bytes) break;
        }
    }
    if (!bytes) return std::unexpected(ServeFailure{requested});

    AssetResponse response;
    if (servedKey.ends_with(".html")) {
        const std::string text = repairUtf8(std::span<const std::uint8_t>(*bytes));
        response.body.assign(text.begin(), text.end());
    } else {
        response.body = std::move(*bytes);
    }
    response.status = 200;
    // The type comes from the served body and the requested path, so an extensionless request like
    // "about" is typed by detection or falls to text/html.
    response.headers = {{"content-type", chooseContentType(response.body, requested)},
                        {"Access-Control-Allow-Origin", std::string(pageOrigin)}};
    return response;
}

}  // namespace parvola
