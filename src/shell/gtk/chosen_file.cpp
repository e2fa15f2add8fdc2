/*
 * Screens a path the user chose before WebKit sees it, turns a file input's accept attribute into
 * filter patterns and MIME types, and escapes a path for WebKit's chooser request. The check opens
 * the path itself and inspects the open descriptor; the other two are pure string work with no
 * file system access.
 */
#include "shell/gtk/chosen_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace parvola::gtk {

std::expected<ChosenFile, Error> checkChosenFile(const std::string& path) {
    // A NUL inside the string would cut the path that open() receives, so such a path is refused
    // along with the empty one.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::unexpected(Error{"the chosen path is empty"});
    }
    if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
        return std::unexpected(Error{"the chosen path is not UTF-8"});
    }
    // Non-blocking, so that opening a pipe with no writer does not hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) {
        return std::unexpected(
            Error{std::string("cannot open the chosen file: ") + std::strerror(errno)});
    }
    // fstat works on the descriptor just opened, so the type checked is that of the file actually
    // opened, not of whatever the path leads to later.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    // errno is taken before close, which may overwrite it.
    const int statError = errno;
    ::close(fd);
    if (!known) {
        return std::unexpected(
            Error{std::string("cannot inspect the chosen file: ") + std::strerror(statError)});
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(Error{"the chosen path is not a plain file"});
    }
    // Only tv_sec is kept, so a change within the same second leaves modifiedSeconds equal.
    return ChosenFile{.size = static_cast<std::uint64_t>(info.st_size),
                      .modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

// Tokens are split on commas and trimmed of white space; empty ones are skipped. For " .PDF ,
// image/PNG,x" the result is patterns {"*.PDF"} and mimeTypes {"image/png"}: extensions keep their
// case, MIME types are lowered, and "x" (or a lone ".") matches neither branch.
AcceptFilter parseAccept(std::string_view accept) {
    AcceptFilter filter;
    constexpr std::string_view kSpace = " \t\n\r\f";
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view token = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
        const auto first = token.find_first_not_of(kSpace);
        if (first == std::string_view::npos) continue;
        token = token.substr(first, token.find_last_not_of(kSpace) - first + 1);
        if (token.size() > 1 && token.front() == '.') {
            filter.patterns.push_back("*" + std::string(token));
        } else if (token.find('/') != std::string_view::npos) {
            std::string type(token);
            for (auto& c : type) c = static_cast<char>(g_ascii_tolower(c));
            filter.mimeTypes.push_back(std::move(type));
        }
    }
    return filter;
}

std::string fileChooserPath(const std::string& path) {
    std::string escaped;
    escaped.reserve(path.size());
    // For "100%.pdf" the result is "100%25.pdf"; every other byte is copied unchanged.
    for (const char c : path) {
        if (c == '%') {
            escaped += "%25";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace parvola::gtk
