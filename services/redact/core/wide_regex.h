#pragma once
// A POSIX extended regular expression over UTF-16 text, compiled once per request and run over every
// page. Positions are counted in UTF-16 code units: each unit is handed to the matcher as one wide
// character, so a character outside the Basic Multilingual Plane occupies two positions.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "redact/core/text_document.h"

namespace redact {

// Indexes into the message table of regex_error_text.
enum regex_message : int {
    regex_ok = 0,
    regex_no_match = 1,
    regex_out_of_memory = 12,
    regex_unexpected = 15,
    regex_not_initialized = 16,
    regex_pattern_empty = 17,
};

// Memory a child process that compiles or matches may take beyond what it holds once it has read
// its task.
inline constexpr std::uint64_t child_memory_allowance = 128u << 20;

// The program that compiles and searches in a child process: started afresh for each task (never a
// fork of the service, whose cost grows with its memory), it reads the task on its standard input
// and answers on its standard output. It is looked for next to the running program, else where
// the build put it.
inline constexpr const char* regex_child_name = "Blackliner-regex";

// The child program's work; its exit status.
int run_regex_child();

// Not in the message table: compile or find_all ran out of its time.
inline constexpr int regex_time_budget_spent = -1;

// What a pattern costs the matcher, worked out from its text before it is compiled. Bounded
// repetitions are expanded by the compiler, so "((a{50}){50}){50}" holds 125,000 positions, and the
// matcher keeps per-position state for every submatch tag on the calling thread's stack.
struct pattern_cost {
    std::uint64_t positions = 0;   // characters and bracket items after expansion (an upper bound)
    std::uint64_t groups = 0;      // parenthesised groups
    bool back_references = false;  // a backslash before a digit anywhere
    // Bytes of matcher state on the stack, estimated from positions and groups.
    std::uint64_t matcher_bytes() const;
};
pattern_cost estimate_pattern_cost(std::u16string_view pattern);

// Patterns whose matcher would need more than this are refused before compiling: the matcher's
// state lives on the worker's stack, and an 18-character pattern could otherwise overflow it.
inline constexpr std::uint64_t max_matcher_bytes = 2u << 20;

// The message of a table index; "Unknown code" outside the table.
std::string_view regex_error_text(int index);

// Turns a matcher status code into a table index.
int map_regex_error(int code);

class wide_regex {
public:
    wide_regex();
    ~wide_regex();
    wide_regex(const wide_regex&) = delete;
    wide_regex& operator=(const wide_regex&) = delete;

    // Compiles with POSIX extended syntax, case-sensitive, a line feed being an ordinary character.
    // Returns a table index: 0 when compiled. The compiler allocates without end on some inputs (an
    // escaped backslash before an unmatched closing parenthesis among them), so the pattern is first
    // compiled in a child process with bounded memory (regex_out_of_memory when that runs out) and,
    // past `deadline`, killed (regex_time_budget_spent).
    int compile(std::u16string_view pattern,
                std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    bool compiled() const;

    // Appends (pos, length) of every non-empty match, left to right without overlap; after a match the
    // next search starts where it ended, as a new string, so "^" matches there again. An empty match
    // moves the start on by one unit. Returns a table index: 0 when the text was searched to the end.
    int find_all(std::u16string_view text, std::vector<text_match>& list) const;

    // As above, giving up with regex_time_budget_spent once `deadline` has passed: checked before
    // each match. A pattern with back-references (whose matcher backtracks, exponentially in the
    // worst case, within one match) is run in a child process that is killed at the deadline.
    int find_all(std::u16string_view text, std::vector<text_match>& list,
                 std::chrono::steady_clock::time_point deadline) const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace redact
