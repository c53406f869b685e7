#include "framework/backends/gtk/session/activation.hpp"

#include <utility>

namespace dravlen::fw::gtk {
namespace {

std::string& pending() {
    static std::string token;
    return token;
}

}  // namespace

void offer_activation_token(std::string token) { pending() = std::move(token); }

std::string take_activation_token() { return std::exchange(pending(), std::string()); }

}  // namespace dravlen::fw::gtk
