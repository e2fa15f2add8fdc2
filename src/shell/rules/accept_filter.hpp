#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace parvola::shell {

// What a file input's accept attribute lets the host's file dialog list: name patterns for its
// extensions (".pdf" gives "*.pdf") and its MIME types in lower case, in the attribute's order.
// Other tokens are ignored.
struct AcceptFilter {
    std::vector<std::string> patterns;
    std::vector<std::string> mimeTypes;

    // The patterns joined by ", ", as the dialog names the filter.
    std::string label() const;
};

AcceptFilter parseAccept(std::string_view accept);

}  // namespace parvola::shell
