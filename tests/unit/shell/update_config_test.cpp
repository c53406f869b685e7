// The update configuration the program hands to the updater, from its build values.

#include <gtest/gtest.h>

#include <string>

#include "framework/core/facilities/os_facts.hpp"
#include "framework/core/semver/version.hpp"
#include "framework/core/updater/minisign.hpp"
#include "src/app/assembly.hpp"

namespace dravlen::shell {
namespace {

TEST(UpdateConfig, NamesThisReleaseAndTrustsAKeyThatParses) {
    const auto built = update_config();
    // The releases this system's program takes: the Linux script, the Windows NSIS installer.
    const std::string os = fw::current_os_facts().os_type;
    ASSERT_TRUE(os == "linux" || os == "windows") << os;
    EXPECT_EQ(fw::updater::platform_key(built), os + "-" + built.arch + (os == "linux" ? "-run" : "-nsis"));
    EXPECT_EQ(built.current_version, "1.0.0");
    EXPECT_EQ(built.release_name, "dravlen");
    EXPECT_EQ(built.user_agent, "DRAVLEN/1.0.0");
    EXPECT_EQ(built.temp_prefix, "dravlen-update-");
    EXPECT_TRUE(fw::semver::Version::parse(built.current_version).ok());
    ASSERT_EQ(built.pubkey_b64.size(), 152u);
    auto parsed = fw::updater::minisign::parse_public_key(built.pubkey_b64);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
}

}  // namespace
}  // namespace dravlen::shell
