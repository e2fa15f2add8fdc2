#pragma once

#include <expected>
#include <string>

#include "core/error.hpp"

namespace parvola::gtk {

// Checks that a path the user chose names a plain file that can be opened for reading now, and
// that WebKit can carry its name (WebKit takes paths as UTF-8). Anything else (gone, unreadable, a
// folder, a device or pipe whose reads never end or block) must not reach the page as a file.
std::expected<void, Error> checkChosenFile(const std::string& path);

// The form of a path to hand to webkit_file_chooser_request_select_files. WebKit percent-decodes
// each path it is given there (so "a%20b.pdf" would become "a b.pdf", a file that may not exist or
// may be another one); escaping every "%" as "%25" makes that decoding give the path back.
std::string fileChooserPath(const std::string& path);

}  // namespace parvola::gtk
