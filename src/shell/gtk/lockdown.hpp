#pragma once

#include <expected>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "core/error.hpp"
#include "shell/rules/navigation_rule.hpp"

namespace parvola::gtk {

// Keeps the view on the page origin: every navigation and new window goes through the shared
// navigation rule (a link it hands out goes to openLink), and a response the view cannot show (a
// download) is refused. What may load is the rule's to say; how a link is opened is openLink's.
// Permission requests are not answered here: each kind gets WebKit's own default.
class Lockdown {
public:
    Lockdown(WebKitWebView* view, shell::NavigationRule rule,
             std::function<void(const std::string&)> openLink);
    ~Lockdown();
    Lockdown(const Lockdown&) = delete;
    Lockdown& operator=(const Lockdown&) = delete;

private:
    static gboolean decidePolicyCb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer) noexcept;

    WebKitWebView* m_view;
    shell::NavigationRule m_rule;
    std::function<void(const std::string&)> m_openLink;
};

// Cancels every download the context starts: it would write files the user did not ask for.
void refuseDownloads(WebKitWebContext* context);

// The request filter: requests of every scheme that leaves the machine are refused before they are
// made. Compiled into storeFolder and added to manager; start-up waits for it, so that it is in
// place before the first request.
std::expected<void, Error> installRequestFilter(WebKitUserContentManager* manager,
                                                const std::string& storeFolder);

}  // namespace parvola::gtk
