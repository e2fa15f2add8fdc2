#include "shell/rules/drop_rule.hpp"

namespace parvola::shell {

Drop readDrop(const std::vector<DroppedItem>& items) {
    Drop drop;
    for (const auto& item : items) {
        drop.shown.push_back(item.text);
        if (item.kind == DroppedItem::Kind::LocalFile) drop.files.push_back(item.text);
    }
    return drop;
}

DragEvent dragEvent(DragPhase phase, const std::vector<std::string>& shown) {
    if (phase == DragPhase::Cancelled) return {protocol::kFileDropCancelled, nullptr};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& each : shown) list.push_back(each);
    return {phase == DragPhase::Hovered ? protocol::kFileDropHover : protocol::kFileDrop,
            std::move(list)};
}

}  // namespace parvola::shell
