// Records are found again by their type, whatever mix of types the program keeps: named ones and
// file-local ones of the same spelling in several files. With an ordered map this lost records on
// Windows builds, where the runtime orders such types inconsistently.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "framework/core/state/state_registry.hpp"
#include "tests/unit/framework/state_registry_other_file.hpp"

namespace dravlen::fw::test_records {
struct Named {
    int value = 0;
};
struct AlsoNamed {
    int value = 0;
};
template <int N>
struct Numbered {
    int value = N;
};
}  // namespace dravlen::fw::test_records

// File-local records whose names sort after the named ones: MinGW's runtime orders a file-local
// type by address against any other, and any other by name against it, so an ordered map could
// hold such a pair both ways round.
namespace dravlen::zz_local {
namespace {
template <int N>
struct Local {
    int value = N;
};
}  // namespace
}  // namespace dravlen::zz_local

namespace {

using dravlen::zz_local::Local;

struct Record {
    std::string text;
};
struct Route {
    int value = 0;
};
struct Zeta {
    int value = 0;
};
struct Alpha {
    int value = 0;
};

using dravlen::fw::StateRegistry;
namespace records = dravlen::fw::test_records;

TEST(StateRegistry, EveryRecordIsFoundByItsTypeAndFileLocalNamesakesStayApart) {
    StateRegistry registry;
    ASSERT_TRUE(registry.manage(std::make_shared<records::Named>(records::Named{1})));
    ASSERT_TRUE(registry.manage(std::make_shared<Record>(Record{"this file"})));
    ASSERT_TRUE(dravlen::fw::test_records::manage_other_files_record(registry, "the other file"));
    ASSERT_TRUE(registry.manage(std::make_shared<Zeta>(Zeta{3})));
    ASSERT_TRUE(registry.manage(std::make_shared<records::AlsoNamed>(records::AlsoNamed{2})));
    ASSERT_TRUE(registry.manage(std::make_shared<Alpha>(Alpha{4})));
    ASSERT_TRUE(registry.manage(std::make_shared<Route>(Route{5})));

    ASSERT_NE(registry.get<records::Named>(), nullptr);
    EXPECT_EQ(registry.get<records::Named>()->value, 1);
    ASSERT_NE(registry.get<records::AlsoNamed>(), nullptr);
    EXPECT_EQ(registry.get<records::AlsoNamed>()->value, 2);
    ASSERT_NE(registry.get<Zeta>(), nullptr);
    EXPECT_EQ(registry.get<Zeta>()->value, 3);
    ASSERT_NE(registry.get<Alpha>(), nullptr);
    EXPECT_EQ(registry.get<Alpha>()->value, 4);
    ASSERT_NE(registry.get<Route>(), nullptr);
    EXPECT_EQ(registry.get<Route>()->value, 5);
    ASSERT_NE(registry.get<Record>(), nullptr);
    EXPECT_EQ(registry.get<Record>()->text, "this file");
    EXPECT_EQ(dravlen::fw::test_records::other_files_record(registry), "the other file");

    // The first record of a type stays.
    EXPECT_FALSE(registry.manage(std::make_shared<Route>(Route{6})));
    EXPECT_EQ(registry.get<Route>()->value, 5);
}

template <int... N>
void manage_mixed(StateRegistry& registry, std::integer_sequence<int, N...>) {
    ((registry.manage(std::make_shared<Local<N>>()), registry.manage(std::make_shared<records::Numbered<N>>())), ...);
}

template <int... N>
int found_mixed(const StateRegistry& registry, std::integer_sequence<int, N...>) {
    return ((registry.get<Local<N>>() != nullptr && registry.get<Local<N>>()->value == N ? 1 : 0) + ...) +
           ((registry.get<records::Numbered<N>>() != nullptr && registry.get<records::Numbered<N>>()->value == N ? 1
                                                                                                                 : 0) +
            ...);
}

TEST(StateRegistry, ManyRecordsOfBothKindsAreAllFound) {
    StateRegistry registry;
    constexpr auto kinds = std::make_integer_sequence<int, 24>();
    manage_mixed(registry, kinds);
    EXPECT_EQ(found_mixed(registry, kinds), 48);
}

TEST(StateRegistry, AnUnmanagedTypeIsNotFound) {
    StateRegistry registry;
    ASSERT_TRUE(registry.manage(std::make_shared<Record>(Record{"x"})));
    EXPECT_EQ(registry.get<Route>(), nullptr);
}

}  // namespace
