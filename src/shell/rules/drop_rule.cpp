/*
 * Sorts a drag's items into what the page is shown and what can be chosen, and turns a drag phase
 * into the event the page hears.
 */
#include "shell/rules/drop_rule.hpp"

namespace parvola::shell {

Drop readDrop(const std::vector<DroppedItem>& items) {
    Drop drop;
    for (const auto& item : items) {
        // Every item is shown, in order; only local files also join files.
        drop.shown.push_back(item.text);
        if (item.kind == DroppedItem::Kind::LocalFile) drop.files.push_back(item.text);
    }
    return drop;
}

DragEvent dragEvent(DragPhase phase, const std::vector<std::string>& shown) {
    switch (phase) {
        case DragPhase::Hovered:
            return protocol::FileDropHover{.paths = shown};
        case DragPhase::Dropped:
            return protocol::FileDrop{.paths = shown};
        case DragPhase::Cancelled:
            break;
    }
    // Reached for Cancelled, and for any value outside the enum.
    return protocol::FileDropCancelled{};
}

}  // namespace parvola::shell
