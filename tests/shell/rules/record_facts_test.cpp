/*
 * Holds checkRecordText to fixture records that the page's record.js wrote. Each record must pass
 * against its own facts, and must also pass with the modification time moved within the same
 * second. It must fail when any single fact of the run is altered, and it must fail for texts that
 * stray from the format. fixtures() reads facts.json from the PARVOLA_RECORD_FIXTURES folder and
 * pairs each listed file's bytes with the facts recorded for it. All three tests draw from that
 * list.
 */
#include "shell/rules/record_facts.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parvola::shell {
namespace {

namespace fs = std::filesystem;

// Records the page's own record.js wrote, and the facts it wrote them of (its record test holds
// them to that).
struct Fixture {
    // The record's bytes, exactly as they were read from the file.
    std::string text;
    // What the run found about the file. The text must agree with every field.
    RecordFacts facts;
};

// A fresh list is built on each call, so a test may change its copy without touching another's.
std::vector<Fixture> fixtures() {
    const fs::path folder = PARVOLA_RECORD_FIXTURES;
    std::ifstream list(folder / "facts.json");
    std::vector<Fixture> all;
    for (const auto& each : nlohmann::json::parse(list)) {
        // Binary mode keeps line ends as written, so the checker sees the fixture's bytes
        // unchanged.
        std::ifstream in(folder / each["file"].get<std::string>(), std::ios::binary);
        all.push_back({
            .text = std::string(std::istreambuf_iterator<char>(in), {}),
            .facts = {.name = each["name"],
                      .size = each["size"],
                      .modifiedNs = each["modified"].get<std::int64_t>() * 1'000'000,
                      .sha256 = each["digest"],
                      .sm3 = each["sm3"].is_null()
                                 ? std::nullopt
                                 : std::optional<std::string>(each["sm3"].get<std::string>())},
        });
    }
    return all;
}

TEST(RecordFacts, TakesThePagesRecordsOfTheRunsFactsWhereverTheClockIs) {
    const auto all = fixtures();
    // Exactly two fixtures are expected. RefusesTextBeyondTheFormat takes the first as the plain
    // record and the second as the one that carries SM3.
    ASSERT_EQ(all.size(), 2u);
    for (const auto& [text, facts] : all) {
        SCOPED_TRACE(facts.name);
        // The error text is streamed only on failure, so a refusal's reason shows in the test
        // output.
        const auto checked = checkRecordText(text, facts);
        EXPECT_TRUE(checked.has_value()) << checked.error();
        // The record shows whole seconds: a file modified later within that second is the same.
        auto later = facts;
        // Adding 400 ms stays in the same whole second only while the fixture's millisecond part
        // is under 600. For example, 7'000'200 ms becomes 7'000'600 ms, still second 7000, and the
        // record must still match.
        later.modifiedNs += 400'000'000;
        EXPECT_TRUE(checkRecordText(text, later).has_value());
    }
}

// Each a fact of the run the record does not say.
TEST(RecordFacts, RefusesARecordOfOtherFacts) {
    // A well-formed value of 0x and 64 hex digits, used where a case needs an SM3 that the record
    // does not state.
    const std::string other = "0x" + std::string(64, 'f');
    struct Case {
        const char* what;
        std::function<void(RecordFacts&)> change;
    };
    const Case cases[] = {
        {"a digest one digit off", [](RecordFacts& f) { f.sha256.back() ^= 1; }},
        {"another SM3", [&](RecordFacts& f) { f.sm3 = f.sm3 ? std::optional(other) : f.sm3; }},
        {"SM3 the run made but the record lacks, or the other way round",
         [&](RecordFacts& f) { f.sm3 = f.sm3 ? std::nullopt : std::optional(other); }},
        {"a byte more", [](RecordFacts& f) { ++f.size; }},
        {"a second later", [](RecordFacts& f) { f.modifiedNs += 1'000'000'000; }},
        {"a second earlier", [](RecordFacts& f) { f.modifiedNs -= 1'000'000'000; }},
        {"another name", [](RecordFacts& f) { f.name += "x"; }},
    };
    for (const auto& [text, facts] : fixtures()) {
        for (const auto& [what, change] : cases) {
            auto run = facts;
            change(run);
            // A change that left every fact equal would pass as the fixture's own facts. Examples
            // are another SM3 for a record without one, or the size moved by zero. Such a case is
            // skipped.
            if (run.sm3 == facts.sm3 && run.sha256 == facts.sha256 && run.size == facts.size &&
                run.modifiedNs == facts.modifiedNs && run.name == facts.name) {
                continue;  // the change does not apply to this record
            }
            SCOPED_TRACE(std::string(what) + " of " + facts.name);
            EXPECT_FALSE(checkRecordText(text, run).has_value());
        }
    }
}

// Texts a page might send about the right run: each says something the run did not find, or
// more than the format holds.
TEST(RecordFacts, RefusesTextBeyondTheFormat) {
    const auto all = fixtures();
    // Binds references into all, which lives for the whole test, so the cases below may keep
    // references to these facts.
    const auto& [plain, facts] = all[0];
    const auto& [stamped, sm3Facts] = all[1];
    // Returns the text with the first occurrence of from replaced. When from is absent it returns
    // an empty string, which the assertion below turns into a failure.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    // This line must appear verbatim in the plain fixture. Otherwise the second-digest case would
    // produce an empty text.
    const std::string digestLine =
        "# SHA-256 碼：0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n";
    struct Case {
        const char* what;
        std::string text;
        // Held by reference, so each case points at one of the two fixtures' facts without copying
        // them.
        const RecordFacts& facts;
    };
    const Case cases[] = {
        {"a second digest line", replaced(plain, digestLine, digestLine + "# SHA-256 碼：0x00\n"),
         facts},
        {"a line after the checked one", plain + "00  季度 報告.pdf\n", facts},
        {"no end of the last line", plain.substr(0, plain.size() - 1), facts},
        {"CRLF line ends", replaced(plain, "記錄\n", "記錄\r\n"), facts},
        {"the local time another moment than its UTC",
         replaced(plain, "2026-12-17T15:02:03+08:00", "2026-12-17T16:02:03+08:00"), facts},
        {"the modification time unknown",
         replaced(plain, "2026-12-17T15:02:03+08:00（UTC 2026-12-17T07:02:03Z）", "不詳"), facts},
        {"no time it was made", replaced(plain, "2026-12-17T15:10:00+08:00", "soon"), facts},
        {"no date", replaced(plain, "2026-12-17T15:10:00+08:00", "2026-02-30T15:10:00+08:00"),
         facts},
        {"the size unknown", replaced(plain, "1234 位元組", "不詳"), facts},
        {"the checked line of another digest",
         replaced(plain, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  ",
                  std::string(64, '0') + "  "),
         facts},
        {"the checked line of another file", replaced(plain, "  季度 報告.pdf\n", "  a.pdf\n"),
         facts},
        {"no program", replaced(plain, "# 程式：Parvola 1.2.0\n", ""), facts},
        {"the SM3 line gone", replaced(stamped, "\\SM3 (a\\\\b\\nc.pdf) = ", "\\SM3 (x) = "),
         sm3Facts},
        {"the name unescaped", replaced(stamped, "\\SHA256 (a\\\\b\\nc.pdf)", "SHA256 (a\\b)"),
         sm3Facts},
        {"a token's comment past the program",
         replaced(stamped, "# 程式：Parvola 1.2.0\n", "# 程式：Parvola 1.2.0\n# 時間戳：相符\n"),
         sm3Facts},
        {"nothing", "", facts},
    };
    for (const auto& [what, text, run] : cases) {
        SCOPED_TRACE(what);
        // Only the case named nothing may be empty. Any other empty text means a replacement
        // missed its target in the fixture.
        ASSERT_TRUE(text.empty() == (std::string_view(what) == "nothing"));
        const auto checked = checkRecordText(text, run);
        ASSERT_FALSE(checked.has_value());
        // Each refusal must carry a reason.
        EXPECT_FALSE(checked.error().empty());
    }
}

}  // namespace
}  // namespace parvola::shell
