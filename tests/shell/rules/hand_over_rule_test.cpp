#include "shell/rules/hand_over_rule.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

TEST(HandOverRule, JudgesTheAgreementThenTheCountThenTheType) {
    const std::vector<std::string> page = {".ofd", ".docx", ".jpg", ".png", ".zip", ".rar",
                                           ".bz2", ".gz",   ".xz",  ".zst", ".7z",  ".pdf"};
    struct Case {
        bool agreed;
        std::vector<std::string> names;
        HandOver verdict;
    };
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
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(::testing::PrintToString(each.names) + (each.agreed ? " ticked" : ""));
        EXPECT_EQ(judgeHandOver({each.agreed, page}, each.names), each.verdict);
    }
    EXPECT_EQ(judgeHandOver({true, {}}, std::vector<std::string>{"a.pdf"}), HandOver::TypeNotice)
        << "a gate without extensions takes nothing";
}

TEST(HandOverRule, NamesAFileByItsLastComponentWithoutAskingTheSystem) {
    EXPECT_EQ(handOverName("/no/such/folder/季度 報告.pdf"), "季度 報告.pdf");
    EXPECT_EQ(handOverName("relative.zip"), "relative.zip");
    EXPECT_EQ(extensionOf("archive.tar.gz"), ".gz");
    EXPECT_EQ(extensionOf("README"), "README");
}

}  // namespace
}  // namespace parvola::shell
