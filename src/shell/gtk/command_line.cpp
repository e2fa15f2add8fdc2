#include <algorithm>
#include <string>
#include <vector>

#include "shell/gtk/drops.hpp"
#include "shell/rules/command_line_rule.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {

// The argument is taken as a shell hands it over: a file: URI of this machine, judged as a
// dropped one is, or a path. A relative path is joined to the working folder and left as it is,
// so that the system resolves "sym/../a.pdf" through the link as the shell's own tools do.
StartRequest readCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    CommandLine line = readArguments(arguments);
    StartRequest request{line.action, std::nullopt, std::move(line.message)};
    if (line.action != CommandLine::Action::Run || !line.file) return request;
    const std::string& argument = arguments[*line.file];
    if (isUriArgument(argument)) {
        const DroppedItem item = gtk::droppedItem(argument);
        if (item.kind == DroppedItem::Kind::LocalFile) {
            request.file = std::filesystem::path(item.text);
        } else {
            request.message = notLocalNote(argument) + request.message;
        }
        return request;
    }
    const std::filesystem::path path(argument);
    if (path.is_absolute()) {
        request.file = path;
    } else {
        std::error_code error;
        const auto folder = std::filesystem::current_path(error);
        if (!error) request.file = folder / path;
    }
    return request;
}

}  // namespace parvola::shell
