#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace parvola {

// Which way a command call is answered.
enum class ReplyKind { Resolve, Reject };

// One command call from the page: its name, its JSON arguments and the channel that answers it.
struct CommandRequest {
    std::string command;
    nlohmann::json arguments;
    std::function<void(ReplyKind, nlohmann::json)> reply;
};

// Answers every request exactly once; never fails and keeps no state.
void handleCommand(CommandRequest request);

}  // namespace parvola
