// Which addresses are the program's own pages, in both forms the assets are served in: a scheme of
// the program's own, and http on a reserved host. The local capability and the asset handler must
// agree, and a look-alike of either form (another scheme, port or host, a blob) is a network page.

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/url/asset_origin.hpp"

namespace dravlen::fw {
namespace {

constexpr const char* kLocal = R"({"identifier":"local","windows":["main"],"local":true,
    "permissions":["allow-local-cmd"]})";

struct Form {
    const char* scheme;
};

class LocalOrigin : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        AppBuilder builder;
        builder.command("local_cmd", [](CommandContext&) -> Result<Json> { return Json("local"); });
        AppContext ctx;
        ctx.package.identifier = "com.example.test";
        ctx.asset_scheme = GetParam().scheme;
        ctx.asset_host = "app.invalid";
        ctx.capabilities = {kLocal};
        ctx.assets = [](std::string_view path) -> Result<AssetResponse> {
            if (path != "/index.html") return Error{"no such asset"};
            return AssetResponse{"<p>local</p>", "text/html", {}};
        };
        auto built = builder.build(platform, ctx);
        ASSERT_TRUE(built.ok()) << built.error();
        app = std::move(*built);
        WindowOptions main;
        main.attrs.label = "main";
        ASSERT_TRUE(app->create_window(std::move(main)).ok());
    }

    bool custom() const { return std::string_view(GetParam().scheme) == "dravlen-app"; }

    fake::FakePlatform platform;
    std::unique_ptr<App> app;
};

TEST_P(LocalOrigin, OnlyTheWholeOriginIsLocal) {
    struct Case {
        const char* url;
        bool in_custom;  // the program's page when assets have a scheme of their own
        bool in_http;    // ... when they are served on http://app.invalid
    } cases[] = {
        {"dravlen-app://app.invalid/index.html", true, false},
        {"dravlen-app://app.invalid/index.html?pick=1#x", true, false},
        {"http://app.invalid/index.html", false, true},
        {"http://app.invalid/index.html?pick=1#x", false, true},
        {"HTTP://APP.INVALID/index.html", false, true},
        {"http://app.invalid:80/index.html", false, true},  // the default port: the same origin
        // Look-alikes: another port, scheme or host is whoever answers on the network.
        {"http://app.invalid:8080/index.html", false, false},
        {"dravlen-app://app.invalid:8080/index.html", false, false},
        {"dravlen-app://app.invalid:80/index.html", false, false},
        {"https://app.invalid/index.html", false, false},
        {"ws://app.invalid/index.html", false, false},
        {"http://app.invalid.example.com/index.html", false, false},
        {"dravlen-app://app.invalid.example.com/index.html", false, false},
        {"http://app.invalid./index.html", false, false},
        {"http://app.invalid@evil.example/index.html", false, false},
        {"http://evil.example/app.invalid/index.html", false, false},
        {"dravlen-app://other.invalid/index.html", false, false},
        {"dravlen-app:///index.html", false, false},
        // A blob made by the local page is not the local page: it holds whatever the maker put in.
        {"blob:http://app.invalid/0e1f", false, false},
        {"blob:dravlen-app://app.invalid/0e1f", false, false},
        {"about:blank", false, false},
        {"not a url", false, false},
    };
    WindowSink& sink = platform.window("main")->sink;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const bool local = custom() ? c.in_custom : c.in_http;
        EXPECT_EQ(app->asset_origin().holds(std::string_view(c.url)), local);
        EXPECT_EQ(app->capabilities().check("local_cmd", "main", c.url, true).allowed, local);
        EXPECT_EQ(sink.on_asset_request(c.url).ok(), local);
    }
}

TEST_P(LocalOrigin, BlobsOfTheOriginAndOfItsLookAlikes) {
    const std::string own = app->asset_origin().text();
    EXPECT_EQ(app->asset_url("/index.html"), own + "/index.html");
    struct Case {
        std::string url;
        bool made_here;
    } cases[] = {
        {"blob:" + own + "/0e1f", true},
        {"blob:" + own + "/0e1f#x", true},
        {"blob:" + own + ":8080/0e1f", false},
        {"blob:https://app.invalid/0e1f", false},
        {"blob:http://app.invalid.example.com/0e1f", false},
        {"blob:dravlen-app://app.invalid.example.com/0e1f", false},
        {"blob:" + std::string(custom() ? "http" : "dravlen-app") + "://app.invalid/0e1f", false},
        {"blob:null/0e1f", false},
        {own + "/index.html", false},  // not a blob at all
    };
    for (const auto& c : cases) {
        auto parsed = url::parse(c.url);
        ASSERT_TRUE(parsed.ok()) << c.url;
        EXPECT_EQ(app->asset_origin().made_blob(*parsed), c.made_here) << c.url;
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, LocalOrigin, ::testing::Values(Form{"dravlen-app"}, Form{"http"}),
                         [](const auto& form) { return std::string(form.param.scheme) == "http" ? "Http" : "OwnScheme"; });

// The preconnect hint goes on documents only, names each http(s) origin once and nothing else, and
// the hook sees the whole request, query included.
TEST(PreconnectHint, DocumentsCarryTheOriginsOfTheHook) {
    fake::FakePlatform platform;
    AppContext ctx;
    ctx.package.identifier = "com.example.test";
    ctx.asset_scheme = "dravlen-app";
    ctx.asset_host = "app.invalid";
    ctx.assets = [](std::string_view path) -> Result<AssetResponse> {
        if (path == "/app.js") return AssetResponse{"0", "text/javascript", {}};
        return AssetResponse{"<p>local</p>", "text/html; charset=utf-8", {}};
    };
    std::vector<std::string> offered;
    std::string asked;
    ctx.preconnect = [&](App&, const url::Url& request) {
        asked = request.href();
        return offered;
    };
    auto built = AppBuilder().build(platform, ctx);
    ASSERT_TRUE(built.ok()) << built.error();
    App& app = **built;
    auto link_of = [&](std::string_view address) {
        auto served = app.serve_asset_url(address);
        EXPECT_TRUE(served.ok()) << address;
        auto found = served ? served->headers.find("Link") : decltype(served->headers.end()){};
        return served && found != served->headers.end() ? found->second : std::string("none");
    };

    offered = {"https://wb.example.com/app/x?y#z", "http://127.0.0.1:18601/", "https://WB.example.com:443/other",
               "javascript:alert(1)//https://evil.example", "dravlen-app://app.invalid/", "data:text/html,x",
               "not a url", "https://a>b.example/", "https://bücher.example/"};
    EXPECT_EQ(link_of("dravlen-app://app.invalid/index.html?pick=1"),
              "<https://wb.example.com>; rel=preconnect, <http://127.0.0.1:18601>; rel=preconnect, "
              "<https://xn--bcher-kva.example>; rel=preconnect");
    EXPECT_EQ(asked, "dravlen-app://app.invalid/index.html?pick=1");
    EXPECT_EQ(link_of("dravlen-app://app.invalid/app.js"), "none");

    offered = {"ftp://files.example/", "about:blank"};
    EXPECT_EQ(link_of("dravlen-app://app.invalid/"), "none") << "no usable origin, no header";
    offered = {};
    EXPECT_EQ(link_of("dravlen-app://app.invalid/"), "none");
}

TEST(AssetOrigin, AnEmptyOriginHoldsNothing) {
    AssetOrigin none;
    EXPECT_FALSE(none.holds(std::string_view("http://app.invalid/")));
    EXPECT_FALSE(none.holds(std::string_view("dravlen-app:///")));
}

}  // namespace
}  // namespace dravlen::fw
