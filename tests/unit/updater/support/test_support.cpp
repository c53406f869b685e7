/*
 * Makes real minisign keys and signatures by running the command in a scratch folder. Key making
 * and signing build an argument list, pass it to run(), which waits for the program to end, and
 * then read back the file it wrote as base64. A failed command becomes an exception, with the
 * program's output left in minisign.log beside the files.
 */
#include "tests/unit/updater/support/test_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace dravlen::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "dravlen-updater-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Actions run in the order added, so descriptor 1 is already the log when it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so the wait is repeated.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey make_minisign_key(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
    if (run({"minisign", "-G", "-W", "-f", "-p", key.public_file, "-s", key.secret_file}, dir / "minisign.log") != 0) {
        throw std::runtime_error("minisign -G failed, see " + (dir / "minisign.log").string());
    }
    key.public_b64 = base64(read_text(key.public_file));
    return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy,
                          const std::string& trusted_comment) {
    const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file, "-m", file, "-x", sig};
    // Position 2 is right after "-S".
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    if (!trusted_comment.empty()) {
        argv.push_back("-t");
        argv.push_back(trusted_comment);
    }
    if (run(argv, file.parent_path() / "minisign.log") != 0) throw std::runtime_error("minisign -S failed");
    return base64(read_text(sig));
}

}  // namespace dravlen::test
