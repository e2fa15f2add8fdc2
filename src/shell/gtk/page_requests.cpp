/*
 * Serves the application scheme. appSchemeRequestCb passes each request URI and the PageRequests
 * data to serveAppRequest, and finish turns the resulting AssetResponse into a WebKit response
 * with its body, status and filtered headers. A missing asset, or an exception, ends the request
 * with a GIO error instead. PageRequests is passed as user data without a destroy notify, so its
 * lifetime is the caller's concern.
 */
#include "shell/gtk/page_requests.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <libsoup/soup.h>

#include "core/serve.hpp"

namespace parvola::gtk {
namespace {

// Only tab and printable ASCII from 0x20 to 0x7e pass, so a value such as "a\r\nb" or one holding
// non-ASCII bytes is dropped.
bool isPrintableHeaderValue(const std::string& value) {
    return std::ranges::all_of(
        value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::string lowerCase(std::string text) {
    // Casting to unsigned char keeps std::tolower from getting a negative value for bytes above
    // 0x7f.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void finish(WebKitURISchemeRequest* request, AssetResponse response) {
    // The body is moved to the heap and freed by the GBytes free function when the last reference
    // goes, so the stream can outlive this call without copying.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));

    // A status with no known phrase gives null or an empty string, and the response then falls
    // back to "OK".
    const char* phrase = soup_status_get_phrase(response.status);
    webkit_uri_scheme_response_set_status(answer, response.status,
                                          phrase != nullptr && *phrase != '\0' ? phrase : "OK");
    // WebKit drops the content type unless it is part of this map.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (!isPrintableHeaderValue(value)) continue;
        const std::string lowerName = lowerCase(name);
        soup_message_headers_append(headers, lowerName.c_str(), value.c_str());
        // Names are compared after lowering, so "Content-Type" also sets the content type.
        if (lowerName == "content-type") {
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);

    // The references taken in this function are dropped once the request has been finished.
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void appSchemeRequestCb(WebKitURISchemeRequest* request, gpointer data) noexcept {
    const auto* scheme = static_cast<const PageRequests*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    try {
        // A null URI is passed on as an empty string.
        auto response = serveAppRequest(*scheme->assets, *scheme->security, uri ? uri : "",
                                        scheme->appBaseUrl, scheme->pageOrigin);
        if (response) {
            finish(request, std::move(*response));
            return;
        }
        // NOT_FOUND carries the path that serving could not match.
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset for %s",
                                    response.error().requestedPath.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } catch (const std::exception& exception) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", exception.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

}  // namespace

void servePageRequests(WebKitWebContext* context, PageRequests* requests) {
    // Registered as an ordinary scheme: marking it local would stop module Workers from loading.
    webkit_web_context_register_uri_scheme(context, std::string(kSchemeName).c_str(),
                                           appSchemeRequestCb, requests, nullptr);
}

}  // namespace parvola::gtk
