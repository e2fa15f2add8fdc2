/*
 * Decides, for each navigation of the view, whether it loads, is refused, or is refused and handed
 * to the system's handler.
 */
#include "shell/rules/navigation_rule.hpp"

namespace parvola::shell {

// m_origin is declared before m_prefix, so it is set first and m_prefix can be built from it.
NavigationRule::NavigationRule(std::string origin, const OpenScope& openScope)
    : m_origin(std::move(origin)), m_prefix(m_origin + "/"), m_openScope(&openScope) {}

bool NavigationRule::isPageUri(std::string_view uri) const {
    return uri == m_origin || uri.starts_with(m_prefix);
}

NavigationAnswer NavigationRule::decide(const Navigation& navigation) const {
    const bool inside = isPageUri(navigation.uri) || navigation.uri == "about:blank" ||
                        navigation.uri == "about:srcdoc";
    if (inside) {
        // Even a page URI is refused when the page asks for a window of its own.
        return navigation.kind == Navigation::Kind::InView ? NavigationAnswer::Stay
                                                           : NavigationAnswer::Cancel;
    }
    if (navigation.initiator == Navigation::Initiator::User &&
        m_openScope->allows(navigation.uri)) {
        return NavigationAnswer::CancelAndOpenExternally;
    }
    return NavigationAnswer::Cancel;
}

}  // namespace parvola::shell
