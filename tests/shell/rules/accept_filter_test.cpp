/*
 * Checks parseAccept: it trims spaces and drops empty items and a lone dot. Extensions become glob
 * patterns in order, MIME types are lower-cased, and "audio" is left out. label() joins only the
 * patterns.
 */
#include "shell/rules/accept_filter.hpp"

#include <gtest/gtest.h>

namespace parvola::shell {
namespace {

TEST(ParseAccept, TakesExtensionsAndMimeTypesInOrder) {
    const auto filter = parseAccept(" .ofd,.docx , .jpg,.pdf,Image/PNG,,., audio ");
    EXPECT_EQ(filter.patterns, (std::vector<std::string>{"*.ofd", "*.docx", "*.jpg", "*.pdf"}));
    EXPECT_EQ(filter.mimeTypes, (std::vector<std::string>{"image/png"}));
    EXPECT_EQ(filter.label(), "*.ofd, *.docx, *.jpg, *.pdf");
    EXPECT_TRUE(parseAccept("").patterns.empty());
    EXPECT_EQ(parseAccept("").label(), "");
}

}  // namespace
}  // namespace parvola::shell
