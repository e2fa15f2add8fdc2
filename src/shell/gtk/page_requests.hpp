#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "core/app_settings.hpp"

namespace parvola::gtk {

// What serving the page origin's requests needs; it must outlive the web context it is
// registered with.
struct PageRequests {
    const AssetTable* assets = nullptr;
    const SecuritySettings* security = nullptr;
    std::string appBaseUrl;
    std::string pageOrigin;
};

// Answers every request of the application scheme from the embedded assets, through the shared
// serving; what other schemes may do is the lockdown's business.
void servePageRequests(WebKitWebContext* context, PageRequests* requests);

}  // namespace parvola::gtk
