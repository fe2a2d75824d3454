// The names of the eight distances, declared once, in norm number order (TNorm): the filter
// dialog's list, the command line's help of --norm, and the short labels of experiment results
// and plots all come from here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vireo {

struct NormName {
    const char* dialog;      // the filter dialog's list: "L1 (Manhatan distance)"
    std::string_view help;   // the command line's help: "squared L2"
    std::string_view label;  // short, for labels that experiment files keep: "L2sq"
};

inline constexpr NormName NormNameTable[]{
    {"L1 (Manhatan distance)", "L1", "L1"},
    {"L2 (Euclidean distance)", "L2", "L2"},
    {"Lmax (Chessboard Distance)", "Lmax", "Lmax"},
    {"Canberra Distance", "Canberra", "Canberra"},
    {"Squared L2", "squared L2", "L2sq"},
    {"Squared Chi -Squared distance", "squared chi-squared", "chi2"},
    {"Squared Chord Distance", "squared chord", "chord"},
    {"Czekanowski Coefficient Distance", "Czekanowski", "Czekanowski"},
};

namespace detail {

// "Distance: 0 L1, 1 L2, ...", written at compile time so that it can stand in constant
// declarations. Norm numbers have one digit.
static_assert(std::size(NormNameTable) <= 10);
inline constexpr std::string_view NormHelpHead = "Distance: ";

constexpr std::size_t NormHelpLength()
{
    std::size_t n = NormHelpHead.size();
    for (std::size_t i = 0; i < std::size(NormNameTable); ++i)
        n += (i == 0 ? 0 : 2) + 2 + NormNameTable[i].help.size();
    return n;
}

inline constexpr auto NormHelpChars = [] {
    std::array<char, NormHelpLength() + 1> text{};
    std::size_t at = 0;
    const auto put = [&](std::string_view s) {
        for (const char c : s)
            text[at++] = c;
    };
    put(NormHelpHead);
    for (std::size_t i = 0; i < std::size(NormNameTable); ++i) {
        put(i == 0 ? "" : ", ");
        text[at++] = char('0' + i);
        text[at++] = ' ';
        put(NormNameTable[i].help);
    }
    return text;
}();

} // namespace detail

// The norms by number, as the command line's help lists them.
inline constexpr std::string_view NormHelp{detail::NormHelpChars.data(), detail::NormHelpLength()};

// The dialog's names alone, in number order.
inline constexpr auto NormNames = [] {
    std::array<const char*, std::size(NormNameTable)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = NormNameTable[i].dialog;
    return names;
}();
// The same as views, for lists that take them.
inline constexpr auto NormNameViews = [] {
    std::array<std::string_view, std::size(NormNameTable)> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = NormNameTable[i].dialog;
    return names;
}();

} // namespace vireo
