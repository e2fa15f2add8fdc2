#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/asset_table.hpp"
#include "core/error.hpp"
#include "core/open_scope.hpp"
#include "core/semver.hpp"

namespace parvola {

// Pixels as width × height × 4 bytes of red, green, blue, alpha, rows from the top.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class Theme { Light, Dark };

// Everything the shell needs to create one window; sizes are logical pixels.
struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> x, y;
    std::optional<double> minWidth, minHeight;
    std::optional<double> maxWidth, maxHeight;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnTop = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    bool fileDropEnabled = true;
    std::optional<Theme> theme;
    std::optional<std::string> userAgent;
    std::optional<std::string> additionalBrowserArgs;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
};

struct BuildSettings {
    std::string distDir;
    bool globalPageApi = false;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    bool freezePrototype = false;
    bool cspModificationDisabled = false;
    std::vector<std::string> remoteIpcDomains;
    bool useHttpScheme = false;
};

// The start-up record: built once from constants, then owned unchanged by the shell.
struct AppSettings {
    std::string productName;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    std::vector<std::string> icons;
    BuildSettings build;
    SecuritySettings security;
    OpenScope openScope;
    RgbaImage defaultWindowIcon;
    PackageInfo package;
    AssetTable assets;
};

// Builds the record from the program's constants, parsing the version and compiling openScope.
// The embedded table and the window icon come from generated code, so tests can pass their own.
std::expected<AppSettings, Error> buildAppSettings(AssetTable assets, RgbaImage windowIcon);

}  // namespace parvola
