#pragma once

#include <string>
#include <string_view>

#include "core/open_scope.hpp"

namespace parvola::shell {

// What a navigation is, in the terms both web views give it.
struct Navigation {
    std::string_view uri;
    // InView: the view (or one of its frames) would load uri. NewWindow: the page asks for a
    // window of its own, which it never gets.
    enum class Kind { InView, NewWindow } kind = Kind::InView;
    // User: a link the user followed. Script: anything the page's script started.
    enum class Initiator { User, Script } initiator = Initiator::Script;
};

// What the backend does with a navigation.
enum class NavigationAnswer {
    Stay,                     // let it load
    Cancel,                   // refuse it
    CancelAndOpenExternally,  // refuse it and hand uri to the system's default handler
};

// Keeps the view on the page origin: its own pages, about:blank and about:srcdoc load in the view;
// everything else is refused, and a link the user followed to a target openScope allows goes to
// the system's handler instead. It only decides: the backend cancels and opens.
class NavigationRule {
public:
    // origin: the page origin without a trailing "/" ("app://localhost", "https://app.localhost").
    // openScope must outlive the rule.
    NavigationRule(std::string origin, const OpenScope& openScope);

    NavigationAnswer decide(const Navigation& navigation) const;
    // True for the origin itself and every URI under it.
    bool isPageUri(std::string_view uri) const;

private:
    std::string m_origin;
    std::string m_prefix;
    const OpenScope* m_openScope;
};

}  // namespace parvola::shell
