/*
 * Holds what the shell's Builder collects before run; each setter moves its argument in and
 * returns the builder so that calls chain.
 */
#include <cstdio>
#include <utility>

#include "shell/shell.hpp"

namespace parvola::shell {

// Until invokeHandler replaces it, every command is rejected with a reply naming it as not found.
Builder::Builder()
    : m_handler([](CommandRequest request) {
          request.reply(ReplyKind::Reject, "command " + request.command + " not found");
      }) {}

Builder& Builder::invokeHandler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

int reportStartUpFailure(const Error& error) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kStartUpFailurePrefix.size()),
                 kStartUpFailurePrefix.data(), error.message.c_str());
    return kStartUpFailureStatus;
}

Builder& Builder::automation(Automation hooks) {
    m_automation = std::move(hooks);
    return *this;
}

Builder& Builder::startupFile(std::optional<std::filesystem::path> path) {
    m_startupFile = std::move(path);
    return *this;
}

}  // namespace parvola::shell
