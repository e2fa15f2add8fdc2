/*
 * Assembles the program's fixed start-up record from constants. buildAppSettings parses the
 * version, compiles the open-scope pattern and checks the window icon, stopping at the first
 * failure and returning that error. Only when all three pass does it fill AppSettings with the
 * window from mainWindow, the fixed icon list and the build, security and package values. The
 * asset table and icon are passed in by value, so callers such as tests choose what goes into the
 * record.
 */
#include "core/app_settings.hpp"

#include <string_view>
#include <utility>

namespace parvola {
namespace {

constexpr std::string_view kProductName = "Parvola";
// The build passes the project version, so the program and its packages cannot disagree.
constexpr std::string_view kVersion = PARVOLA_VERSION;
constexpr std::string_view kIdentifier = "com.orvelin.prod";
constexpr std::string_view kAuthors = "Orvelin";
// The icon must match this size exactly; the error text below spells out 32 and 4096 itself.
constexpr std::uint32_t kWindowIconSize = 32;

// Every value set here equals the WindowSettings default, and position, size limits, theme, user
// agent and browser arguments stay unset.
WindowSettings mainWindow() {
    WindowSettings window;
    window.label = "main";
    window.url = "index.html";
    window.title = kProductName;
    window.width = 800.0;
    window.height = 600.0;
    window.center = false;
    window.resizable = true;
    window.maximizable = true;
    window.minimizable = true;
    window.closable = true;
    window.fullscreen = false;
    window.focus = true;
    window.transparent = false;
    window.maximized = false;
    window.visible = true;
    window.decorations = true;
    window.alwaysOnTop = false;
    window.contentProtected = false;
    window.skipTaskbar = false;
    window.fileDropEnabled = true;
    return window;
}

std::expected<void, Error> checkWindowIcon(const RgbaImage& icon) {
    // 32 × 32 × 4 = 4096 bytes, computed in std::size_t from the start.
    constexpr std::size_t kBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;
    // All three must agree, e.g. 32 × 32 with 4095 bytes fails, and the message reports the actual
    // width, height and byte count.
    if (icon.width != kWindowIconSize || icon.height != kWindowIconSize ||
        icon.rgba.size() != kBytes) {
        return std::unexpected(
            Error{"window icon must be 32 x 32 pixels in 4096 bytes of RGBA, got " +
                  std::to_string(icon.width) + " x " + std::to_string(icon.height) + " in " +
                  std::to_string(icon.rgba.size()) + " bytes"});
    }
    return {};
}

}  // namespace

std::expected<AppSettings, Error> buildAppSettings(AssetTable assets, RgbaImage windowIcon) {
    // Checks run in order (version, open scope, icon); the first failure returns its error and
    // later checks do not run.
    auto version = parseSemVer(kVersion);
    if (!version) {
        return std::unexpected(version.error());
    }
    auto openScope = OpenScope::compile(kOpenScopePattern);
    if (!openScope) {
        return std::unexpected(openScope.error());
    }
    if (auto ok = checkWindowIcon(windowIcon); !ok) {
        return std::unexpected(ok.error());
    }

    // No CSP is set and no remote domains may use IPC; the rest of the record comes from the
    // constants above.
    return AppSettings{
        .productName = std::string(kProductName),
        .version = std::string(kVersion),
        .identifier = std::string(kIdentifier),
        .windows = {mainWindow()},
        .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"},
        .build = BuildSettings{.distDir = "../dist", .globalPageApi = false},
        .security = SecuritySettings{.csp = std::nullopt,
                                     .freezePrototype = false,
                                     .cspModificationDisabled = false,
                                     .remoteIpcDomains = {},
                                     .useHttpScheme = false},
        .openScope = std::move(*openScope),
        .defaultWindowIcon = std::move(windowIcon),
        .package = PackageInfo{.name = std::string(kProductName),
                               .version = std::move(*version),
                               .authors = std::string(kAuthors),
                               .description = std::string(kProductName)},
        .assets = assets,
    };
}

}  // namespace parvola
