#include "framework/os/posix/fetch/curl_get.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "framework/core/updater/fetch_protocol.hpp"

namespace dravlen::fw::updater::fetch {
namespace {

using http::BodySink;
using http::Options;
using http::Response;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool status_checked = false;
    bool not_success = false;
    bool too_large = false;
    bool sink_refused = false;
};

// A new status line starts a new response (after a redirect or an interim answer): its status
// decides afresh whether the body is wanted.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") t.status_checked = false;
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t.status_checked) {
        t.status_checked = true;
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        if (!is_success(status)) {
            t.not_success = true;
            return 0;  // the body of a refusal is of no use; stop here
        }
        curl_off_t announced = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::uint64_t>(announced) > t.max_bytes) {
            t.too_large = true;
            return 0;
        }
    }
    if (n > t.max_bytes - t.received) {
        t.too_large = true;
        return 0;
    }
    t.received += n;
    if (!(*t.sink)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
        t.sink_refused = true;
        return 0;
    }
    return n;
}

}  // namespace

Result<Response> curl_get(const std::string& url, std::string_view accept, const Options& options,
                          std::uint64_t max_body_bytes, const BodySink& sink) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("the HTTP client could not be created");
    const std::string accept_header = "Accept: " + std::string(accept);
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
    if (!headers) return make_error("the HTTP client could not be created");

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.sink = &sink;
    transfer.max_bytes = max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    std::string proxy;
    // Plain http is refused for the first request and for every redirect alike, so an https
    // address cannot be bounced to an unprotected one.
    const char* protocols = options.allow_http ? "http,https" : "https";

    CURL* c = curl.get();
    bool options_ok = true;
    auto set = [&options_ok](CURLcode rc) { options_ok = options_ok && rc == CURLE_OK; };
    set(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(c, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols));
    set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
    set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects));
    set(curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!options.extra_ca_file.empty()) {
        // With the system's CA directory still configured this adds to the trust, it does not replace it.
        set(curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file.c_str()));
    }
    set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));  // no SIGALRM tricks: signal handling stays the program's
    set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count())));
    set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count())));
    // The client asked the system which proxy serves this address; "direct://" overrides the
    // environment's variables as the system's answer does. An empty text leaves libcurl's own
    // reading of the environment.
    if (options.proxy == "direct://") {
        set(curl_easy_setopt(c, CURLOPT_PROXY, ""));
    } else if (!options.proxy.empty()) {
        // libcurl takes the credentials percent-decoded from the proxy's address, as a URI writes them.
        const auto authority = options.proxy.find("://") + 3;
        proxy = options.proxy_credentials.empty() ? options.proxy
                                                  : options.proxy.substr(0, authority) + options.proxy_credentials +
                                                        "@" + options.proxy.substr(authority);
        set(curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()));
    }
    if (!options.user_agent.empty()) set(curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str()));
    set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text));
    set(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header));
    set(curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body));
    set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer));
    if (!options_ok) return make_error("the HTTP client does not support a required option");

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    if (transfer.too_large) {
        return make_error("the response is larger than " + std::to_string(max_body_bytes) + " bytes");
    }
    if (transfer.sink_refused) return make_error("the response body could not be taken");
    if (transfer.not_success || (rc == CURLE_OK && !is_success(status))) return Response{status, 0};
    if (rc != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
        return make_error("GET " + url + " failed: " + detail);
    }
    return Response{status, transfer.received};
}

}  // namespace dravlen::fw::updater::fetch
