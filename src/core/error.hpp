#pragma once

#include <string>

namespace parvola {

// A failure with a human-readable description; start-up prints it after a fixed prefix.
struct Error {
    std::string message;
};

}  // namespace parvola
