// The verifier against keys and signatures made by the minisign command itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/updater/config.hpp"
#include "framework/core/updater/manifest.hpp"
#include "framework/core/updater/minisign.hpp"
#include "tests/unit/updater/support/test_support.hpp"

namespace {

namespace ms = dravlen::fw::updater::minisign;
using dravlen::test::base64;
using dravlen::test::base64_decode;

// The verifier takes bytes, not text. The braces pick the constructor from an iterator range,
// since iterators cannot be list elements of this type.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Rewrites one line of a base64 signature file, keeping the rest.
std::string edit_signature_line(const std::string& sig_b64, int line, const std::function<std::string(std::string)>& edit) {
    // There are two layers of base64: the whole file is encoded once for the updater, and inside
    // it the signature lines are base64 again. This removes the outer layer, and an edit deals
    // with the inner one itself.
    std::string text = base64_decode(sig_b64);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line is taken when its newline is found, so text after the last newline would be dropped.
    // Files of four complete lines come through whole.
    for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // Lines count from 0: the untrusted comment, the signature, the trusted comment, and the
    // signature over that comment. at() throws for a line that is not there instead of editing
    // stray memory.
    lines.at(static_cast<std::size_t>(line)) = edit(lines.at(static_cast<std::size_t>(line)));
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return base64(out);
}

// Keys and signatures are made once for the whole suite and shared through static members, as
// making them can mean running a program each time. The tests copy what they alter, so they do not
// depend on their order.
class MinisignVerify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Comes first because the keys, the data file and the signatures are all placed in this
        // folder.
        dir_ = std::make_unique<dravlen::test::TempDir>();
        const auto& d = dir_->path();
        key_ = dravlen::test::make_minisign_key(d, "release");
        other_key_ = dravlen::test::make_minisign_key(d, "other");
        // 28 bytes of script and 100,000 of filler, far more than one block of the hash. On
        // Windows the helper compares this content with the file signed at build time and throws
        // if they differ, so a change here needs new fixtures too.
        data_ = "#!/bin/sh\necho an installer\n" + std::string(100000, 'x');
        dravlen::test::write_text(d / "installer.run", data_);
        prehashed_ = dravlen::test::minisign_sign(key_, d / "installer.run");
        legacy_ = dravlen::test::minisign_sign(key_, d / "installer.run", /*legacy=*/true);
        // Where the command is run, this signature goes to the same .minisig path as prehashed_.
        // That does no harm, since prehashed_ already holds its text and does not read the file
        // again.
        by_other_key_ = dravlen::test::minisign_sign(other_key_, d / "installer.run");
    }
    // Destroying the TempDir removes the folder with the secret keys once the last test is done,
    // rather than when static objects are destroyed.
    static void TearDownTestSuite() { dir_.reset(); }

    static ms::PublicKey key() { return ms::parse_public_key(key_.public_b64).value(); }
    // EXPECT is used because a fatal ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    static ms::Signature sig(const std::string& b64) {
        auto parsed = ms::parse_signature(b64);
        EXPECT_TRUE(parsed.ok()) << parsed.error();
        return parsed.value();
    }

    static inline std::unique_ptr<dravlen::test::TempDir> dir_;
    static inline dravlen::test::MinisignKey key_, other_key_;
    static inline std::string data_, prehashed_, legacy_, by_other_key_;
};

// One file and one key, with two schemes. A prehashed signature covers a hash of the data, so it
// can be checked from the data or from a finished hash; a legacy one covers the data itself.
TEST_F(MinisignVerify, AcceptsPrehashedAndLegacySignaturesOfTheData) {
    const auto data = bytes_of(data_);
    const auto pre = sig(prehashed_);
    EXPECT_EQ(pre.algorithm, ms::Algorithm::Prehashed);
    EXPECT_TRUE(ms::verify(key(), pre, data).ok());

    ms::Prehasher streamed;  // the download feeds the hash in pieces
    // The cut after 7 bytes falls inside a hash block, so the hasher has to carry a partial block
    // over to the next piece and still reach the same result.
    streamed.update(std::span(data).first(7));
    streamed.update(std::span(data).subspan(7));
    auto verified = ms::verify_prehash(key(), pre, streamed.finish());
    EXPECT_TRUE(verified.ok()) << verified.error();

    const auto legacy = sig(legacy_);
    EXPECT_EQ(legacy.algorithm, ms::Algorithm::Legacy);
    verified = ms::verify(key(), legacy, data);
    EXPECT_TRUE(verified.ok()) << verified.error();
    ms::Prehasher hasher;
    hasher.update(data);
    // The hash is the right one for this data, so the refusal is due to the kind of signature and
    // not to a mismatch.
    EXPECT_FALSE(ms::verify_prehash(key(), legacy, hasher.finish()).ok());  // needs the data itself
}

