#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace parvola::gtk {

// The web view's persistent folder, <user data dir>/<identifier>: created with its parents and
// mode 0700 when missing, reused unchanged when present.
std::expected<std::string, Error> ensureProfileFolder(std::string_view identifier);

}  // namespace parvola::gtk
