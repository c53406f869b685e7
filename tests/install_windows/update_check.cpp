// One update attempt of the Windows updater, as the program makes it at start, with what the test
// gives it: endpoint, public key (base64 of the key file), extra CA file (may be empty), current
// version. Prints "installer started", "no update" or "failed: <reason>" and exits 0, 1 or 2.
#include <cstdio>
#include <string>

#include "framework/core/updater/updater.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_check <endpoint> <pubkey-b64> <ca-file|''> <current-version>\n");
        return 64;
    }
    dravlen::fw::updater::Config config;
    config.endpoint = argv[1];
    config.pubkey_b64 = argv[2];
    config.extra_ca_file = argv[3];
    config.current_version = argv[4];
    config.release_name = "dravlen";
    config.user_agent = "DRAVLEN/" + config.current_version;
    // The program's own prefix, which the test looks for to see that nothing is left behind.
    config.temp_prefix = "dravlen-update-";
    const auto outcome = dravlen::fw::updater::update_once(config);
    if (!outcome) {
        std::printf("failed: %s\n", outcome.error().c_str());
        return 2;
    }
    const bool started = *outcome == dravlen::fw::updater::UpdateOutcome::InstallerStarted;
    std::printf("%s\n", started ? "installer started" : "no update");
    return started ? 0 : 1;
}
