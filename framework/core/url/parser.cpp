// The basic URL parser's state machine.

#include <cstddef>
#include <vector>

#include "framework/core/url/internal.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::url {
namespace {

using namespace detail;

// Turns a URL string, optionally relative to a base Url, into a Url by feeding code points one by
// one to a state machine. parse cleans and decodes the input, run calls step for the current
// position, and step either handles the state itself or passes it to a method such as authority,
// host or path. They share pointer_, buffer_ and the half-built Record, so a change of state must
// leave all three as the next state expects. record_of and url_of convert between the joined path
// of a Url and the segment list used here. The first error ends the parse.
constexpr char32_t kEof = 0xFFFFFFFF;

// What the code point at pointer_ is to be read as. A state that finds a code point belonging to
// the next state lowers pointer_ by one, so that run presents the same one again.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The URL record while parsing: the path is a list of segments so ".." can remove the last one.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::vector<std::string> path;
    bool has_opaque_path = false;
    std::string opaque_path;
    // A bare "?" gives "", and no "?" at all gives nullopt, so the two inputs stay distinct.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return is_special_scheme(scheme); }
};

Record record_of(const Url& url) {
    Record r;
    r.scheme = url.scheme;
    r.username = url.username;
    r.password = url.password;
    r.host = url.host;
    r.port = url.port;
    r.has_opaque_path = url.opaque_path;
    if (url.opaque_path) {
        r.opaque_path = url.path;
    } else if (!url.path.empty()) {
        // "/a/b" holds the segments "a" and "b"; "" is the empty list.
        size_t start = 1;
        // A trailing slash produces a last empty segment: "/a/" becomes "a" and "", which url_of
        // joins back to "/a/". The final substr may start exactly at the end of the string, which
        // is valid and yields "".
        while (true) {
            const size_t slash = url.path.find('/', start);
            r.path.push_back(url.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    r.query = url.query;
    r.fragment = url.fragment;
    return r;
}

Url url_of(Record r) {
    Url url;
    url.scheme = std::move(r.scheme);
    url.username = std::move(r.username);
    url.password = std::move(r.password);
    url.host = std::move(r.host);
    url.port = r.port;
    url.opaque_path = r.has_opaque_path;
    if (r.has_opaque_path) {
        url.path = std::move(r.opaque_path);
    } else {
        // An empty list gives "", and a list with one empty segment gives "/".
        for (const auto& segment : r.path) url.path += "/" + segment;
    }
    url.query = std::move(r.query);
    url.fragment = std::move(r.fragment);
    return url;
}

// Accepts both "C:" and "C|". Parser::path turns the bar into a colon when it stores such a pair
// as the first segment of a file URL.
bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The pair must end the text or be followed by a delimiter, so "C:/x" counts and "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == U'/' || s[2] == U'\\' || s[2] == U'?' || s[2] == U'#';
}

bool equals_ignoring_case(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_single_dot_segment(std::u32string_view s) { return s == U"." || equals_ignoring_case(s, U"%2e"); }

// The buffer compared here is already percent-encoded, but "%" is not in the path set, so escapes
// from the input arrive unchanged and "%2E" has to be recognised as a dot too.
bool is_double_dot_segment(std::u32string_view s) {
    return s == U".." || equals_ignoring_case(s, U".%2e") || equals_ignoring_case(s, U"%2e.") ||
           equals_ignoring_case(s, U"%2e%2e");
}

// Drops the last segment but keeps a lone drive letter of a file URL, so ".." cannot climb above
// "/C:". An empty path stays empty, which makes surplus ".." segments harmless to the list.
void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

std::u32string prepare_input(std::string_view bytes) {
    const std::u32string decoded = decode_utf8(bytes);
    size_t begin = 0;
    size_t end = decoded.size();
    while (begin < end && decoded[begin] <= 0x20) ++begin;
    while (end > begin && decoded[end - 1] <= 0x20) --end;
    std::u32string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = decoded[i];
        if (c != U'\t' && c != U'\n' && c != U'\r') out.push_back(c);
    }
    return out;
}

class Parser {
public:
    // The base is copied into a Record, so the pointer itself is not kept.
    Parser(std::u32string input, const Url* base) : input_(std::move(input)) {
        if (base != nullptr) base_ = record_of(*base);
    }

    Result<Url> run();

private:
    // An index outside the input reads as kEof. That value lies above U+10FFFF, so no decoded code
    // point can be mistaken for it.
    char32_t at(std::ptrdiff_t i) const {
        return (i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())) ? input_[static_cast<size_t>(i)] : kEof;
    }
    // Checks the upper end only, so i must not be negative. During a step pointer_ is at least 0,
    // which keeps the calls here within that rule.
    std::u32string_view rest_from(std::ptrdiff_t i) const {
        const auto size = static_cast<std::ptrdiff_t>(input_.size());
        return i >= size ? std::u32string_view() : std::u32string_view(input_).substr(static_cast<size_t>(i));
    }
    // The code points after the current one.
    std::u32string_view remaining() const { return rest_from(pointer_ + 1); }
    // Depends on url_.scheme, so the scheme must be set before this is asked.
    bool special_backslash(char32_t c) const { return url_.special() && c == U'\\'; }

    Result<void> step(char32_t c);
    Result<void> authority(char32_t c);
    Result<void> host(char32_t c);
    Result<void> port(char32_t c);
    void file(char32_t c);
    Result<void> file_host(char32_t c);
    void path(char32_t c);
    void query(char32_t c);

    std::u32string input_;
    std::optional<Record> base_;
    Record url_;
    State state_ = State::SchemeStart;
    // Text gathered for the component being read. Two changes of state hand it over filled:
    // SchemeStart passes on the first letter, and file_host passes on a drive letter.
    std::u32string buffer_;
    bool at_sign_seen_ = false;
    // While true, ":" belongs to a bracketed address such as "[::1]" and does not start a port.
    bool inside_brackets_ = false;
    // Set by the first ":" in the credentials and not cleared afterwards, so later colons are part
    // of the password, even after a further "@".
    bool password_token_seen_ = false;
    // Signed because a step may leave it at -1, which the increment in run turns into 0.
    std::ptrdiff_t pointer_ = 0;
};

Result<Url> Parser::run() {
    for (;;) {
        auto result = step(at(pointer_));
        if (!result) return make_error(result.error());
        // The test comes after the step so that states see kEof and can flush their buffer. A
        // state that lowers pointer_ at the end makes the loop go round again, and kEof then
        // reaches the next state as well.
        if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
        ++pointer_;
    }
    return url_of(std::move(url_));
}

Result<void> Parser::step(char32_t c) {
    switch (state_) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer_.push_back(ascii_lower(c));
                state_ = State::Scheme;
            } else {
                state_ = State::NoScheme;
                --pointer_;
            }
            break;

        case State::Scheme:
            if (is_ascii_alphanumeric(c) || c == U'+' || c == U'-' || c == U'.') {
                buffer_.push_back(ascii_lower(c));
            } else if (c == U':') {
                url_.scheme = encode_utf8(buffer_);
                buffer_.clear();
                if (url_.scheme == "file") {
                    state_ = State::File;
                } else if (url_.special() && base_ && base_->scheme == url_.scheme) {
                    state_ = State::SpecialRelativeOrAuthority;
                } else if (url_.special()) {
                    state_ = State::SpecialAuthoritySlashes;
                } else if (!remaining().empty() && remaining().front() == U'/') {
                    state_ = State::PathOrAuthority;
                    // Skips the "/" just peeked at, so in "foo:/bar" the next state starts at "b",
                    // or at a second slash if there is one.
                    ++pointer_;
                } else {
                    url_.has_opaque_path = true;
                    state_ = State::OpaquePath;
                }
            } else {
                buffer_.clear();
                state_ = State::NoScheme;
                // There was no scheme after all, as in "a/b", so reading restarts at the first
                // code point.
                pointer_ = -1;
            }
            break;

        case State::NoScheme:
            // A base with an opaque path has no segments to resolve against, so a reference that
            // starts with "#" is all it can take.
            if (!base_ || (base_->has_opaque_path && c != U'#')) {
                return make_error("relative URL without a base");
            }
            if (base_->has_opaque_path) {
                url_.scheme = base_->scheme;
                url_.has_opaque_path = true;
                url_.opaque_path = base_->opaque_path;
                url_.query = base_->query;
                url_.fragment = "";
                state_ = State::Fragment;
            } else {
                state_ = base_->scheme != "file" ? State::Relative : State::File;
                --pointer_;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == U'/' && !remaining().empty() && remaining().front() == U'/') {
                state_ = State::SpecialAuthorityIgnoreSlashes;
                ++pointer_;
            } else {
                state_ = State::Relative;
                --pointer_;
            }
            break;

        case State::PathOrAuthority:
            if (c == U'/') {
                state_ = State::Authority;
            } else {
                state_ = State::Path;
                --pointer_;
            }
            break;

        case State::Relative:
            // This must precede the test below, because special_backslash looks at url_.scheme.
            url_.scheme = base_->scheme;
            if (c == U'/' || special_backslash(c)) {
                state_ = State::RelativeSlash;
            } else {
                url_.username = base_->username;
                url_.password = base_->password;
                url_.host = base_->host;
                url_.port = base_->port;
                url_.path = base_->path;
                url_.query = base_->query;
                if (c == U'?') {
                    url_.query = "";
                    state_ = State::Query;
                } else if (c == U'#') {
                    url_.fragment = "";
                    state_ = State::Fragment;
                } else if (c != kEof) {
                    // A new path replaces the last segment and drops the base's query: "c" against
                    // "/a/b?q" gives "/a/c". At kEof this is skipped, so an empty reference keeps
                    // the base's path and query but not its fragment.
                    url_.query.reset();
                    shorten_path(url_);
                    state_ = State::Path;
                    --pointer_;
                }
            }
            break;

        case State::RelativeSlash:
            if (url_.special() && (c == U'/' || c == U'\\')) {
                state_ = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == U'/') {
                state_ = State::Authority;
            } else {
                url_.username = base_->username;
                url_.password = base_->password;
                url_.host = base_->host;
                url_.port = base_->port;
                state_ = State::Path;
                --pointer_;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state_ = State::SpecialAuthorityIgnoreSlashes;
            if (c == U'/' && !remaining().empty() && remaining().front() == U'/') {
                ++pointer_;
            } else {
                --pointer_;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != U'/' && c != U'\\') {
                state_ = State::Authority;
                --pointer_;
            }
            break;

        case State::Authority:
            return authority(c);
        case State::Host:
            return host(c);
        case State::Port:
            return port(c);
        case State::File:
            file(c);
            break;

        case State::FileSlash:
            if (c == U'/' || c == U'\\') {
                state_ = State::FileHost;
            } else {
                if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    if (!starts_with_windows_drive_letter(rest_from(pointer_)) && !base_->path.empty() &&
                        is_normalized_windows_drive_letter(base_->path[0])) {
                        url_.path.push_back(base_->path[0]);
                    }
                }
                state_ = State::Path;
                --pointer_;
            }
            break;

        case State::FileHost:
            return file_host(c);

        case State::PathStart:
            if (url_.special()) {
                state_ = State::Path;
                if (c != U'/' && c != U'\\') --pointer_;
            } else if (c == U'?') {
                url_.query = "";
                state_ = State::Query;
            } else if (c == U'#') {
                url_.fragment = "";
                state_ = State::Fragment;
            } else if (c != kEof) {
                state_ = State::Path;
                if (c != U'/') --pointer_;
            }
            break;

        case State::Path:
            path(c);
            break;

        case State::OpaquePath:
            if (c == U'?') {
                url_.query = "";
                state_ = State::Query;
            } else if (c == U'#') {
                url_.fragment = "";
                state_ = State::Fragment;
            } else if (c == U' ') {
                // A space right before the query or fragment would be lost when those are removed.
                const auto rest = remaining();
                const bool before_delimiter = !rest.empty() && (rest.front() == U'?' || rest.front() == U'#');
                url_.opaque_path += before_delimiter ? "%20" : " ";
            } else if (c != kEof) {
                percent_encode_append(url_.opaque_path, c, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            query(c);
            break;

        case State::Fragment:
            if (c != kEof) {
                if (!url_.fragment) url_.fragment = "";
                percent_encode_append(*url_.fragment, c, EncodeSet::Fragment);
            }
            break;
    }
    return success();
}

// Whether text is credentials or a host is known only when an "@" follows it or the authority
// ends. So the text is buffered, then either encoded into username and password or handed back for
// host to read again.
Result<void> Parser::authority(char32_t c) {
    if (c == U'@') {
        // The earlier "@" turned out to be part of the credentials and is put back encoded:
        // "a@b@c" gives the username "a%40b". The "%" is not in the userinfo set, so it is not
        // encoded twice.
        if (at_sign_seen_) buffer_.insert(0, U"%40");
        at_sign_seen_ = true;
        for (char32_t code_point : buffer_) {
            if (code_point == U':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            percent_encode_append(password_token_seen_ ? url_.password : url_.username, code_point,
                                  EncodeSet::Userinfo);
        }
        buffer_.clear();
    } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' || special_backslash(c)) {
        if (at_sign_seen_ && buffer_.empty()) return make_error("empty host");
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
    } else {
        buffer_.push_back(c);
    }
    return success();
}

