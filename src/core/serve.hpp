#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/asset_path.hpp"
#include "core/asset_table.hpp"
#include "core/content_type.hpp"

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

// Maps a URL of the form "app://localhost/path?query#fragment" onto the table. appBaseUrl is
// "app://localhost"; pageOrigin becomes the Access-Control-Allow-Origin value.
std::expected<AssetResponse, ServeFailure> serveAppRequest(const AssetTable& table,
                                                           const SecuritySettings& security,
                                                           std::string_view url,
                                                           std::string_view appBaseUrl,
                                                           std::string_view pageOrigin);

// The same, writing the fallback diagnostic line to diagnostics instead of the standard error.
std::expected<AssetResponse, ServeFailure> serveAppRequest(
    const AssetTable& table, const SecuritySettings& security, std::string_view url,
    std::string_view appBaseUrl, std::string_view pageOrigin, std::ostream& diagnostics);

}  // namespace parvola
