// The Windows helpers against the real system (under Wine in CI): the Winsock probe and WinHTTP
// against loopback servers of the test's own, detached process start, private folder access lists
// and the system facts.
// Winsock must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/base/private_folder.hpp"
#include "framework/core/facilities/os_facts.hpp"
#include "framework/core/net/system_proxy.hpp"
#include "framework/core/net/tcp_probe.hpp"
#include "framework/core/updater/http_client.hpp"
#include "framework/core/updater/launcher.hpp"
#include "framework/os/win32/system_text.hpp"
#include "framework/os/win32/winhttp_get.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dravlen::fw;
using os::win32::error_text;

// A loopback listener on a free port. With a responder it answers each connection once with what the
// responder makes of the request's first line; without one it only accepts.
class LoopbackServer {
public:
    using Responder = std::function<std::string(const std::string& request_line)>;

    explicit LoopbackServer(Responder responder = nullptr) : responder_(std::move(responder)) {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listener_ == INVALID_SOCKET || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("loopback listener: " + error_text(static_cast<DWORD>(::WSAGetLastError())));
        }
        int len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        ::closesocket(listener_);
        thread_.join();
        ::WSACleanup();
    }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    // A connection the kernel completed is counted only once this thread has taken it: a probe
    // that only connects can be back before that.
    bool wait_accepted(int count, std::chrono::seconds bound = std::chrono::seconds(60)) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (accepted_ < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void serve() {
        while (!stop_) {
            SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            ++accepted_;
            if (responder_) {
                std::string request;
                char buf[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = ::recv(client, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, static_cast<std::size_t>(n));
                }
                const std::string answer = responder_(request.substr(0, request.find("\r\n")));
                std::size_t sent = 0;
                while (sent < answer.size()) {
                    const int n = ::send(client, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                ::shutdown(client, SD_SEND);
            }
            ::closesocket(client);
        }
    }

    Responder responder_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A port that was free a moment ago and has no listener now.
std::uint16_t closed_port() {
    std::uint16_t port = 0;
    {
        LoopbackServer probe_only;
        port = probe_only.port();
    }
    return port;
}

TEST(Win32TcpProbe, ConnectsToAListenerAndReportsARefusalWithTheSystemsText) {
    LoopbackServer server;
    auto reached = net::probe_tcp("127.0.0.1", server.port());
    EXPECT_TRUE(reached.ok()) << reached.error();

    auto refused = net::probe_tcp("127.0.0.1", closed_port(), std::chrono::seconds(5));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), error_text(WSAECONNREFUSED));
}

TEST(Win32TcpProbe, ANameThatDoesNotResolveFailsWithTheResolversText) {
    auto unresolved = net::probe_tcp("no-such-host.invalid", 443);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_FALSE(unresolved.error().empty());
    EXPECT_NE(unresolved.error(), "no address");
}

std::string http_answer(const std::string& status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + body;
}

struct HttpCase {
    const char* name;
    const char* path;
    bool ok;
    long status;
    const char* body;
    const char* error_part;
};

TEST(Win32HttpClient, StatusBodyAndLimitsTable) {
    LoopbackServer server([](const std::string& line) {
        if (line.find(" /manifest ") != std::string::npos) return http_answer("200 OK", R"({"version":"2.0.0"})");
        if (line.find(" /empty ") != std::string::npos) return http_answer("204 No Content", "");
        if (line.find(" /missing ") != std::string::npos) return http_answer("404 Not Found", "not here");
        if (line.find(" /moved ") != std::string::npos) {
            return std::string(
                "HTTP/1.1 302 Found\r\nLocation: /manifest\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        if (line.find(" /big ") != std::string::npos) return http_answer("200 OK", std::string(5000, 'b'));
        if (line.find(" /short ") != std::string::npos) {
            return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this");
        }
        return http_answer("500 Internal Server Error", "");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    updater::http::Options options;
    options.allow_http = true;
    options.connect_timeout = std::chrono::seconds(20);
    options.stall_timeout = std::chrono::seconds(20);

    const HttpCase cases[] = {
        {"manifest", "/manifest", true, 200, R"({"version":"2.0.0"})", ""},
        {"no content", "/empty", true, 204, "", ""},
        {"not found: status only, body unread", "/missing", true, 404, "", ""},
        {"redirect followed", "/moved", true, 200, R"({"version":"2.0.0"})", ""},
        {"over the limit", "/big", false, 0, "", "larger than 1000 bytes"},
        {"cut short", "/short", false, 0, "", "failed"},
    };
    for (const auto& c : cases) {
        std::string body;
        auto got = updater::http::get(base + c.path, "application/json", options, 1000,
                                      [&](std::span<const std::uint8_t> piece) {
                                          body.append(piece.begin(), piece.end());
                                          return true;
                                      });
        ASSERT_EQ(got.ok(), c.ok) << c.name << ": " << (got.ok() ? "" : got.error());
        if (c.ok) {
            EXPECT_EQ(got->status, c.status) << c.name;
            EXPECT_EQ(body, c.body) << c.name;
            EXPECT_EQ(got->body_bytes, body.size()) << c.name;
        } else {
            EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.name << ": " << got.error();
        }
    }
}

TEST(Win32HttpClient, RefusesPlainHttpUnlessAllowedAndASinkThatGivesUp) {
    LoopbackServer server([](const std::string&) { return http_answer("200 OK", "payload"); });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/x";
    auto keep = [](std::span<const std::uint8_t>) { return true; };

    updater::http::Options strict;  // https only, as in the product
    auto refused = updater::http::get(url, "*/*", strict, 1000, keep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(server.accepted(), 0) << "no connection may be made for a refused scheme";

    // A test build's own CA that cannot be read is an error, not a quiet fall-back to the system store.
    updater::http::Options with_ca;
    with_ca.extra_ca_file = "C:/no-such-folder/ca.pem";
    auto no_ca = updater::http::get("https://127.0.0.1:1/x", "*/*", with_ca, 1000, keep);
    ASSERT_FALSE(no_ca.ok());
    EXPECT_NE(no_ca.error().find("cannot read the CA file"), std::string::npos) << no_ca.error();

    updater::http::Options allowed;
    allowed.allow_http = true;
    auto gave_up = updater::http::get(url, "*/*", allowed, 1000, [](std::span<const std::uint8_t>) { return false; });
    ASSERT_FALSE(gave_up.ok());
    EXPECT_EQ(gave_up.error(), "the response body could not be taken");
}

TEST(Win32HttpClient, AnUnreachableServerFailsWithWinHttpsText) {
    updater::http::Options options;
    options.allow_http = true;
    auto failed = updater::http::get("http://127.0.0.1:" + std::to_string(closed_port()) + "/", "*/*", options, 1000,
                                     [](std::span<const std::uint8_t>) { return true; });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("GET http://127.0.0.1:", 0), 0u) << failed.error();
}

// The user's Internet Options proxy for the test's length, as the Internet Options dialog stores
// it: the binary DefaultConnectionSettings value (a version-0x46 record: a counter, the flags
// 1 direct / 2 fixed proxy / 4 PAC file / 8 detection, then the length-prefixed proxy, bypass and
// script texts), which WinHttpGetIEProxyConfigForCurrentUser reads. Whatever was there before is
// put back. The setting is the user's, shared by every test program CTest runs at once in the same
// prefix, so its holder excludes the others for as long as it lives.
class UserProxySettings {
public:
    UserProxySettings(DWORD flags, const std::string& proxy, const std::string& bypass, const std::string& script = "")
        : turn_(::CreateMutexW(nullptr, FALSE, L"Local\\dravlen-tests-user-proxy-settings")) {
        ::WaitForSingleObject(turn_, INFINITE);
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = 0;
        if (::RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            ::RegQueryValueExW(key_, kValue, nullptr, nullptr, old_.data(), &size);
            had_old_ = true;
        }
        std::vector<BYTE> record;
        auto dword = [&record](DWORD v) {
            for (int i = 0; i < 4; ++i) record.push_back(static_cast<BYTE>(v >> (8 * i)));
        };
        auto text = [&](const std::string& t) {
            dword(static_cast<DWORD>(t.size()));
            record.insert(record.end(), t.begin(), t.end());
        };
        dword(0x46);
        dword(1);
        dword(flags);
        text(proxy);
        text(bypass);
        text(script);
        record.resize(record.size() + 32, 0);
        ::RegSetValueExW(key_, kValue, 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    }
    ~UserProxySettings() {
        if (had_old_) {
            ::RegSetValueExW(key_, kValue, 0, REG_BINARY, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            ::RegDeleteValueW(key_, kValue);
        }
        ::RegCloseKey(key_);
        ::ReleaseMutex(turn_);
        ::CloseHandle(turn_);
    }
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
    HANDLE turn_;
    HKEY key_ = nullptr;
    std::vector<BYTE> old_;
    bool had_old_ = false;
};

constexpr DWORD kDirect = 1;
constexpr DWORD kFixedProxy = 2;
constexpr DWORD kScript = 4;

TEST(Win32SystemProxy, TheUsersFixedProxyAndItsBypassList) {
    {
        UserProxySettings settings(kDirect | kFixedProxy, "127.0.0.1:3128", "*.intranet.test;<local>");
        const std::vector<std::string> proxy{"http://127.0.0.1:3128"};
        const std::vector<std::string> direct{"direct://"};
        struct Case {
            const char* url;
            const std::vector<std::string>& expected;
        };
        const Case cases[] = {
            {"https://wb.example/", proxy},          {"http://wb.example:8080/x", proxy},
            {"https://wiki.intranet.test/", direct}, {"http://printer/", direct},
            {"http://127.0.0.1:9/", direct},  // the engine never sends loopback to a proxy
        };
        for (const auto& c : cases) {
            auto found = net::system_proxies_for(c.url);
            ASSERT_TRUE(found.ok()) << c.url << ": " << found.error();
            EXPECT_EQ(*found, c.expected) << c.url;
        }
    }
    UserProxySettings none(kDirect, "", "");
    auto found = net::system_proxies_for("https://wb.example/");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, std::vector<std::string>{"direct://"});
}

TEST(Win32SystemProxy, APacFileOfTheUsersSettingsIsRunForTheUrl) {
    LoopbackServer pac([](const std::string&) {
        return http_answer("200 OK",
                           "function FindProxyForURL(url, host) {"
                           " return host == 'wb.example' ? 'PROXY 127.0.0.1:3128; DIRECT' : 'DIRECT'; }",
                           "Content-Type: application/x-ns-proxy-autoconfig\r\n");
    });
    // A fixed proxy besides the script: the script's answer is the one that counts.
    UserProxySettings settings(kDirect | kScript | kFixedProxy, "127.0.0.1:9", "",
                               "http://127.0.0.1:" + std::to_string(pac.port()) + "/proxy.pac");
    auto found = net::system_proxies_for("https://wb.example/");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, (std::vector<std::string>{"http://127.0.0.1:3128"}));
    auto other = net::system_proxies_for("https://elsewhere.example/");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(*other, std::vector<std::string>{"direct://"});
}

// The workbench probe as the program runs it: the proxy the user's settings name must take the
// connection; the workbench host itself is never looked up then (this one would not resolve).
TEST(Win32SystemProxy, TheProbeGoesToTheUsersProxyAndFailsWhenItIsDown) {
    LoopbackServer proxy;
    {
        UserProxySettings settings(kDirect | kFixedProxy, "127.0.0.1:" + std::to_string(proxy.port()), "");
        auto reached = net::probe_for_url("https://wb.invalid/", "wb.invalid", 443);
        EXPECT_TRUE(reached.ok()) << reached.error();
        EXPECT_TRUE(proxy.wait_accepted(1)) << "the probe never reached the proxy";
        EXPECT_EQ(proxy.accepted(), 1);
    }
    const std::uint16_t down = closed_port();
    UserProxySettings settings(kDirect | kFixedProxy, "127.0.0.1:" + std::to_string(down), "");
    auto refused = net::probe_for_url("https://wb.invalid/", "wb.invalid", 443);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "proxy http://127.0.0.1:" + std::to_string(down) + ": " + error_text(WSAECONNREFUSED));
}

// Wine takes the automatic access type and goes direct with it (its WinHttpOpen knows only the
// default and the named proxy, dlls/winhttp/session.c), so under Wine the older systems' way is
// what can be shown: the user's proxy, looked up and set on each request.
TEST(Win32HttpClient, WithTheUsersSettingsTheUpdateCheckGoesThroughTheirProxy) {
    std::vector<std::string> seen;
    std::mutex seen_lock;
    LoopbackServer proxy([&](const std::string& line) {
        std::lock_guard lock(seen_lock);
        seen.push_back(line);
        return http_answer("200 OK", "through the proxy");
    });
    UserProxySettings settings(kDirect | kFixedProxy, "127.0.0.1:" + std::to_string(proxy.port()), "");
    updater::http::Options options;
    options.allow_http = true;
    std::string body;
    auto got = os::win32::winhttp_get(os::win32::ProxyChoice::UserSettings, "http://updates.example/latest.json",
                                      "application/json", options, 1000, [&](std::span<const std::uint8_t> piece) {
                                          body.append(piece.begin(), piece.end());
                                          return true;
                                      });
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(body, "through the proxy");
    std::lock_guard lock(seen_lock);
    ASSERT_EQ(seen.size(), 1u) << "one request, to the proxy";
    // A proxy is asked for the absolute address; Wine writes the default port into it, Windows not.
    EXPECT_TRUE(seen[0] == "GET http://updates.example/latest.json HTTP/1.1" ||
                seen[0] == "GET http://updates.example:80/latest.json HTTP/1.1")
        << seen[0];
}

TEST(Win32HttpClient, AProxyThatWantsAPasswordGetsNoneAndItsRefusalIsTheAnswer) {
    LoopbackServer proxy([](const std::string&) {
        return http_answer("407 Proxy Authentication Required", "", "Proxy-Authenticate: Basic realm=\"corp\"\r\n");
    });
    UserProxySettings settings(kDirect | kFixedProxy, "127.0.0.1:" + std::to_string(proxy.port()), "");
    updater::http::Options options;
    options.allow_http = true;
    auto got =
        os::win32::winhttp_get(os::win32::ProxyChoice::UserSettings, "http://updates.example/latest.json",
                               "application/json", options, 1000, [](std::span<const std::uint8_t>) { return true; });
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->status, 407);
    EXPECT_EQ(proxy.accepted(), 1) << "no second try without credentials to give";
}

class Win32Folder : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = create_private_folder({}, "dravlen-win32-test-");
        ASSERT_TRUE(made.ok()) << made.error();
        dir_ = *made;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(Win32Folder, PrivateFolderGrantsNobodyButTheUserAndTheSystem) {
    // Windows keeps the access list exactly as made (one entry, protected from inheritance); Wine
    // keeps the folder's Unix mode and reports it as entries of its own, so what is checked is what
    // both promise: the user has full access and nobody else but the system itself has any.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(dir_.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no access list: everyone may enter";

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(TOKEN_USER) char buffer[256];
    DWORD size = sizeof buffer;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, buffer, size, &size));
    ::CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;

    bool user_has_full_access = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        wchar_t* text = nullptr;
        ::ConvertSidToStringSidW(sid, &text);
        const std::string name = text != nullptr ? os::win32::narrow(text) : "?";
        ::LocalFree(text);
        if (::EqualSid(sid, user)) {
            user_has_full_access = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
            continue;
        }
        EXPECT_TRUE(::IsWellKnownSid(sid, WinLocalSystemSid)) << "access granted to " << name;
    }
    EXPECT_TRUE(user_has_full_access);
    ::LocalFree(descriptor);
}

