// Domain to ASCII: UTS #46 non-transitional processing with CheckBidi and CheckJoiners, but without
// CheckHyphens and (unless strict) without DNS length limits.
//
// The IDNA library supplies the mapping table, normalisation and the validity rules, but it always
// applies the hyphen rules and the 63-octet label limit, and on top of UTS #46 it refuses what the
// IDNA2008 table disallows (symbols, emoji). Labels are therefore handed to it in a neutral form:
// hyphens, other ASCII punctuation and such symbols become a stand-in symbol that no hyphen,
// IDNA2008 or Punycode rule of the library touches, and
// long runs of ASCII letters or digits are cut to their ends around one marker character. These
// edits leave the outcome of every rule we want from the library unchanged and are undone on its
// answer, so the mapping comes out as if the label had been processed whole.

#include <fribidi.h>
#include <idn2.h>

#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "framework/core/url/internal.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::url {
namespace {

using detail::ascii_lower;
using detail::encode_utf8;

constexpr const char* kIdnaError = "invalid international domain name";

bool is_label_separator(char32_t c) { return c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Code points whose mapping is U+002D.
bool maps_to_hyphen(char32_t c) { return c == U'-' || c == 0xFE63 || c == 0xFF0D; }

bool is_ascii(std::u32string_view text) {
    for (char32_t c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

bool starts_with_ace_prefix(std::u32string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == U'x' && ascii_lower(label[1]) == U'n' && label[2] == U'-' &&
           label[3] == U'-';
}

std::vector<std::u32string> split(std::u32string_view text, bool (*is_separator)(char32_t)) {
    std::vector<std::u32string> parts(1);
    for (char32_t c : text) {
        if (is_separator(c)) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

bool is_full_stop(char32_t c) { return c == U'.'; }

std::string ascii_text(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out.push_back(static_cast<char>(c));
    return out;
}

struct LibraryAnswer {
    int rc = IDN2_OK;
    std::u32string mapped;
};

// Runs the library on one neutralised label and turns its ASCII answer back into Unicode. The
// answer may hold several labels: a few code points map to text containing a full stop.
LibraryAnswer library_map(std::u32string_view label, int flags = IDN2_NONTRANSITIONAL) {
    LibraryAnswer answer;
    if (label.find(U'\0') != std::u32string_view::npos) {
        answer.rc = IDN2_DISALLOWED;
        return answer;
    }
    char* ascii_answer = nullptr;
    answer.rc = idn2_to_ascii_8z(encode_utf8(label).c_str(), &ascii_answer, flags);
    if (answer.rc != IDN2_OK) return answer;
    const std::string ascii(ascii_answer);
    idn2_free(ascii_answer);
    bool first = true;
    for (const auto& piece : split(detail::decode_utf8(ascii), is_full_stop)) {
        if (!first) answer.mapped.push_back(U'.');
        first = false;
        if (starts_with_ace_prefix(piece)) {
            auto decoded = detail::punycode_decode(ascii_text(std::u32string_view(piece).substr(4)));
            if (!decoded) {
                answer.rc = IDN2_PUNYCODE_BAD_INPUT;
                return answer;
            }
            answer.mapped += *decoded;
        } else {
            answer.mapped += piece;
        }
    }
    return answer;
}

// Long runs of ASCII letters or digits cut down to first character, marker, last character.
struct ShortenedLabel {
    std::u32string text;
    char32_t letter_marker = 0;
    char32_t digit_marker = 0;
    std::vector<std::u32string> letter_middles;
    std::vector<std::u32string> digit_middles;

    // Puts the cut-out middles back in place of the markers; false when the markers cannot be
    // told apart from the rest of the mapped text.
    bool restore(std::u32string& mapped) const {
        size_t letters = 0;
        size_t digits = 0;
        for (char32_t c : mapped) {
            if (letter_marker != 0 && c == letter_marker) ++letters;
            if (digit_marker != 0 && c == digit_marker) ++digits;
        }
        if (letters != letter_middles.size() || digits != digit_middles.size()) return false;
        std::u32string out;
        letters = digits = 0;
        for (char32_t c : mapped) {
            if (letter_marker != 0 && c == letter_marker) {
                out += letter_middles[letters++];
            } else if (digit_marker != 0 && c == digit_marker) {
                out += digit_middles[digits++];
            } else {
                out.push_back(c);
            }
        }
        mapped = std::move(out);
        return true;
    }
};

ShortenedLabel shorten(std::u32string_view label) {
    enum class Kind { Other, Letter, Digit };
    const auto kind = [](char32_t c) {
        return detail::is_ascii_alpha(c) ? Kind::Letter : detail::is_ascii_digit(c) ? Kind::Digit : Kind::Other;
    };
    struct Run {
        size_t start;
        size_t length;
        Kind kind;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < label.size();) {
        size_t j = i + 1;
        while (j < label.size() && kind(label[j]) == kind(label[i])) ++j;
        if (kind(label[i]) != Kind::Other && j - i >= 3) runs.push_back({i, j - i, kind(label[i])});
        i = j;
    }
    // A marker must not occur in what stays of the label.
    std::u32string kept;
    size_t next = 0;
    for (const Run& run : runs) {
        kept.append(label.substr(next, run.start + 1 - next));
        next = run.start + run.length - 1;
    }
    kept.append(label.substr(next));
    const auto pick = [&](char32_t first, char32_t last) -> char32_t {
        for (char32_t c = first; c <= last; ++c) {
            const bool upper_kept = detail::is_ascii_alpha(c) && kept.find(c - U'a' + U'A') != std::u32string::npos;
            if (kept.find(c) == std::u32string::npos && !upper_kept) return c;
        }
        return 0;
    };
    ShortenedLabel out;
    out.letter_marker = pick(U'a', U'z');
    out.digit_marker = pick(U'0', U'9');
    next = 0;
    for (const Run& run : runs) {
        const char32_t marker = run.kind == Kind::Letter ? out.letter_marker : out.digit_marker;
        if (marker == 0) continue;
        out.text.append(label.substr(next, run.start + 1 - next));
        std::u32string middle(label.substr(run.start + 1, run.length - 2));
        for (char32_t& c : middle) c = ascii_lower(c);
        (run.kind == Kind::Letter ? out.letter_middles : out.digit_middles).push_back(std::move(middle));
        out.text.push_back(marker);
        next = run.start + run.length - 1;
    }
    out.text.append(label.substr(next));
    if (out.letter_middles.empty()) out.letter_marker = 0;
    if (out.digit_middles.empty()) out.digit_marker = 0;
    return out;
}

LibraryAnswer library_map_shortened(std::u32string_view label) {
    const ShortenedLabel shortened = shorten(label);
    auto answer = library_map(shortened.text);
    if (answer.rc == IDN2_OK && !shortened.restore(answer.mapped)) answer = library_map(label);
    return answer;
}

// Code points the library must not see as they are get a stand-in in the label and their own
// mapping back afterwards, in order. The library applies the bidi rule to what it sees, so a
// stand-in has the bidi class of the code point it stands for (in the classes that rule tells
// apart): a refused Hebrew punctuation mark at the end of a right-to-left label must stay an "R" to
// the library, not become a neutral that the rule forbids there. Every stand-in is accepted by
// both of the library's tables, maps to itself, is never the mapping of another code point, never
// composes with a neighbour and does not join (or, for marks, is transparent like the mark).
enum class BidiGroup { Neutral, L, R, AL, EN, AN, NSM };

struct StandInKind {
    BidiGroup group;
    // Alternatives, so that one not already in the label can be picked; for the neutral ones, the
    // ASCII character that composes into each with a following U+0338.
    std::pair<char32_t, char32_t> candidates[3];
};

constexpr StandInKind kStandInKinds[] = {
    // Mathematical relations, bidi class ON: the rule treats them like ASCII punctuation (classes
    // ES, CS and ET behave the same everywhere in it).
    {BidiGroup::Neutral, {{0x2260, U'='}, {0x226E, U'<'}, {0x226F, U'>'}}},
    {BidiGroup::L, {{0xA500, 0}, {0xA501, 0}, {0xA502, 0}}},     // Vai syllables
    {BidiGroup::R, {{0x0800, 0}, {0x0801, 0}, {0x0802, 0}}},     // Samaritan letters
    {BidiGroup::AL, {{0x0780, 0}, {0x0781, 0}, {0x0782, 0}}},    // Thaana letters (non-joining)
    {BidiGroup::EN, {{U'0', 0}, {U'1', 0}, {U'2', 0}}},          // ASCII digits not in the label
    {BidiGroup::AN, {{0x0660, 0}, {0x0661, 0}, {0x0662, 0}}},    // Arabic-Indic digits
    {BidiGroup::NSM, {{0x0E31, 0}, {0x0E34, 0}, {0x0E35, 0}}},   // Thai marks of combining class 0
};

BidiGroup bidi_group(char32_t c) {
    switch (fribidi_get_bidi_type(static_cast<FriBidiChar>(c))) {
        case FRIBIDI_TYPE_LTR: return BidiGroup::L;
        case FRIBIDI_TYPE_RTL: return BidiGroup::R;
        case FRIBIDI_TYPE_AL: return BidiGroup::AL;
        case FRIBIDI_TYPE_EN: return BidiGroup::EN;
        case FRIBIDI_TYPE_AN: return BidiGroup::AN;
        case FRIBIDI_TYPE_NSM: return BidiGroup::NSM;
        default: return BidiGroup::Neutral;
    }
}

struct StandIns {
    std::u32string text;
    char32_t stand_in[std::size(kStandInKinds)] = {};  // per kind, 0 until a code point needs it
    std::vector<char32_t> mappings;                    // one code point per stand-in, in order

    bool is_stand_in(char32_t c) const {
        for (char32_t s : stand_in) {
            if (s != 0 && s == c) return true;
        }
        return false;
    }

    bool restore(std::u32string& mapped) const {
        size_t count = 0;
        for (char32_t c : mapped) count += is_stand_in(c) ? 1 : 0;
        if (count != mappings.size()) return false;
        std::u32string out;
        count = 0;
        for (char32_t c : mapped) {
            if (is_stand_in(c)) {
                out.push_back(mappings[count++]);
            } else {
                out.push_back(c);
            }
        }
        mapped = std::move(out);
        return true;
    }
};

// The library also applies the IDNA2008 code point table, which refuses symbols and emoji that
// UTS #46 accepts. Its transitional mode skips that table and maps like the non-transitional
// one for everything but four deviations, which the non-transitional call accepts on their own
// or refuses for other reasons; so a code point refused alone only by that table is one that
// the transitional call accepts.
std::optional<std::u32string> symbol_mapping(char32_t c) {
    const std::u32string single(1, c);
    if (c < 0x80 || library_map(single).rc != IDN2_DISALLOWED) return std::nullopt;
    auto transitional = library_map(single, IDN2_TRANSITIONAL);
    if (transitional.rc != IDN2_OK) return std::nullopt;
    return std::move(transitional.mapped);
}

std::optional<StandIns> stand_in(std::u32string_view label, bool symbols) {
    StandIns out;
    // '=', '<' and '>' compose with a later U+0338, so they stay when one is present.
    const bool composing = label.find(0x0338) != std::u32string_view::npos;
    // Picks the stand-in of a kind on first use: neither it nor what composes to it may be present.
    const auto stand_in_for = [&](char32_t mapped) -> char32_t {
        const BidiGroup group = bidi_group(mapped);
        for (size_t k = 0; k < std::size(kStandInKinds); ++k) {
            if (kStandInKinds[k].group != group) continue;
            if (out.stand_in[k] != 0) return out.stand_in[k];
            for (const auto& [symbol, base] : kStandInKinds[k].candidates) {
                if (label.find(symbol) == std::u32string_view::npos &&
                    (base == 0 || label.find(base) == std::u32string_view::npos)) {
                    return out.stand_in[k] = symbol;
                }
            }
            return 0;
        }
        return 0;
    };
    for (char32_t c : label) {
        std::optional<std::u32string> mapping;
        if (maps_to_hyphen(c)) {
            mapping = U"-";
        } else if (c < 0x80 && !detail::is_ascii_alphanumeric(c) && c != U'.' &&
                   !(composing && (c == U'=' || c == U'<' || c == U'>'))) {
            // The library refuses ASCII other than letters, digits and hyphens next to non-ASCII.
            mapping = std::u32string(1, c);
        } else if (symbols) {
            mapping = symbol_mapping(c);
        }
        if (!mapping) {
            out.text.push_back(c);
            continue;
        }
        for (char32_t mapped : *mapping) {
            const char32_t symbol = stand_in_for(mapped);
            if (symbol == 0) return std::nullopt;
            out.text.push_back(symbol);
            out.mappings.push_back(mapped);
        }
    }
    return out;
}

// UTS #46 mapping, normalisation and validation of one label that is not plain ASCII.
std::optional<std::u32string> map_label(std::u32string_view label) {
    auto neutral = stand_in(label, false);
    if (!neutral) return std::nullopt;
    auto answer = library_map_shortened(neutral->text);
    if (answer.rc == IDN2_DISALLOWED) {
        neutral = stand_in(label, true);
        answer = library_map_shortened(neutral->text);
    }
    if (answer.rc != IDN2_OK || !neutral->restore(answer.mapped)) return std::nullopt;
    return std::move(answer.mapped);
}

// An A-label must decode to a non-ASCII label that is already in its mapped, valid form.
bool valid_ace_label(std::u32string_view label) {
    if (!is_ascii(label)) return false;
    auto decoded = detail::punycode_decode(ascii_text(label.substr(4)));
    if (!decoded || decoded->empty() || is_ascii(*decoded)) return false;
    if (decoded->find(U'.') != std::u32string::npos || starts_with_ace_prefix(*decoded)) return false;
    auto mapped = map_label(*decoded);
    return mapped && *mapped == *decoded;
}

// The STD3 rules and DNS length limits that strict processing adds.
bool strict_checks_pass(std::u32string_view mapped, std::string_view ascii) {
    for (char32_t c : mapped) {
        if (c == 0x2260 || c == 0x226E || c == 0x226F) return false;  // valid only as decomposed ASCII
    }
    std::string_view name = ascii;
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);  // the root label
    if (name.empty() || name.size() > 253) return false;
    size_t label_length = 0;
    for (char c : name) {
        if (c == '.') {
            if (label_length == 0) return false;
            label_length = 0;
            continue;
        }
        const bool ldh = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ldh || ++label_length > 63) return false;
    }
    return label_length > 0;
}

Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
    std::vector<std::u32string> labels;
    for (auto& raw : split(detail::decode_utf8(domain), is_label_separator)) {
        if (is_ascii(raw)) {
            for (char32_t& c : raw) c = ascii_lower(c);
            labels.push_back(std::move(raw));
            continue;
        }
        auto mapped = map_label(raw);
        if (!mapped) return make_error(kIdnaError);
        for (auto& piece : split(*mapped, is_full_stop)) labels.push_back(std::move(piece));
    }
    std::string out;
    std::u32string unicode;
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::u32string& label = labels[i];
        if (i != 0) {
            out.push_back('.');
            unicode.push_back(U'.');
        }
        unicode += label;
        if (starts_with_ace_prefix(label)) {
            if (!valid_ace_label(label)) return make_error(kIdnaError);
            out += ascii_text(label);
        } else if (is_ascii(label)) {
            out += ascii_text(label);
        } else {
            auto encoded = detail::punycode_encode(label);
            if (!encoded) return make_error(kIdnaError);
            out += "xn--" + *encoded;
        }
    }
    if (be_strict && !strict_checks_pass(unicode, out)) return make_error(kIdnaError);
    return out;
}

bool needs_full_processing(std::string_view domain) {
    size_t label_start = 0;
    for (size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return true;
        if (i == domain.size() || domain[i] == '.') {
            const std::string_view label = domain.substr(label_start, i - label_start);
            if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
                label[3] == '-') {
                return true;
            }
            label_start = i + 1;
        }
    }
    return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    std::string result;
    if (!be_strict && !needs_full_processing(domain)) {
        // For ASCII without A-labels the whole of UTS #46 reduces to lower-casing.
        result.assign(domain);
        for (char& c : result) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    } else {
        auto processed = uts46_to_ascii(domain, be_strict);
        if (!processed) return processed;
        result = std::move(*processed);
    }
    if (result.empty()) return make_error(kIdnaError);
    for (char c : result) {
        if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return make_error("invalid domain character");
        }
    }
    return result;
}

}  // namespace dravlen::fw::url
