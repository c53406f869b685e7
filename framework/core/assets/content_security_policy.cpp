/*
 * Splits a policy text into directives, appends sources to them and joins them again. Parsing
 * lower-cases directive names and keeps one entry per name, so lookups compare exactly and callers
 * must pass lower-case names. Sources keep their case, because the base64 in hashes and nonces
 * depends on it.
 */
#include "framework/core/assets/content_security_policy.hpp"

#include <algorithm>

namespace dravlen::fw {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

}  // namespace

ContentSecurityPolicy ContentSecurityPolicy::parse(std::string_view text) {
    ContentSecurityPolicy policy;
    while (!text.empty()) {
        std::size_t semi = text.find(';');
        std::string_view part = text.substr(0, semi);
        // When no ';' is left the remainder becomes empty, which ends the loop.
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);

        std::vector<std::string> words = split_words(part);
        if (words.empty()) continue;
        std::string name = lower(std::move(words.front()));
        // The first one wins: "img-src a; IMG-SRC b" keeps only a.
        if (policy.find(name) != nullptr) continue;
        words.erase(words.begin());
        policy.directives_.push_back({std::move(name), std::move(words)});
    }
    return policy;
}

const CspDirective* ContentSecurityPolicy::find(std::string_view name) const {
    for (const auto& d : directives_) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

void ContentSecurityPolicy::add_source(std::string_view directive, std::string_view source) {
    for (auto& d : directives_) {
        if (d.name == directive) {
            d.sources.emplace_back(source);
            return;
        }
    }
    // A directive of its own replaces default-src for its kind of resource. With "default-src
    // 'self'" and no script-src, adding a hash must therefore give 'self' plus the hash; the hash
    // alone would shut out the page's own script files.
    CspDirective created{std::string(directive), {}};
    // The pointer leads into directives_, so the sources are copied before push_back, which may
    // move the elements.
    if (const CspDirective* fallback = find("default-src")) created.sources = fallback->sources;
    created.sources.emplace_back(source);
    directives_.push_back(std::move(created));
}

std::string ContentSecurityPolicy::text() const {
    std::string out;
    for (const auto& d : directives_) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

}  // namespace dravlen::fw
