// The operating-system helpers' promises that hold on every system: atomic replacement, exclusive
// creation, exact read-back and private folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/base/atomic_file.hpp"
#include "framework/core/base/new_file.hpp"
#include "framework/core/base/private_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dravlen::fw;

// Reads the file as raw bytes, so line endings reach the comparison untouched. A file that cannot
// be opened gives an empty string, just as an empty file does.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Gives each test a folder of its own, made by the very helper that the last test examines.
class OsHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = create_private_folder({}, "dravlen-os-test-");
        // A failed assertion here ends the set-up and gtest skips the test body, so tests may rely
        // on dir_ naming a real folder.
        ASSERT_TRUE(made.ok()) << made.error();
        dir_ = *made;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the tear-down.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(OsHelpers, AtomicWriteCreatesAndReplacesLeavingNothingBeside) {
    const auto file = dir_ / "settings.json";
    ASSERT_TRUE(write_file_atomically(file, "first").ok());
    EXPECT_EQ(slurp(file), "first");
    const std::string big(300000, 'z');  // more than one write of the helper's buffer sizes
    // The sizes go up, down to nothing and up again over the same file. Bytes left from a longer
    // predecessor, or an empty write taken for "nothing to do", would show in the comparison.
    for (const std::string& content : {std::string("second, longer than the first"), std::string(), big}) {
        auto written = write_file_atomically(file, content);
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(slurp(file), content);
        auto read = read_file(file);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, content);
    }
    // Four writes have gone to one name by now, so the folder must hold exactly one entry, the
    // target itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file left behind";
}

TEST_F(OsHelpers, AtomicWriteIntoAMissingFolderFailsWithTheSystemsText) {
    auto written = write_file_atomically(dir_ / "missing" / "settings.json", "x");
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    // The helper must not make the parent folder on its own, not even on the way to failing.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(OsHelpers, ReadFileRefusesMoreThanItsCapAndReportsAMissingFile) {
    put(dir_ / "ten", "0123456789");
    // The cap is inclusive: ten bytes pass with a cap of 10, while a cap of 9 refuses the whole
    // file instead of returning its first nine bytes.
    EXPECT_EQ(read_file(dir_ / "ten", 10).value(), "0123456789");
    auto capped = read_file(dir_ / "ten", 9);
    ASSERT_FALSE(capped.ok());
    EXPECT_EQ(capped.error(), "file too large");
    auto missing = read_file(dir_ / "nothing-here");
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error().empty());
}

TEST_F(OsHelpers, NewFileIsCreatedOnceAndNeverOverAnExistingName) {
    const auto file = dir_ / "installer";
    auto created = NewFile::create(file);
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_TRUE(created->write(bytes_of("part one, ")).ok());
    ASSERT_TRUE(created->write(bytes_of("part two")).ok());
    ASSERT_TRUE(created->close().ok());
    EXPECT_EQ(slurp(file), "part one, part two");

    // The first file is closed by now, so this refusal comes from the name being taken and not
    // from an open handle. The text is read again to show that the failed attempt did not truncate
    // it.
    auto again = NewFile::create(file);
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(again.error().empty());
    EXPECT_EQ(slurp(file), "part one, part two");

    // A folder takes up a name just as a file does.
    fs::create_directory(dir_ / "a-folder");
    EXPECT_FALSE(NewFile::create(dir_ / "a-folder").ok());
}

TEST_F(OsHelpers, ReadExactlyTakesTheAnnouncedSizeAndNothingElse) {
    put(dir_ / "blob", "abcdef");
    auto exact = read_exactly(dir_ / "blob", 6);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(*exact, bytes_of("abcdef"));
    // The blob has six bytes, so 5 stands for a file that has grown since its size was announced
    // and 7 for one that has shrunk. Both give the same message.
    for (std::uint64_t wrong : {5u, 7u}) {
        auto changed = read_exactly(dir_ / "blob", wrong);
        ASSERT_FALSE(changed.ok()) << wrong;
        EXPECT_EQ(changed.error(), "changed on disk");
    }
    EXPECT_FALSE(read_exactly(dir_ / "gone", 1).ok());
}

TEST_F(OsHelpers, PrivateFoldersAreNewUnpredictableAndNamedWithTheirPrefix) {
    std::set<fs::path> seen;
    for (int i = 0; i < 5; ++i) {
        auto made = create_private_folder(dir_, "update-");
        ASSERT_TRUE(made.ok()) << made.error();
        EXPECT_TRUE(fs::is_directory(*made));
        EXPECT_EQ(made->parent_path(), dir_);
        const auto name = made->filename().string();
        EXPECT_EQ(name.rfind("update-", 0), 0u) << name;
        // The prefix has 7 characters and the name must be longer than 7 + 5 = 12, which leaves at
        // least six characters after the prefix.
        EXPECT_GT(name.size(), std::string("update-").size() + 5) << name;
        // insert() reports false in its second member when the path is already in the set.
        EXPECT_TRUE(seen.insert(*made).second) << "a name came twice: " << name;
    }
    auto failed = create_private_folder(dir_ / "no" / "such", "x-");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("cannot create a private folder in "), std::string::npos) << failed.error();
}

}  // namespace
