/*
 * Tests judgeHandOver, which decides what happens to files handed to the page, together with
 * handOverName and extensionOf. The table shows the checks in a fixed order: the agreement, then
 * the count, then whether the name is UTF-8, then the extension.
 */
#include "shell/rules/hand_over_rule.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

// Converts each name to a path, one for one.
std::vector<std::filesystem::path> pathsOf(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

TEST(HandOverRule, JudgesTheAgreementThenTheCountThenTheNameThenTheType) {
    // The page's extension list; a file passes the type check only if extensionOf its name equals
    // one of these exactly.
    const std::vector<std::string> page = {".ofd", ".docx", ".jpg", ".png", ".zip", ".rar",
                                           ".bz2", ".gz",   ".xz",  ".zst", ".7z",  ".pdf"};
    struct Case {
        bool agreed;
        std::vector<std::string> names;
        HandOver verdict;
    };
    // No files at all is Ignore, ticked or not. With the box unticked, any files give
    // AgreementNotice, even a bad name or type. Ticked, more than one file gives OneFileNotice
    // before names are checked. One file whose last component isn't UTF-8 gives NameNotice, and
    // only then does an unlisted extension give TypeNotice.
    const std::vector<Case> cases = {
        {false, {}, HandOver::Ignore},
        {true, {}, HandOver::Ignore},
        {false, {"a.pdf"}, HandOver::AgreementNotice},
        {false, {"a.pdf", "b.pdf"}, HandOver::AgreementNotice},
        {false, {"a.txt"}, HandOver::AgreementNotice},
        {true, {"a.pdf", "b.pdf"}, HandOver::OneFileNotice},
        {true, {"a.txt", "b.txt"}, HandOver::OneFileNotice},
        {true, {"a.pdf"}, HandOver::Accept},
        {true, {"季度 報告.docx"}, HandOver::Accept},
        {true, {"backup.tar.gz"}, HandOver::Accept},
        {true, {".pdf"}, HandOver::Accept},  // the whole name is the extension, as on the page
        {true, {"a.txt"}, HandOver::TypeNotice},
        {true, {"a.PDF"}, HandOver::TypeNotice},  // compared exactly
        {true, {"pdf"}, HandOver::TypeNotice},
        {true, {"a.pdf."}, HandOver::TypeNotice},
        {true, {"a.pdf.txt"}, HandOver::TypeNotice},
        {true, {""}, HandOver::TypeNotice},
        // A name the page cannot show nor a record name: not UTF-8, judged before its type.
        {false, {"\xff\xfe.pdf"}, HandOver::AgreementNotice},
        {true, {"\xff\xfe.pdf", "a.pdf"}, HandOver::OneFileNotice},
        {true, {"\xff\xfe.pdf"}, HandOver::NameNotice},
        {true, {"\xff\xfe.txt"}, HandOver::NameNotice},
        {true, {"a\xc0\xaf.pdf"}, HandOver::NameNotice},         // an overlong "/"
        {true, {"\xed\xa0\x80.pdf"}, HandOver::NameNotice},      // a surrogate's bytes
        {true, {"\xe5\xa0.pdf"}, HandOver::NameNotice},          // a character cut short
        {true, {"\xf4\x90\x80\x80.pdf"}, HandOver::NameNotice},  // past U+10FFFF
        {true, {"\xf0\x9f\x93\x84 emoji.pdf"}, HandOver::Accept},
        // Only the name counts: the page never sees the folder.
        {true, {"\xff/a.pdf"}, HandOver::Accept},
    };
    for (const auto& each : cases) {
        // The trace lists the names and adds " ticked" when the agreement is given.
        SCOPED_TRACE(::testing::PrintToString(each.names) + (each.agreed ? " ticked" : ""));
        EXPECT_EQ(judgeHandOver({each.agreed, page}, pathsOf(each.names)), each.verdict);
    }
    EXPECT_EQ(judgeHandOver({true, {}}, pathsOf({"a.pdf"})), HandOver::TypeNotice)
        << "a gate without extensions takes nothing";
}

TEST(HandOverRule, NamesAFileByItsLastComponentWithoutAskingTheSystem) {
    // Takes the last component from the text alone, so a path that doesn't exist still yields its
    // file's name.
    EXPECT_EQ(handOverName("/no/such/folder/季度 報告.pdf"), "季度 報告.pdf");
    EXPECT_EQ(handOverName("relative.zip"), "relative.zip");
    // Only the text after the last dot counts, so .tar.gz is judged as .gz. A name with no dot
    // comes back whole, so "pdf" fails the type check while ".pdf" passes.
    EXPECT_EQ(extensionOf("archive.tar.gz"), ".gz");
    EXPECT_EQ(extensionOf("README"), "README");
}

}  // namespace
}  // namespace parvola::shell
