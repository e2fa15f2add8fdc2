#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_settings.hpp"
#include "core/serve.hpp"

namespace parvola::win {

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

// The raw header text WebView2 takes: "name: value" lines delimited by CRLF, none after the last,
// names in lower case, in the given order. A header whose value holds anything but printable
// ASCII and tabs, or whose name is not a plain token, is left out, so no header can break the
// text into extra lines.
std::string responseHeaderText(const std::vector<std::pair<std::string, std::string>>& headers);

// The parts of the web view's response to one request: status, reason phrase, the header text
// above and the body (empty means the response carries none).
struct WebResponse {
    std::uint16_t status = 200;
    std::string reasonPhrase;
    std::string headerText;
    std::vector<std::uint8_t> body;
};

// Serves one request the page made under its origin: a URI that does not start with the page URI
// prefix is not the application's and fails; every other is rewritten onto the application base
// URL and answered from the table. A failure means the web view gets no response for it.
std::expected<WebResponse, ServeFailure> servePageRequest(const AssetTable& table,
                                                          const SecuritySettings& security,
                                                          std::string_view uri);

}  // namespace parvola::win