Result<void> Parser::host(char32_t c) {
    if (c == U':' && !inside_brackets_) {
        // A port without a host is refused for every scheme, unlike the empty host below, which is
        // an error for special schemes only.
        if (buffer_.empty()) return make_error("empty host");
        auto parsed = parse_host(buffer_, !url_.special());
        if (!parsed) return make_error(parsed.error());
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::Port;
    } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' || special_backslash(c)) {
        // Leaves the delimiter for PathStart, which must see whether a path, query or fragment
        // follows.
        --pointer_;
        if (url_.special() && buffer_.empty()) return make_error("empty host");
        auto parsed = parse_host(buffer_, !url_.special());
        if (!parsed) return make_error(parsed.error());
        url_.host = std::move(*parsed);
        buffer_.clear();
        state_ = State::PathStart;
    } else {
        if (c == U'[') inside_brackets_ = true;
        if (c == U']') inside_brackets_ = false;
        buffer_.push_back(c);
    }
    return success();
}

Result<void> Parser::port(char32_t c) {
    if (is_ascii_digit(c)) {
        buffer_.push_back(c);
    } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' || special_backslash(c)) {
        if (!buffer_.empty()) {
            uint32_t value = 0;
            for (char32_t digit : buffer_) {
                value = value * 10 + (digit - U'0');
                // Checking after each digit keeps value at 655359 or less, so even a very long run
                // of digits cannot overflow.
                if (value > 65535) return make_error("invalid port number");
            }
            const auto number = static_cast<uint16_t>(value);
            // The scheme's default port is stored as no port, so naming it and leaving it out give
            // the same record.
            if (default_port(url_.scheme) == number) {
                url_.port.reset();
            } else {
                url_.port = number;
            }
            buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
    } else {
        return make_error("invalid port number");
    }
    return success();
}

