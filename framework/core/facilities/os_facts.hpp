#pragma once
// What the OS-information facility tells pages about the running system. The values come from the
// system's own helpers in framework/os; the facility only serves them.

#include <string>

namespace dravlen::fw {

struct OsFacts {
    std::string arch;           // "x86_64", "aarch64", ...
    std::string exe_extension;  // without the dot; empty where programs have none
    std::string family;         // "unix" or "windows"
    std::string os_type;        // "linux", "windows", ...
    std::string platform;       // "linux", "windows", ...
    std::string version;        // the kernel release or the system's version number
};

OsFacts current_os_facts();

}  // namespace dravlen::fw
