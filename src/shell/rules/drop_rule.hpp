#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/session/protocol_messages.hpp"

namespace parvola::shell {

// One thing a drag carries, as the backend read it.
struct DroppedItem {
    // LocalFile: a name on this machine (a file, a folder, anything the system can name). Other:
    // a link, a remote file, text.
    enum class Kind { LocalFile, Other } kind = Kind::Other;
    std::string text;  // a local file's path in UTF-8; anything else as the drag gave it
};

// What a drag over the window amounts to: the list the page's drag events carry (every item, a
// local file as its path) and the local files alone, the only items that can become a choice.
struct Drop {
    std::vector<std::string> shown;
    std::vector<std::string> files;

    bool operator==(const Drop&) const = default;
};
Drop readDrop(const std::vector<DroppedItem>& items);

// The phases of a drag that the page hears of, and the event each one becomes: hover and drop
// carry the shown list, a cancel carries null.
enum class DragPhase { Hovered, Dropped, Cancelled };
using DragEvent =
    std::variant<protocol::FileDropHover, protocol::FileDrop, protocol::FileDropCancelled>;
DragEvent dragEvent(DragPhase phase, const std::vector<std::string>& shown);

}  // namespace parvola::shell
