#pragma once
// Defined by the source that embed_gen writes at build time; use icons.hpp instead.

#include <span>

namespace dravlen::fw::icons::embedded {

std::span<const unsigned char> unread_dot();
std::span<const unsigned char> app_16();
std::span<const unsigned char> app_24();
std::span<const unsigned char> app_32();
std::span<const unsigned char> app_48();
std::span<const unsigned char> app_64();
std::span<const unsigned char> app_256();

}  // namespace dravlen::fw::icons::embedded
