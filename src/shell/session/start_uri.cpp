/*
 * Joins origin and url with "/", except "index.html", which gives the bare root.
 */
#include "shell/session/start_uri.hpp"

namespace parvola::shell {

std::string startUri(std::string_view origin, std::string_view url) {
    std::string uri = std::string(origin) + "/";
    if (url != "index.html") uri += url;
    return uri;
}

}  // namespace parvola::shell
