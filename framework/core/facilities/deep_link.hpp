#pragma once
// Links of the program's own schemes. A command line carries a link only when it is exactly the
// program path plus one argument that parses as a URL of a configured scheme.

#include <functional>
#include <string>
#include <vector>

#include "framework/core/app/facility.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {

class DeepLinkFacility final : public Facility {
public:
    using Subscriber = std::function<void(const std::string& payload_json)>;

    explicit DeepLinkFacility(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
    std::string_view name() const override { return "deep-link"; }
    // Each scheme must be one the program can own (check_own_link_scheme).
    Result<void> check_configuration() const override;
    Result<void> initialize(App& app) override;

    // The links this process was started with (empty when the command line carries none).
    Result<std::vector<url::Url>> current_links() const { return current_; }
    Result<void> register_schemes(App& app);
    void subscribe(Subscriber subscriber) { subscribers_.push_back(std::move(subscriber)); }

    // A later launch's argument list: when it carries a link, it becomes the current link and every
    // subscriber hears of it, as a JSON array of URL strings.
    void intake(const std::vector<std::string>& args);
    // The links a command line carries by the rule above: what intake would announce for it.
    std::vector<url::Url> links_in(const std::vector<std::string>& args) const;

    const std::vector<std::string>& schemes() const { return schemes_; }

private:
    std::vector<std::string> schemes_;
    std::vector<url::Url> current_;
    std::vector<Subscriber> subscribers_;
};

}  // namespace dravlen::fw