void Parser::file(char32_t c) {
    url_.scheme = "file";
    url_.host = "";
    if (c == U'/' || c == U'\\') {
        state_ = State::FileSlash;
    } else if (base_ && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == U'?') {
            url_.query = "";
            state_ = State::Query;
        } else if (c == U'#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest_from(pointer_))) {
                shorten_path(url_);
            } else {
                url_.path.clear();
            }
            state_ = State::Path;
            --pointer_;
        }
    } else {
        state_ = State::Path;
        --pointer_;
    }
}

Result<void> Parser::file_host(char32_t c) {
    if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state_ = State::Path;
        } else if (buffer_.empty()) {
            url_.host = "";
            state_ = State::PathStart;
        } else {
            auto parsed = parse_host(buffer_, !url_.special());
            if (!parsed) return make_error(parsed.error());
            url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
            buffer_.clear();
            state_ = State::PathStart;
        }
    } else {
        buffer_.push_back(c);
    }
    return success();
}

void Parser::path(char32_t c) {
    const bool slash = c == U'/' || special_backslash(c);
    if (c == kEof || slash || c == U'?' || c == U'#') {
        if (is_double_dot_segment(buffer_)) {
            shorten_path(url_);
            // Without a slash after it, a dot segment still names a directory, so an empty segment
            // is added: "/a/b/.." gives "/a/", while "/a/b/../c" gives "/a/c".
            if (!slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.path.emplace_back();
        } else {
            // Storing the colon form lets shorten_path and later parses against this URL recognise
            // the drive.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = U':';
            url_.path.push_back(encode_utf8(buffer_));
        }
        buffer_.clear();
        if (c == U'?') {
            url_.query = "";
            state_ = State::Query;
        } else if (c == U'#') {
            url_.fragment = "";
            state_ = State::Fragment;
        }
    } else {
        std::string encoded;
        percent_encode_append(encoded, c, EncodeSet::Path);
        // The encoded text is plain ASCII, so widening it here and running encode_utf8 over the
        // segment later returns the same bytes.
        for (char ch : encoded) buffer_.push_back(static_cast<unsigned char>(ch));
    }
}

void Parser::query(char32_t c) {
    if (c == U'#' || c == kEof) {
        if (!url_.query) url_.query = "";
        // The special set adds the apostrophe: "?it's" is stored as "it%27s" for http and as
        // "it's" for foo.
        const EncodeSet set = url_.special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
        for (char32_t code_point : buffer_) percent_encode_append(*url_.query, code_point, set);
        buffer_.clear();
        if (c == U'#') {
            url_.fragment = "";
            state_ = State::Fragment;
        }
    } else {
        buffer_.push_back(c);
    }
}

}  // namespace

// base may be null, and relative input then fails. A new Parser is made for each call because run
// does not reset its flags or buffer.
Result<Url> parse(std::string_view input, const Url* base) {
    Parser parser(prepare_input(input), base);
    return parser.run();
}

}  // namespace dravlen::fw::url
