/*
 * Tests two pieces of the GTK drop handling. uriListItems splits a text/uri-list payload into its
 * items, and droppedItem sorts each item into a local file path or other text. The tables pin down
 * line ends, comments, white space and NUL bytes for the first. For the second they pin down
 * hosts, percent-decoding and letter case.
 */
#include "shell/gtk/drops.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::gtk {
namespace {

using namespace std::string_literals;
using Kind = shell::DroppedItem::Kind;

TEST(Drops, ReadsAUriListByteForByte) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> items;
    };
    // The s suffix makes the literals std::string with their embedded NULs; a plain literal would
    // stop at the first \0. An item holding a NUL is dropped entirely rather than cut at the NUL.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"one item", "file:///d/a.pdf\r\n", {"file:///d/a.pdf"}},
        {"two items, the last without a line end",
         "file:///d/a.pdf\r\nhttps://e.example/\n",
         {"file:///d/a.pdf", "https://e.example/"}},
        {"comments, blank lines and white space",
         "# from a file manager\r\n\r\n  file:///d/a.pdf \r\n",
         {"file:///d/a.pdf"}},
        {"a NUL inside an item leaves that item out",
         "file:///d/a.pdf\0.exe\r\nfile:///d/b.pdf\r\n"s,
         {"file:///d/b.pdf"}},
        {"a NUL that ends the list is only its terminator",
         "file:///d/a.pdf\r\n\0"s,
         {"file:///d/a.pdf"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(uriListItems(each.list), each.items);
    }
}

TEST(Drops, TakesOnlyThisMachinesFileUrisAsLocalFiles) {
    struct Case {
        const char* uri;
        Kind kind;
        std::string text;
    };
    // Only a LocalFile gets a decoded path. An Other item keeps its text exactly as given, so it
    // can still be shown. The host "localhost" matches in any letter case, and a percent-encoded
    // NUL turns the whole item into Other.
    const std::vector<Case> cases = {
        {"file:///d/a%20b.pdf", Kind::LocalFile, "/d/a b.pdf"},
        {"file://localhost/d/a.pdf", Kind::LocalFile, "/d/a.pdf"},
        {"file://LOCALHOST/d/a.pdf", Kind::LocalFile, "/d/a.pdf"},
        {"file:///d/%FF%FE.pdf", Kind::LocalFile, "/d/\xff\xfe.pdf"},
        // Another machine's file is no file here, whatever path it names.
        {"file://otherhost/d/a.pdf", Kind::Other, "file://otherhost/d/a.pdf"},
        {"file://otherhost/etc/passwd", Kind::Other, "file://otherhost/etc/passwd"},
        {"file:///d/a%00.pdf", Kind::Other, "file:///d/a%00.pdf"},
        {"https://e.example/a.pdf", Kind::Other, "https://e.example/a.pdf"},
        {"not a uri", Kind::Other, "not a uri"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.uri);
        const auto item = droppedItem(each.uri);
        EXPECT_EQ(item.kind, each.kind);
        EXPECT_EQ(item.text, each.text);
    }
}

}  // namespace
}  // namespace parvola::gtk
