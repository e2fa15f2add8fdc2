#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace parvola::gtk {

// What the check saw of a chosen file.
struct ChosenFile {
    std::uint64_t size = 0;
    // Whole seconds of its modification time: the precision at which WebKit notices a change.
    std::int64_t modifiedSeconds = 0;
};

// Checks that a path the user chose names a plain file that can be opened for reading now, and
// that WebKit can carry its name (WebKit takes paths as UTF-8). Anything else (gone, unreadable, a
// folder, a device or pipe whose reads never end or block) must not reach the page as a file.
std::expected<ChosenFile, Error> checkChosenFile(const std::string& path);

// What a file input's accept attribute lets the dialog list: name patterns for its extensions
// (".pdf" gives "*.pdf") and its MIME types, in the attribute's order. Other tokens are ignored.
struct AcceptFilter {
    std::vector<std::string> patterns;
    std::vector<std::string> mimeTypes;
};
AcceptFilter parseAccept(std::string_view accept);

// The form of a path to hand to webkit_file_chooser_request_select_files. WebKit percent-decodes
// each path it is given there (so "a%20b.pdf" would become "a b.pdf", a file that may not exist or
// may be another one); escaping every "%" as "%25" makes that decoding give the path back.
std::string fileChooserPath(const std::string& path);

}  // namespace parvola::gtk
