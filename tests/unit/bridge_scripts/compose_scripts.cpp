// Prints what the backends are handed, so the Node test runs the composed text itself:
//   compose_scripts transport <file>   the relay and the input rule on the transport in <file>
//   compose_scripts links              the link rule with the shell's schemes
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/core/bridge/page/page_scripts.hpp"

int main(int argc, char** argv) {
    using dravlen::fw::page::bridge_transport_script;
    using dravlen::fw::page::link_opener_script;
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "transport" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::cout << bridge_transport_script(text.str());
        return 0;
    }
    if (mode == "links" && argc == 2) {
        std::cout << link_opener_script();
        return 0;
    }
    std::cerr << "usage: compose_scripts transport <file> | links\n";
    return 2;
}
