/*
 * Checks, line by line, that a record's text states the facts of a finished run. checkRecordText
 * splits the text into lines and reads them in order through one shared counter. Fixed lines are
 * compared exactly, and the two moment lines are parsed with Cursor, dateTime and moment.
 * escapedName and shownName give the name in the forms the checksum lines and the comment line
 * use. The first failing step sets the error, and each later step is skipped.
 */
#include "shell/rules/record_facts.hpp"

#include <chrono>
#include <vector>

namespace parvola::shell {
namespace {

// sha256sum's escaping of a name holding a backslash or a line break; such a line starts with a
// backslash of its own.
struct EscapedName {
    // The name with backslashes doubled and line breaks written as "\n" or "\r".
    std::string text;
    // A single backslash when the text differs from the name, otherwise empty.
    std::string mark;
};

EscapedName escapedName(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else {
            text += c;
        }
    }
    // "a\nb" gives "a\\nb" with mark "\"; "a.pdf" comes back unchanged with no mark.
    return {text, text == name ? "" : "\\"};
}

// The name as the record's comment shows it: its line breaks written out.
std::string shownName(std::string_view name) {
    // Unlike escapedName, backslashes are kept single here.
    std::string shown;
    for (const char c : name) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            shown += c;
        }
    }
    return shown;
}