TEST_F(MinisignVerify, RefusesAlteredData) {
    // The first, the middle and the last byte, so that a verifier that skips either end of the
    // data is caught.
    for (std::size_t at : {std::size_t{0}, data_.size() / 2, data_.size() - 1}) {
        auto data = bytes_of(data_);
        // Flipping the lowest bit changes the byte whatever its value. The copy is made afresh in
        // each pass, so one byte differs at a time.
        data[at] ^= 0x01;
        EXPECT_FALSE(ms::verify(key(), sig(prehashed_), data).ok()) << at;
        EXPECT_FALSE(ms::verify(key(), sig(legacy_), data).ok()) << at;
    }
    auto longer = bytes_of(data_ + "\n");
    EXPECT_FALSE(ms::verify(key(), sig(prehashed_), longer).ok());
    auto shorter = bytes_of(data_.substr(0, data_.size() - 1));
    EXPECT_FALSE(ms::verify(key(), sig(legacy_), shorter).ok());
}

TEST_F(MinisignVerify, RefusesAnotherKeysSignature) {
    const auto result = ms::verify(key(), sig(by_other_key_), bytes_of(data_));
    ASSERT_FALSE(result.ok());
    // The message must name the key as the cause, so that a wrong signer is not reported as
    // damaged data.
    EXPECT_NE(result.error().find("another key"), std::string::npos) << result.error();
    // check_signer takes no data, so a foreign signature can be turned down before the file is at
    // hand.
    EXPECT_FALSE(ms::check_signer(key(), sig(by_other_key_)).ok());
    EXPECT_TRUE(ms::check_signer(key(), sig(prehashed_)).ok());
}

TEST_F(MinisignVerify, RefusesAnotherKeysSignatureWearingOurKeyId) {
    // The key id is only a label; relabelling a foreign signature must not make it pass.
    const auto our_id = key().key_id;
    const auto forged = edit_signature_line(by_other_key_, 1, [&](std::string line) {
        auto raw = base64_decode(line);
        // The decoded line begins with two algorithm bytes, so the key id starts at offset 2. The
        // signature bytes after it stay those of the other key.
        for (std::size_t i = 0; i < our_id.size(); ++i) raw[2 + i] = static_cast<char>(our_id[i]);
        return base64(raw);
    });
    const auto forged_sig = sig(forged);
    // Proves that the relabelling worked. Without it, the refusal below might come from the key id
    // and say nothing about the signature itself.
    EXPECT_EQ(forged_sig.key_id, key().key_id);
    EXPECT_FALSE(ms::verify(key(), forged_sig, bytes_of(data_)).ok());
}

TEST_F(MinisignVerify, RefusesAnEditedTrustedComment) {
    // Index 2 is the trusted comment. The signature over the data is untouched and still fits, so
    // the signature over the comment must cause the refusal.
    const auto edited = edit_signature_line(prehashed_, 2, [](std::string line) { return line + " tampered"; });
    const auto result = ms::verify(key(), sig(edited), bytes_of(data_));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("trusted comment"), std::string::npos) << result.error();
}

