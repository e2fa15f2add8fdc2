#pragma once

#include <string>
#include <string_view>

#include "core/app_settings.hpp"

namespace parvola::win {

// The web view's own command-line switches when the window asks for none.
inline constexpr std::string_view kDefaultBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// additionalBrowserArgs of the window if set, else the default above.
std::string browserArguments(const WindowSettings& window);

// The profile folder: identifier joined to the local application-data folder with one separator.
std::wstring profileFolderPath(std::wstring_view localAppData, std::wstring_view identifier);

}  // namespace parvola::win
