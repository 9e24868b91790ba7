// Regular-expression search over a thousand-page extracted-text document, against grep -cE over the
// same page texts (one line per page) in the same run.
//
//   build-rd/bench/redact_search/redact_search_bench
//
// BM_SearchPages: the search alone over the parsed document (UTF-8 to UTF-16, matching, all pages).
// BM_WholeRequest: load and parse the JSON file, search, build rectangles, write the annotation file.
// BM_GrepCount, BM_GrepEveryMatch: grep -cE and grep -obE in a UTF-8 locale, started as a child
// process (its start-up included).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "redact/core/page_search.h"
#include "redact/core/search_regex.h"
#include "redact/core/test_document.h"
#include "redact/core/text_document.h"

namespace {

constexpr int kPages = 1000;

const char* const kPatterns[] = {
    "[0-9]{3}-[0-9]{2}-[0-9]{4}",                // identity numbers
    "[A-Za-z0-9._]+@[A-Za-z0-9]+\\.[a-z]{2,3}",  // mail addresses
    "confidential",                              // one word
    "(Smith|J\xC3\xB6rgensen|Nakamura) [A-Z]",   // names, one with a non-ASCII letter
};

struct corpus {
    std::filesystem::path folder;
    std::string json_path;
    std::string text_path;
    redact::text_document document;
    std::size_t bytes = 0;

    corpus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "redact-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        json_path = (folder / "doc.json").string();
        text_path = (folder / "pages.txt").string();

        std::mt19937 random(42);
        const char* words[] = {"the",         "report",       "of",
                               "account",     "confidential", "payment",
                               "Smith",       "and",          "J\xC3\xB6rgensen",
                               "caf\xC3\xA9", "Nakamura",     "\xE6\x97\xA5\xE6\x9C\xAC",
                               "memo",        "total",        "\xF0\x9F\x93\x8E",
                               "office",      "signed",       "Dear"};
        redact::testing::document_builder builder(90);
        std::ofstream text(text_path, std::ios::binary);
        for (int p = 0; p < kPages; ++p) {
            std::string page;
            while (page.size() < 2500) {
                switch (random() % 12) {
                    case 0:
                        page += std::to_string(100 + random() % 900) + "-" + std::to_string(10 + random() % 90) + "-" +
                                std::to_string(1000 + random() % 9000);
                        break;
                    case 1: page += "user" + std::to_string(random() % 1000) + "@example.com"; break;
                    default: page += words[random() % std::size(words)];
                }
                page += (random() % 15 == 0) ? "\n" : " ";
            }
            builder.page(p, page);
            std::replace(page.begin(), page.end(), '\n', ' ');
            text << page << '\n';
            bytes += page.size();
        }
        std::ofstream(json_path, std::ios::binary) << builder.json();
        if (redact::load_text_document(json_path, document)) std::abort();
    }
    ~corpus() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

corpus& shared_corpus() {
    static corpus c;
    return c;
}

void BM_SearchPages(benchmark::State& state) {
    auto& c = shared_corpus();
    const char* pattern = kPatterns[state.range(0)];
    std::size_t matches = 0;
    for (auto _ : state) {
        if (redact::search_pages(c.document, pattern)) state.SkipWithError("search failed");
        matches = 0;
        for (const auto& page : c.document.pages) matches += page.matches.size();
    }
    state.SetLabel(pattern);
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

void BM_WholeRequest(benchmark::State& state) {
    auto& c = shared_corpus();
    const char* pattern = kPatterns[state.range(0)];
    const std::string dest = (c.folder / "out.xml").string();
    for (auto _ : state) {
        if (redact::run_search_regex(c.json_path, dest, pattern, {})) state.SkipWithError("request failed");
    }
    state.SetLabel(pattern);
    state.counters["json_MB"] = static_cast<double>(std::filesystem::file_size(c.json_path)) / 1e6;
}

void run_grep(benchmark::State& state, const char* options) {
    auto& c = shared_corpus();
    const char* pattern = kPatterns[state.range(0)];
    const std::string command = std::string("LC_ALL=C.UTF-8 grep ") + options + " '" + pattern + "' '" + c.text_path +
                                "' > '" + (c.folder / "grep.out").string() +
                                "'";  // not /dev/null, where grep stops at the first match
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
    }
    state.SetLabel(pattern);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}

// Counts the pages that match: grep may stop at the first match of a line.
void BM_GrepCount(benchmark::State& state) { run_grep(state, "-cE"); }

// Finds every match, as the search does.
void BM_GrepEveryMatch(benchmark::State& state) { run_grep(state, "-obE"); }

}  // namespace

BENCHMARK(BM_SearchPages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCount)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepEveryMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRequest)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
