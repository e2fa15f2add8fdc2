/*
 * Tests the drop rule. readDrop turns the items of a drop into a Drop that shows every item and
 * offers only local files. dragEvent turns each drag phase into its protocol event.
 */
#include "shell/rules/drop_rule.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "shell/session/protocol_messages.hpp"

namespace parvola::shell {
namespace {

// Shorthands for the two kinds of dropped item.
DroppedItem file(std::string path) { return {DroppedItem::Kind::LocalFile, std::move(path)}; }
DroppedItem other(std::string text) { return {DroppedItem::Kind::Other, std::move(text)}; }

TEST(DropRule, ShowsEveryItemAndOffersOnlyLocalFiles) {
    struct Case {
        const char* name;
        std::vector<DroppedItem> items;
        Drop expected;
    };
    // An expected Drop is two lists: every item's text in drop order, then the LocalFile texts
    // alone in that order. A folder is still offered, and no drop at all gives two empty lists.
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"one file", {file("/d/a.pdf")}, {{"/d/a.pdf"}, {"/d/a.pdf"}}},
        {"two files",
         {file("/d/a.pdf"), file("/d/b.pdf")},
         {{"/d/a.pdf", "/d/b.pdf"}, {"/d/a.pdf", "/d/b.pdf"}}},
        // A folder is a local name like a file; the digest finds it is not one.
        {"a folder", {file("/d/folder")}, {{"/d/folder"}, {"/d/folder"}}},
        {"a link", {other("https://example.com/a.pdf")}, {{"https://example.com/a.pdf"}, {}}},
        {"a file and a link",
         {other("https://example.com/"), file("/d/a.pdf")},
         {{"https://example.com/", "/d/a.pdf"}, {"/d/a.pdf"}}},
        {"two links",
         {other("https://a/"), other("mailto:x@y")},
         {{"https://a/", "mailto:x@y"}, {}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Drop drop = readDrop(each.items);
        EXPECT_EQ(drop, each.expected);
    }
}

TEST(DropRule, TurnsEachDragPhaseIntoItsEvent) {
    const std::vector<std::string> shown = {"/d/a.pdf", "https://example.com/"};
    // Hovered carries the shown texts as a JSON array. Dropped carries the list it is given, empty
    // here. Cancelled ignores its list and has a null payload.
    const auto hovered = dragEvent(DragPhase::Hovered, shown);
    ASSERT_TRUE(std::holds_alternative<protocol::FileDropHover>(hovered));
    EXPECT_EQ(std::get<protocol::FileDropHover>(hovered).payload(),
              nlohmann::json::array({"/d/a.pdf", "https://example.com/"}));
    const auto dropped = dragEvent(DragPhase::Dropped, {});
    ASSERT_TRUE(std::holds_alternative<protocol::FileDrop>(dropped));
    EXPECT_EQ(std::get<protocol::FileDrop>(dropped).payload(), nlohmann::json::array());
    const auto cancelled = dragEvent(DragPhase::Cancelled, shown);
    ASSERT_TRUE(std::holds_alternative<protocol::FileDropCancelled>(cancelled));
    EXPECT_TRUE(std::get<protocol::FileDropCancelled>(cancelled).payload().is_null());
}

}  // namespace
}  // namespace parvola::shell
