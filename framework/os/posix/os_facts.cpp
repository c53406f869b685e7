#include <sys/utsname.h>

#include "framework/core/facilities/os_facts.hpp"

namespace dravlen::fw {

OsFacts current_os_facts() {
    utsname u{};
    ::uname(&u);
    const std::string machine = u.machine;
    OsFacts facts;
    facts.arch = machine == "amd64" ? "x86_64" : machine;
    facts.exe_extension = "";
    facts.family = "unix";
    facts.os_type = "linux";
    facts.platform = "linux";
    facts.version = u.release;
    return facts;
}

}  // namespace dravlen::fw
