// The settings file: what loads as a choice, what loads as none, and that a file the loader
// rejects is left exactly as it was.

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "src/common/prefs.hpp"
#include "src/common/regions.hpp"

namespace dravlen::shell {
namespace {

using testing::make_temp_dir;
using testing::read_text;
using testing::write_text;

struct LoadCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> region;
};

class LoadPrefs : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadPrefs, LoadsFromARealFileAndNeverRewritesIt) {
    auto dir = make_temp_dir();
    auto file = dir / "shell.json";
    write_text(file, GetParam().bytes);
    EXPECT_EQ(load_prefs(file).region, GetParam().region);
    EXPECT_EQ(read_text(file), GetParam().bytes);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadPrefs,
    ::testing::Values(
        LoadCase{"object", R"({"region":"intl"})", "intl"},
        LoadCase{"other_members_ignored", R"({"theme":"dark","region":"intl","n":[1,{"region":5}]})", "intl"},
        LoadCase{"unknown_id_kept", R"({"region":"cn"})", "cn"},
        LoadCase{"json_white_space_around", " \t\r\n{\"region\":\"intl\"}\n ", "intl"},
        LoadCase{"one_element_array", R"(["intl"])", "intl"},
        LoadCase{"null_region", R"({"region":null})", std::nullopt},
        LoadCase{"empty_object", "{}", std::nullopt},
        LoadCase{"array_of_null", "[null]", std::nullopt},
        LoadCase{"empty_array", "[]", std::nullopt},
        LoadCase{"two_element_array", R"(["intl","cn"])", std::nullopt},
        LoadCase{"bare_string", R"("intl")", std::nullopt},
        LoadCase{"number_region", R"({"region":5})", std::nullopt},
        LoadCase{"array_of_number", "[5]", std::nullopt},
        LoadCase{"duplicate_region", R"({"region":"intl","region":"cn"})", std::nullopt},
        LoadCase{"trailing_text", R"({"region":"intl"} x)", std::nullopt},
        LoadCase{"two_values", R"({"region":"intl"}{})", std::nullopt},
        LoadCase{"byte_order_mark", "\xEF\xBB\xBF{\"region\":\"intl\"}", std::nullopt},
        LoadCase{"invalid_utf8_outside_strings", "{\"region\":\"intl\"}\xFF", std::nullopt},
        LoadCase{"invalid_utf8_in_other_member", "{\"region\":\"intl\",\"x\":\"\xC0\xAF\"}", std::nullopt},
        LoadCase{"non_json_white_space", "\v{\"region\":\"intl\"}", std::nullopt},
        LoadCase{"truncated", R"({"region":"in)", std::nullopt},
        LoadCase{"empty_file", "", std::nullopt},
        LoadCase{"junk_after_nul", std::string("{\"region\":\"intl\"}\0junk", 22), std::nullopt},
        LoadCase{"nul_after_value", std::string("{\"region\":\"intl\"}\0", 18), std::nullopt},
        LoadCase{"nul_inside_value", std::string("{\"region\":\"in\0tl\"}", 18), std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LoadPrefsPath, MissingPathOrFileIsNoChoice) {
    EXPECT_FALSE(load_prefs(std::nullopt).region);
    EXPECT_FALSE(load_prefs(std::filesystem::path("/nonexistent/dravlen/shell.json")).region);
}

TEST(SavePrefs, WritesTheCompactRecordCreatingFolders) {
    auto dir = make_temp_dir();
    auto file = dir / "a" / "b" / "shell.json";
    ASSERT_TRUE(save_prefs(file, Prefs{"intl"}).ok());
    EXPECT_EQ(read_text(file), R"({"region":"intl"})");
    EXPECT_EQ(read_text(file).size(), 17u);
    ASSERT_TRUE(save_prefs(file, Prefs{}).ok());
    EXPECT_EQ(read_text(file), R"({"region":null})");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
    std::filesystem::remove_all(dir);
}

TEST(SavePrefs, NoPathSucceedsWithoutWriting) { EXPECT_TRUE(save_prefs(std::nullopt, Prefs{"intl"}).ok()); }

TEST(RegionUrl, NormalisationRemovesSurroundingSpaceAndTrailingSlashes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://app.dravlen.com", "https://app.dravlen.com"},
        {"https://app.dravlen.com///", "https://app.dravlen.com"},
        {"  https://app.dravlen.com/ \n", "https://app.dravlen.com"},
        {"\u3000https://app.dravlen.com/\u00A0", "https://app.dravlen.com"},
        {"https://app.dravlen.com/path/", "https://app.dravlen.com/path"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_region_url(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dravlen::shell
