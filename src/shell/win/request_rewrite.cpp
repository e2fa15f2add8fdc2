/*
 * Translates between the page's https (or http) origin and the application base URL, and turns
 * core's served result into the parts WebView2 takes for a response. servePageRequest is the path
 * a request takes: it checks the URI against pageUriPrefix, rewrites it with rewritePageUri, hands
 * it to serveAppRequest together with pageOrigin, and then fills in the reason phrase and builds
 * the header text with responseHeaderText. The functions share no state; each result depends only
 * on its arguments and the security settings.
 */
#include "shell/win/request_rewrite.hpp"

#include <algorithm>

namespace parvola::win {

std::string pageUriPrefix(std::string_view schemeName, const SecuritySettings& security) {
    std::string prefix = security.useHttpScheme ? "http://" : "https://";
    prefix += schemeName;
    prefix += '.';
    return prefix;
}

std::string pageOrigin(std::string_view schemeName, std::string_view localHostName,
                       const SecuritySettings& security) {
    return pageUriPrefix(schemeName, security) + std::string(localHostName);
}

std::string rewritePageUri(std::string_view uri, std::string_view schemeName,
                           const SecuritySettings& security) {
    const std::string from = pageUriPrefix(schemeName, security);
    const std::string to = std::string(schemeName) + "://";
    std::string out;
    out.reserve(uri.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = uri.find(from, at)) != std::string_view::npos;) {
        out.append(uri.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    // Whatever follows the last match, or the whole URI when nothing matched, is appended here.
    out.append(uri.substr(at));
    return out;
}

std::string_view reasonPhrase(std::uint16_t status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        // A code missing from this table still gets a phrase, so the response is never left with
        // an empty one.
        default:
            return "OK";
    }
}

namespace {

// An empty value passes, since all_of holds on an empty range. Bytes 0x7F and above fail, so UTF-8
// text, CR and LF all keep a header out.
bool isHeaderValue(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// An HTTP token: visible ASCII without separators, so a name can neither hold ": " nor a line end.
bool isHeaderName(std::string_view name) {
    constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](unsigned char c) {
        return c > 0x20 && c < 0x7F &&
               kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

}  // namespace

std::string responseHeaderText(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string text;
    for (const auto& [name, value] : headers) {
        if (!isHeaderName(name) || !isHeaderValue(value)) continue;
        // The separator goes only between kept headers, so a skipped first header leaves no
        // leading CRLF. A kept name is never empty, so text is non-empty after the first one.
        if (!text.empty()) text += "\r\n";
        // Only A-Z are lowered, by adding 32. Every other byte is already a token character,
        // because isHeaderName has accepted it.
        for (unsigned char c : name) text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        text += ": ";
        text += value;
    }
    return text;
}

std::expected<WebResponse, ServeFailure> servePageRequest(const AssetTable& table,
                                                          const SecuritySettings& security,
                                                          std::string_view uri) {
    // A URI under any other origin is returned whole as the failure.
    if (!uri.starts_with(pageUriPrefix(kSchemeName, security))) {
        return std::unexpected(ServeFailure{std::string(uri)});
    }
    const std::string appBaseUrl = std::string(kSchemeName) + "://" + std::string(kLocalHostName);
    // Core sees the application's own scheme URI, with the page origin passed as its origin; a
    // serve failure is passed on as it is.
    auto served = serveAppRequest(table, security, rewritePageUri(uri, kSchemeName, security),
                                  appBaseUrl, pageOrigin(kSchemeName, kLocalHostName, security));
    if (!served) return std::unexpected(served.error());
    WebResponse response;
    response.status = served->status;
    response.reasonPhrase = reasonPhrase(served->status);
    response.headerText = responseHeaderText(served->headers);
    response.body = std::move(served->body);
    return response;
}

}  // namespace parvola::win
