#include "tests/unit/framework/state_registry_other_file.hpp"

#include <memory>

namespace {

struct Record {
    std::string text;
};

}  // namespace

namespace dravlen::fw::test_records {

bool manage_other_files_record(StateRegistry& registry, const std::string& text) {
    return registry.manage(std::make_shared<Record>(Record{text}));
}

std::string other_files_record(const StateRegistry& registry) {
    auto record = registry.get<Record>();
    return record ? record->text : "(missing)";
}

}  // namespace dravlen::fw::test_records
