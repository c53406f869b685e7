#pragma once
// A file that this process creates and nobody else: creation fails when anything (a file, a link, a
// folder) already has the name, so nothing planted beforehand is written through or reused.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

class NewFile {
public:
    // Readable and writable by the current user only. Error texts are the system's messages.
    static Result<NewFile> create(const std::filesystem::path& path);

    NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    Result<void> write(std::span<const std::uint8_t> bytes);
    // Closing reports late write errors (a full disk on some file systems), so it is checked.
    Result<void> close();

private:
    static constexpr std::intptr_t kClosed = -1;
    explicit NewFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a descriptor or a handle, by system
};

// The whole content of a file that must be exactly `size` bytes long; a shorter or longer file fails
// with "changed on disk". Links are not followed where the system allows refusing them.
Result<std::vector<std::uint8_t>> read_exactly(const std::filesystem::path& path, std::uint64_t size);

}  // namespace dravlen::fw
