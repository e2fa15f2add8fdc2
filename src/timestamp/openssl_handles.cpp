/*
 * Turns OpenSSL's thread-local error queue into a single message.
 */
#include "timestamp/openssl_handles.hpp"

#include <openssl/err.h>

namespace parvola::timestamp::detail {

std::string takeOpensslError() {
    const unsigned long code = ERR_get_error();
    // Later entries are dropped, so they cannot attach to the next failure.
    ERR_clear_error();
    if (code == 0) return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace parvola::timestamp::detail
