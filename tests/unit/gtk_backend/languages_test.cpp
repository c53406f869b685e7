#include "framework/backends/gtk/platform/languages.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

using List = std::vector<std::string>;

TEST(Languages, NormalisesGlibLocaleNamesInOrder) {
    struct Case {
        List names;
        List expected;
    };
    const std::vector<Case> cases = {
        // What GLib derives from LANG=zh_CN.UTF-8: Chinese stays first.
        {{"zh_CN.UTF-8", "zh_CN.utf8", "zh_CN", "zh.UTF-8", "zh.utf8", "zh", "C"}, {"zh-CN", "zh"}},
        {{"en_US.UTF-8", "en_US", "en", "C"}, {"en-US", "en"}},
        // LANGUAGE lists several languages: their order is the user's preference.
        {{"de_DE", "de", "zh_TW", "zh", "C"}, {"de-DE", "de", "zh-TW", "zh"}},
        {{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}, {"sr-RS", "sr"}},
        {{"C", "POSIX"}, {}},
        {{"C.UTF-8", "C"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_language_names(c.names), c.expected);
}

}  // namespace
}  // namespace dravlen::fw::gtk
