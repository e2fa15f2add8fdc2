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

// What the start scripts post the page's messages through: chrome.webview's postMessage, and,
// where the page takes drops, postMessageWithAdditionalObjects for the dropped Files (null on a
// runtime that lacks it).
inline constexpr std::string_view kPagePost =
    "((w) => (text) => w.postMessage(text))(window.chrome.webview)";
inline constexpr std::string_view kPagePostFiles =
    "((w) => typeof w.postMessageWithAdditionalObjects === 'function' ? (text, files) => "
    "w.postMessageWithAdditionalObjects(text, files) : null)(window.chrome.webview)";

// Whether the page of a runtime of this version takes drops itself: from runtime 113 the page can
// send a dropped File to the host (postMessageWithAdditionalObjects), which reads its path, and the
// host no longer needs to take the runtime's drop target over. browserVersion is the runtime's
// version string ("120.0.2210.91", with a channel's name after it for a preview channel); one that
// does not read as a version counts as an older runtime.
bool pageTakesDrops(std::wstring_view browserVersion);

}  // namespace parvola::win
