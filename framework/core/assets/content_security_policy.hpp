#pragma once
// A policy as an ordered list of directives, so that sources can be added to one directive while
// the text keeps the configured order and spelling.

#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw {

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

class ContentSecurityPolicy {
public:
    // Directives are separated by ';', sources by ASCII whitespace. Empty directives are skipped
    // and a repeated directive is ignored, as a browser would.
    static ContentSecurityPolicy parse(std::string_view text);

    // Appends a source to the directive. A missing directive is created from default-src's
    // sources first, so the addition only ever widens what the policy already allowed for it.
    void add_source(std::string_view directive, std::string_view source);

    const std::vector<CspDirective>& directives() const { return directives_; }
    const CspDirective* find(std::string_view name) const;

    std::string text() const;

private:
    std::vector<CspDirective> directives_;
};

}  // namespace dravlen::fw
