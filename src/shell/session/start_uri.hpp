#pragma once

#include <string>
#include <string_view>

namespace parvola::shell {

// The document a window's view starts on: the window's url under the page origin (given without a
// trailing "/"), and for "index.html" the origin's root, which the page's requests answer with it.
std::string startUri(std::string_view origin, std::string_view url);

}  // namespace parvola::shell