bool wait_for(const fs::path& file) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(file);
}

fs::path system_program(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
    return fs::path(std::wstring(dir, n)) / name;
}

TEST_F(Win32Folder, StartsADetachedProgramInTheGivenFolderWithItsArgumentsIntact) {
    // cmd's "echo" writes its argument's text as given; the quotes and spaces survive the command line.
    const std::string cmd = os::win32::narrow(system_program(L"cmd.exe").wstring());
    auto started = updater::start_detached({cmd, "/c", "echo started>marker.tmp&& move marker.tmp marker"}, dir_);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(wait_for(dir_ / "marker")) << "the program did not run in " << dir_.string();
    std::ifstream in(dir_ / "marker");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.substr(0, 7), "started");
}

TEST_F(Win32Folder, AProgramThatCannotStartIsReportedWithTheSystemsText) {
    auto missing = updater::start_detached({(dir_ / "no-such-installer.exe").string()}, dir_);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "cannot start the installer: " + error_text(ERROR_FILE_NOT_FOUND));

    auto relative = updater::start_detached({"cmd.exe", "/c", "exit"}, dir_);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.error(), "the installer's program must be an absolute path");

    std::ofstream(dir_ / "not-a-program.exe") << "plain text";
    EXPECT_FALSE(updater::start_detached({(dir_ / "not-a-program.exe").string()}, dir_).ok());
}

TEST(Win32OsFacts, DescribeAWindowsSystem) {
    const OsFacts facts = current_os_facts();
    EXPECT_EQ(facts.family, "windows");
    EXPECT_EQ(facts.os_type, "windows");
    EXPECT_EQ(facts.platform, "windows");
    EXPECT_EQ(facts.exe_extension, "exe");
    EXPECT_EQ(facts.arch, "x86_64");
    // "major.minor.build", all numbers.
    int dots = 0;
    for (char c : facts.version) {
        if (c == '.')
            ++dots;
        else
            EXPECT_TRUE(c >= '0' && c <= '9') << facts.version;
    }
    EXPECT_EQ(dots, 2) << facts.version;
}

}  // namespace