// Rounds toward negative infinity: -1 ns gives -1 second, not 0, and -1'500'000'000 gives -2.
std::int64_t floorSeconds(std::int64_t ns) {
    auto seconds = ns / 1'000'000'000;
    if (ns < 0 && ns % 1'000'000'000 != 0) --seconds;
    return seconds;
}

// Reads the parts of one line from the front.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_rest(text) {}
    bool literal(std::string_view expected) {
        if (!m_rest.starts_with(expected)) return false;
        m_rest.remove_prefix(expected.size());
        return true;
    }
    // A number of between least and most decimal digits.
    std::optional<std::int64_t> number(std::size_t least, std::size_t most) {
        std::size_t count = 0;
        std::int64_t value = 0;
        // Reads at most `most` digits; the check below refuses a longer run, so number(2, 2) on
        // "123" fails rather than taking "12".
        while (count < m_rest.size() && count < most && m_rest[count] >= '0' &&
               m_rest[count] <= '9') {
            value = value * 10 + (m_rest[count] - '0');
            ++count;
        }
        if (count < least ||
            (count < m_rest.size() && m_rest[count] >= '0' && m_rest[count] <= '9')) {
            return std::nullopt;
        }
        // Input is consumed only on success, so a failed read leaves the cursor where it was.
        m_rest.remove_prefix(count);
        return value;
    }
    bool done() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

// "YYYY-MM-DDTHH:MM:SS" as seconds since the Unix epoch, the year of yearDigits digits at
// least (JavaScript writes a local year unpadded, with a minus before it).
std::optional<std::int64_t> dateTime(Cursor& at, std::size_t yearDigits, std::size_t mostYear) {
    // The leading minus is taken only for the local year; the UTC call, with mostYear 4, never
    // takes one.
    const bool before = mostYear > 4 && at.literal("-");
    const auto year = at.number(yearDigits, mostYear);
    if (!year || !at.literal("-")) return std::nullopt;
    const auto month = at.number(2, 2);
    if (!month || !at.literal("-")) return std::nullopt;
    const auto day = at.number(2, 2);
    if (!day || !at.literal("T")) return std::nullopt;
    const auto hour = at.number(2, 2);
    if (!hour || !at.literal(":")) return std::nullopt;
    const auto minute = at.number(2, 2);
    if (!minute || !at.literal(":")) return std::nullopt;
    const auto second = at.number(2, 2);
    if (!second) return std::nullopt;
    using namespace std::chrono;
    // The minus is applied to the parsed year, so "-000044" is year -44.
    const year_month_day date{std::chrono::year(static_cast<int>(before ? -*year : *year)),
                              std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // date.ok() refuses a day the month lacks, such as the 30th of February; a second of 60 is
    // refused too.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    // Days since the epoch times 86'400 plus the time of day; no offset is applied here.
    return std::int64_t{sys_days(date).time_since_epoch().count()} * 86'400 + *hour * 3'600 +
           *minute * 60 + *second;
}

// "LOCAL（UTC UTC）" as record.js writes a moment, LOCAL with its offset; the moment in seconds
// when both halves say the same one.
std::optional<std::int64_t> moment(std::string_view text) {
    Cursor at(text);
    const auto local = dateTime(at, 1, 6);
    if (!local) return std::nullopt;
    int sign = 0;
    if (at.literal("+")) {
        sign = 1;
    } else if (at.literal("-")) {
        sign = -1;
    } else {
        return std::nullopt;
    }
    const auto hours = at.number(2, 2);
    if (!hours || !at.literal(":")) return std::nullopt;
    const auto minutes = at.number(2, 2);
    if (!minutes || *minutes > 59 || !at.literal("（UTC ")) return std::nullopt;
    const auto utc = dateTime(at, 4, 4);
    if (!utc || !at.literal("Z）") || !at.done()) return std::nullopt;
    // The local moment less its offset must be the UTC one: a local 08:00:00 at "+08:00" must
    // equal UTC 00:00:00 of the same day.
    if (*local - sign * (*hours * 3'600 + *minutes * 60) != *utc) return std::nullopt;
    // The UTC half is returned, already shown equal to the local one.
    return utc;
}

std::string quoted(std::string_view line) { return "\"" + std::string(line) + "\""; }

}  // namespace

std::expected<void, std::string> checkRecordText(std::string_view text, const RecordFacts& facts) {
    std::vector<std::string_view> lines;
    // Each line must end in "\n"; empty text gives no lines, and the first exactly call then
    // reports that the text ends early.
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start != text.size()) return std::unexpected("the text does not end its last line");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::size_t next = 0;
    // Hands out lines in order; afterwards next counts the lines read, which is also the 1-based
    // number of the line just read.
    const auto line = [&]() -> std::optional<std::string_view> {
        if (next == lines.size()) return std::nullopt;
        return lines[next++];
    };
    const auto exactly = [&](const std::string& expected) -> std::expected<void, std::string> {
        const auto got = line();
        if (!got) return std::unexpected("it ends before " + quoted(expected));
        if (*got != expected) {
            return std::unexpected("line " + std::to_string(next) + " is not " + quoted(expected));
        }
        return {};
    };
    const auto momentAfter =
        [&](std::string_view label) -> std::expected<std::int64_t, std::string> {
        const auto got = line();
        const auto said =
            got && got->starts_with(label) ? moment(got->substr(label.size())) : std::nullopt;
        if (!said) {
            return std::unexpected("line " + std::to_string(next) + " is no " +
                                   quoted(std::string(label) + "…") + " moment");
        }
        return *said;
    };

    const bool sm3 = facts.sm3.has_value();
    // The "0x" is cut from the digests for the checksum lines; min keeps substr in range for a
    // digest shorter than two characters.
    const auto digits = facts.sha256.substr(std::min<std::size_t>(2, facts.sha256.size()));
    const auto sm3Digits =
        sm3 ? facts.sm3->substr(std::min<std::size_t>(2, facts.sm3->size())) : std::string();
    // The heading names SM3 only when the run made an SM3 digest.
    std::expected<void, std::string> checked =
        exactly(sm3 ? "# Parvola SHA-256 與 SM3 記錄" : "# Parvola SHA-256 記錄");
    if (checked) checked = exactly("# 文件：" + shownName(facts.name));
    if (checked) checked = exactly("# 大小：" + std::to_string(facts.size) + " 位元組");
    if (checked) {
        const auto modified = momentAfter("# 修改時間：");
        if (!modified) {
            checked = std::unexpected(modified.error());
        } else if (*modified != floorSeconds(facts.modifiedNs)) {
            checked = std::unexpected("line " + std::to_string(next) +
                                      " is not the file's modification time");
        }
    }
    if (checked) {
        // The moment the record was made is the page's to state: only its form is checked.
        if (const auto made = momentAfter("# 生成時間："); !made) {
            checked = std::unexpected(made.error());
        }
    }
    if (checked) checked = exactly("# SHA-256 碼：" + facts.sha256);
    if (checked && sm3) checked = exactly("# SM3 碼：" + *facts.sm3);
    if (!checked) return checked;
    // A checked token's comments, then the program.
    while (next < lines.size() && lines[next].starts_with("# 時間戳")) ++next;
    const auto program = line();
    // The program line needs its prefix and something after it, the version, which is not
    // compared.
    if (!program || !program->starts_with("# 程式：Parvola ") ||
        program->size() == std::string_view("# 程式：Parvola ").size()) {
        return std::unexpected("line " + std::to_string(next) + " does not name the program");
    }
    // Both checksum lines take the escaped name, with the mark at the very start of the line.
    const auto [name, mark] = escapedName(facts.name);
    if (sm3) {
        checked = exactly("# 核對：在文件所在的資料夾執行 cksum -c 此記錄，或把此記錄貼到 Parvola");
        // Tag form "SHA256 (name) = digits", one line per digest, the form cksum -c reads.
        if (checked) checked = exactly(mark + "SHA256 (" + name + ") = " + digits);
        if (checked) checked = exactly(mark + "SM3 (" + name + ") = " + sm3Digits);
    } else {
        checked =
            exactly("# 核對：在文件所在的資料夾執行 sha256sum -c 此記錄，或把此記錄貼到 Parvola");
        // Digits, two spaces and the name: the line form sha256sum -c reads.
        if (checked) checked = exactly(mark + digits + "  " + name);
    }
    if (checked && next != lines.size()) {
        // next + 1 because next counts the lines read, and the first extra line is the one after
        // them.
        checked = std::unexpected("line " + std::to_string(next + 1) + " is past the record's end");
    }
    return checked;
}

}  // namespace parvola::shell
