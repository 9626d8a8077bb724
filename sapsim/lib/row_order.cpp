/*
 * Reads the row order setting and computes the shuffled order. Seed and call number together start
 * a small generator that drives a partial shuffle of the rowids, so the same three inputs give the
 * same window again, while another call number starts another sequence.
 */
#include "row_order.h"

#include "system_db.h"
#include "utf.h"

#include <algorithm>
#include <cstdlib>

namespace sapsim {

namespace {

std::uint64_t splitMix(std::uint64_t &state)
{
    // The state moves on by a fixed step, wrapping at 64 bits; the lines below only scramble the
    // returned copy.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Below `range`; the bias of the remainder is below range / 2^64.
std::uint64_t below(std::uint64_t &state, std::uint64_t range)
{
    return splitMix(state) % range;
}

} // namespace

RowOrderSetting readRowOrder(sqlite3 *db)
{
    RowOrderSetting setting;
    Query order(db, "SELECT value FROM sim_system WHERE name = 'row_order'");
    if (order.next() && equalsIgnoreCase(order.text(0), "shuffled"))
        setting.order = RowOrder::Shuffled;
    Query seed(db, "SELECT value FROM sim_system WHERE name = 'row_order_seed'");
    if (seed.next()) {
        const std::string text = seed.text(0);
        char *end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // The whole text must be a number: "12x" or an empty value keeps the default seed.
        if (end != text.c_str() && *end == '\0')
            setting.seed = value;
    }
    return setting;
}

std::uint64_t nextReaderCall(const std::string &systemPath)
{
    return std::uint64_t(nextCount(systemPath + "\nshuffled order"));
}

std::vector<WindowRow> shuffledWindow(std::vector<sqlite3_int64> rowids, std::uint64_t seed,
                                      std::uint64_t call, std::size_t skip, std::size_t count)
{
    const std::size_t n = rowids.size();
    if (skip >= n)
        return {};
    // Comparing count with n - skip avoids the overflow that skip + count could have.
    const std::size_t end = count == 0 || count > n - skip ? n : skip + count;
    std::uint64_t state = seed;
    // The seed is scrambled before the call goes in. A plain seed ^ call would give seed 1, call 2
    // and seed 2, call 1 the same order.
    state = splitMix(state) ^ call;
    // Only the first `end` places of a Fisher-Yates shuffle decide the window.
    for (std::size_t i = 0; i < end; ++i)
        std::swap(rowids[i], rowids[i + below(state, n - i)]);
    std::vector<WindowRow> window;
    window.reserve(end - skip);
    for (std::size_t i = skip; i < end; ++i)
        window.push_back({rowids[i], unsigned(i - skip)});
    std::sort(window.begin(), window.end(),
              [](const WindowRow &a, const WindowRow &b) { return a.rowid < b.rowid; });
    return window;
}

} // namespace sapsim