TEST_F(MinisignVerify, RefusesMalformedKeysAndSignatures) {
    const auto sig_text = base64_decode(prehashed_);
    const auto key_text = dravlen::test::read_text(key_.public_file);
    // Taking four characters off the end leaves well-formed base64, so that entry is refused for
    // its shortened content, not its encoding. The others break one rule each: line count, line
    // length, first line, algorithm or size.
    const std::string bad_signatures[] = {
        "",
        "not base64 at all!",
        prehashed_.substr(0, prehashed_.size() - 4),                       // cut short
        base64("untrusted comment: x\nRWQ=\ntrusted comment: t\nAAAA\n"),  // lines too short
        base64(sig_text.substr(0, sig_text.rfind("trusted comment"))),     // lines missing
        base64("comment: x\n" + sig_text.substr(sig_text.find('\n') + 1)), // wrong first line
        edit_signature_line(prehashed_, 1, [](std::string l) {             // unknown algorithm
            auto raw = base64_decode(l);
            // The second of the two algorithm bytes tells prehashed from legacy; 'X' is neither.
            raw[1] = 'X';
            return base64(raw);
        }),
        base64(sig_text + "extra line\n"),
        base64(std::string(40000, 'A')),
    };
    // Cuts the text in the message, since one entry is tens of thousands of characters long.
    for (const auto& bad : bad_signatures) EXPECT_FALSE(ms::parse_signature(bad).ok()) << bad.substr(0, 60);

    const std::string bad_keys[] = {
        "",
        key_.public_b64.substr(1),
        base64(key_text.substr(key_text.find('\n') + 1)),  // key line only
        base64(key_text + "RWQ=\n"),                        // a third line
        prehashed_,                                         // a signature, not a key
    };
    for (const auto& bad : bad_keys) EXPECT_FALSE(ms::parse_public_key(bad).ok()) << bad.substr(0, 60);

    // Surrounding blanks and a CRLF file are harmless.
    EXPECT_TRUE(ms::parse_signature(" " + prehashed_ + "\n").ok());
    std::string crlf;
    // Verifying tests more than parsing would: a carriage return left at the end of the trusted
    // comment would become part of the signed text and break its signature.
    for (char c : sig_text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(ms::verify(key(), sig(base64(crlf)), bytes_of(data_)).ok());
}

// The trusted comment binds a signature to one release; the table signs with `minisign -S -t` and
// checks what the updater decides from the verified comment.
TEST_F(MinisignVerify, TheTrustedCommentMustNameTheManifestsVersionAndPlatformKey) {
    using dravlen::fw::updater::Release;
    // The two key lists evaluate_manifest gives: the chosen key for an entry under "platforms",
    // both keys for a top-level entry.
    const std::vector<std::string> chosen_run = {"linux-x86_64-run"};
    const std::vector<std::string> top_level = {"linux-x86_64-run", "linux-x86_64"};
    struct Case {
        const char* name;
        std::string comment;  // empty: minisign's own default comment (timestamp and file name)
        std::string version;
        std::vector<std::string> keys;
        bool accepted;
    };
    // The comment must be the product, the version and one of the keys, with single blanks and
    // nothing after. Versions are compared as whole text, not by precedence: 1.0.10 does not pass
    // for 1.0.1, nor 1.0.1+b1 for 1.0.1+b2, though semantic versioning ranks the latter two equal.
    const Case cases[] = {
        {"exact release", "dravlen 1.0.1 linux-x86_64-run", "1.0.1", chosen_run, true},
        {"fallback key of a top-level entry", "dravlen 1.0.1 linux-x86_64", "1.0.1", top_level, true},
        {"pre-release with build metadata", "dravlen 2.0.0-rc.1+b7 linux-x86_64-run", "2.0.0-rc.1+b7", chosen_run, true},
        {"old release served as newer", "dravlen 1.0.1 linux-x86_64-run", "99.0.0", chosen_run, false},
        {"version is a prefix of the signed one", "dravlen 1.0.10 linux-x86_64-run", "1.0.1", chosen_run, false},
        {"same precedence, other text", "dravlen 1.0.1+b1 linux-x86_64-run", "1.0.1+b2", chosen_run, false},
        {"fallback key when the preferred entry was chosen", "dravlen 1.0.1 linux-x86_64", "1.0.1", chosen_run, false},
        {"another platform's installer", "dravlen 1.0.1 windows-x86_64-nsis", "1.0.1", top_level, false},
        {"another product", "other 1.0.1 linux-x86_64-run", "1.0.1", chosen_run, false},
        {"something after the key", "dravlen 1.0.1 linux-x86_64-run extra", "1.0.1", chosen_run, false},
        {"two blanks", "dravlen  1.0.1 linux-x86_64-run", "1.0.1", chosen_run, false},
        {"minisign's default comment", "", "1.0.1", chosen_run, false},
    };
    const auto& d = dir_->path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signed_b64 = dravlen::test::minisign_sign(key_, d / "installer.run", false, c.comment);
        const auto parsed = sig(signed_b64);
        ASSERT_TRUE(ms::check_signer(key(), parsed).ok());  // the comment is genuine in every case
        // The default comment holds a timestamp, so its exact text cannot be foretold.
        if (!c.comment.empty()) {
            EXPECT_EQ(parsed.trusted_comment, c.comment);
        }
        Release release;
        release.version = c.version;
        release.platform_keys = c.keys;
        const auto bound = dravlen::fw::updater::check_release_binding(parsed.trusted_comment, "dravlen", release);
        // error() is read on the failing branch alone, since an accepted result carries none.
        EXPECT_EQ(bound.ok(), c.accepted) << (bound.ok() ? "accepted" : bound.error());
        if (!bound.ok()) {
            EXPECT_NE(bound.error().find("does not name this release"), std::string::npos);
        }
    }
}

}  // namespace
