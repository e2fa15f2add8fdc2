#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "core/app_settings.hpp"

namespace parvola::gtk {

// What the scheme handler needs; it must outlive the web context it is registered with.
struct AppSchemeContext {
    const AssetTable* assets = nullptr;
    const SecuritySettings* security = nullptr;
    std::string appBaseUrl;
    std::string pageOrigin;
};

// Answers every request of the application scheme from the embedded assets.
void registerAppScheme(WebKitWebContext* context, AppSchemeContext* scheme);

}  // namespace parvola::gtk
