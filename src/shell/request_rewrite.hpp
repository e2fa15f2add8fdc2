#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_settings.hpp"

namespace parvola::shell {

// Where the page runs when the web view cannot serve a custom scheme as a secure origin: the
// scheme's name becomes the first label of an https (or http) host, e.g. "https://app.localhost".
// These helpers translate between that origin and the application base URL; serving is core's.

// "https://" (or "http://" under useHttpScheme), the scheme's name and ".".
std::string pageUriPrefix(std::string_view schemeName, const SecuritySettings& security);

// The page origin: the prefix above followed by the local host name, no port, no trailing "/".
std::string pageOrigin(std::string_view schemeName, std::string_view localHostName,
                       const SecuritySettings& security);

// Replaces every occurrence of the page URI prefix by the scheme's name and "://", so
// "https://app.localhost/a?b#c" becomes "app://localhost/a?b#c".
std::string rewritePageUri(std::string_view uri, std::string_view schemeName,
                           const SecuritySettings& security);

// The standard reason phrase of an HTTP status code; "OK" for a code that has none.
std::string_view reasonPhrase(std::uint16_t status);

// One text with "name: value\n" per header, names in lower case, in the given order. A header
// whose value holds anything but printable ASCII and tabs, or whose name is not a plain token,
// is left out, so no header can break the text into extra lines.
std::string responseHeaderText(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace parvola::shell
