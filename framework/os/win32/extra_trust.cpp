/*
 * Reads extra certificate authorities from a PEM file into an in-memory store and judges a
 * server's certificate chain against them. Loading turns each PEM block into a store entry and
 * hands the store to the returned object, which closes it. Checking takes the server's certificate
 * from a WinHTTP request, lets Windows build the chain with the store as extra material, looks for
 * the chain's last certificate in the store, and then applies the system's SSL policy. A match
 * there excuses only the unknown authority; the policy's other objections still refuse the server.
 */
#include "framework/os/win32/extra_trust.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::os::win32 {
namespace {

struct CertFree {
    void operator()(const CERT_CONTEXT* cert) const { ::CertFreeCertificateContext(cert); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { ::CertFreeCertificateChain(chain); }
};

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

}  // namespace

Result<ExtraTrust> ExtraTrust::load(const std::string& file) {
    std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
    if (!in) return make_error("cannot read the CA file " + file);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    HCERTSTORE raw = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (raw == nullptr) return make_error("cannot make a certificate store: " + last_error_text());
    // Takes ownership before the first early return below, so each error path closes the store;
    // raw stays usable as a plain alias.
    ExtraTrust trust(raw);
    int count = 0;
    // Text between blocks is skipped. A begin marker without an end marker stops the scan, and
    // what was added before it still counts.
    for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = pem.substr(at, end + kEnd.size() - at);
        // The first call only measures the decoded size, the second fills the buffer.
        DWORD size = 0;
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                    &size, nullptr, nullptr)) {
            return make_error("the CA file " + file + " holds a damaged certificate");
        }
        std::vector<BYTE> der(size);
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                    der.data(), &size, nullptr, nullptr) ||
            !::CertAddEncodedCertificateToStore(raw, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size,
                                                CERT_STORE_ADD_ALWAYS, nullptr)) {
            return make_error("the CA file " + file + " holds a damaged certificate");
        }
        ++count;
    }
    if (count == 0) return make_error("the CA file " + file + " holds no certificate");
    return trust;
}

Result<void> ExtraTrust::check_server(HINTERNET request) const {
    const CERT_CONTEXT* raw_cert = nullptr;
    DWORD size = sizeof raw_cert;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw_cert, &size) || raw_cert == nullptr) {
        return make_error("the server's certificate cannot be read");
    }
    // WinHTTP hands out a context that the caller must free, hence the owner taken at once.
    std::unique_ptr<const CERT_CONTEXT, CertFree> cert(raw_cert);

    // A writable array, because the usage list takes non-const char pointers.
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {server_auth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* raw_chain = nullptr;
    // The store only offers candidates for building the chain; being in it does not make a
    // certificate trusted, so a chain ending there is still reported as having an untrusted root.
    if (!::CertGetCertificateChain(nullptr, cert.get(), nullptr, static_cast<HCERTSTORE>(store_.get()), &para, 0,
                                   nullptr, &raw_chain)) {
        return make_error("the server's certificate chain cannot be built: " + last_error_text());
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);
    // Must come before the root is looked up: with zero elements, cElement - 1 would wrap around.
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return make_error("the server sent no certificate chain");

    // The chain's last element must be one of our authorities itself, not merely a certificate
    // with the same name.
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    bool ours = false;
    // Each enumeration call frees the context passed to it, and the last one returns null. Leaving
    // early on a match skips that call, so the matching context is freed by hand.
    for (const CERT_CONTEXT* c = nullptr;
         !ours && (c = ::CertEnumCertificatesInStore(static_cast<HCERTSTORE>(store_.get()), c)) != nullptr;) {
        // Equal lengths are established first, so the byte comparison cannot run past the root's
        // encoding.
        if (c->cbCertEncoded == root->cbCertEncoded &&
            std::equal(c->pbCertEncoded, c->pbCertEncoded + c->cbCertEncoded, root->pbCertEncoded)) {
            ours = true;
            ::CertFreeCertificateContext(c);
        }
    }

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // With 0 an authority unknown to the system is left for the policy to report, so a chain
    // outside both sets is refused.
    ssl.fdwChecks = ours ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return make_error("the server's certificate cannot be checked: " + last_error_text());
    }
    // The call's return value only tells whether the check could run; the verdict is in dwError.
    if (status.dwError != 0) return make_error("the server's certificate is not trusted: " + error_text(status.dwError));
    return success();
}

}  // namespace dravlen::fw::os::win32
