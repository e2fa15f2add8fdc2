#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/asset_table.hpp"

namespace parvola {

struct SecuritySettings;

// A complete answer to one request of the application scheme.
struct AssetResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Why a request got no response: the requested path whose whole fallback chain missed.
struct ServeFailure {
    std::string requestedPath;
};

inline constexpr std::string_view kSchemeName = "app";
inline constexpr std::string_view kLocalHostName = "localhost";

// "/" + the non-empty, non-"." segments joined with "/" ("\" also separates; ".." stays).
std::string canonicalAssetPath(std::string_view path);

// The content type for a body requested under path: signature detection first (not for .svg),
// then the extension table.
std::string chooseContentType(std::span<const std::uint8_t> body, std::string_view path);

// Maps a URL of the form "app://localhost/path?query#fragment" onto the table. appBaseUrl is
// "app://localhost"; pageOrigin becomes the Access-Control-Allow-Origin value.
std::expected<AssetResponse, ServeFailure> serveAppRequest(const AssetTable& table,
                                                           const SecuritySettings& security,
                                                           std::string_view url,
                                                           std::string_view appBaseUrl,
                                                           std::string_view pageOrigin);

}  // namespace parvola
