// Writes the page's module of protocol names (page/src/protocol.js) from
// src/shell/session/page_protocol.hpp.
//   protocolgen FILE          writes FILE when its bytes differ
//   protocolgen --check FILE  exits 1, saying how to mend it, when FILE is not what it would write
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "shell/session/page_protocol.hpp"

namespace {

using namespace parvola::shell::protocol;

std::string fieldList(std::span<const Field> fields) {
    std::string text = "{";
    for (const auto& field : fields) {
        if (text.size() > 1) text += ", ";
        text += field.name;
    }
    return text + "}";
}

std::string shapeText(const Event& event) {
    switch (event.shape) {
        case Shape::PathList:
            return "paths";
        case Shape::Null:
            return "null";
        case Shape::Object:
            break;
    }
    return fieldList(event.payload);
}

std::string moduleText() {
    std::ostringstream out;
    out << "// The page's names for what it and the host say to each other, written by "
           "tools/protocolgen\n"
           "// from src/shell/session/page_protocol.hpp (`cmake --build build --target "
           "page_protocol`).\n"
           "// A test fails when the two differ: change the header, then write this file anew.\n"
           "\n"
           "/** Commands, page to host: `window.__PARVOLA__.invoke(name, arguments)`. */\n"
           "export const commands = Object.freeze({\n";
    for (const Command* command : kCommands) {
        out << "  // " << fieldList(command->arguments) << " → " << command->answer << "\n"
            << "  " << command->key << ": '" << command->name << "',\n";
    }
    out << "})\n"
           "\n"
           "/** Events, host to page: `window.__PARVOLA__.listen(name, handler)`. */\n"
           "export const events = Object.freeze({\n";
    for (const Event* event : kEvents) {
        out << "  // " << shapeText(*event) << ": " << event->when << "\n"
            << "  " << event->key << ": '" << event->name << "',\n";
    }
    out << "})\n";
    return out.str();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: protocolgen [--check] FILE\n";
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string text = moduleText();
    if (readFile(path) == text) return 0;
    if (check) {
        std::cerr << path
                  << " differs from src/shell/session/page_protocol.hpp; write it anew with\n"
                  << "  cmake --build build --target page_protocol\n"
                  << "It should read:\n"
                  << text;
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        std::cerr << "protocolgen: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
