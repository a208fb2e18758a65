// The loader against a real HTTP server on 127.0.0.1 (http_server.py beside this file), started once for
// the suite on a free port and killed at its end. No request leaves the loopback interface.
#include "resource/capture_log.hpp"
#include "resource/curl.hpp"
#include "resource/loader.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <curl/curl.h>
#include <sys/wait.h>
#include <unistd.h>

// Under AddressSanitizer: libcurl 7.88 keeps the names given to CURLOPT_COOKIEFILE in a list that
// curl_easy_reset drops without freeing, 17 bytes for each easy handle (the loader sets the option once per
// handle). That leak in the library is the one suppressed; full stacks let the suppression name the call.
// In a build without the sanitizer these hooks are never called.
extern "C" char const* __lsan_default_suppressions() {
    return "leak:curl_slist_append\n";
}

extern "C" char const* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace vellum {
namespace {

// Whether the prefetch threads started: a value that is true.
template <class Result>
bool started(Result const& r) {
    return r && *r;
}

namespace rl = resource::loader;
using rl::find_credentials;
using rl::load_resource;
using rl::load_style_resource;
using rl::loader;
using rl::loader_options;
using rl::may_catchall;
using rl::new_loader;
using rl::pattern_matches;
using rl::prefetch;
using rl::referer_of;
using rl::resolve_filename;
using rl::resource_data;
using rl::resource_description;
using rl::resource_stream;
using rl::resource_to_bytes;
using rl::start_prefetch_threads;
using rl::stop_prefetch_threads;
namespace loc = resource::locator;

class loader_http : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The program does this at start; the tests stand in for it.
        curl_global_init(CURL_GLOBAL_ALL);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        server_pid = fork();
        ASSERT_GE(server_pid, 0);
        if (server_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            char const* script = VELLUM_SOURCE_DIR "/tests/resource/http_server.py";
            execl("/usr/bin/python3", "python3", script, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::FILE* f = fdopen(out[0], "r");
        char line[32] = {};
        ASSERT_NE(std::fgets(line, sizeof line, f), nullptr) << "the test server did not start";
        std::fclose(f);
        port = std::stoi(line);
    }

    static void TearDownTestSuite() {
        if (server_pid > 0) {
            kill(server_pid, SIGTERM);
            waitpid(server_pid, nullptr, 0);
            server_pid = -1;
        }
    }

    static std::string url(std::string const& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    static loc::locator web(std::string const& path) {
        return {.locator_url = loc::web{loc::protocol::http, url(path)}};
    }

    static loader_options options(http::http_options h = {}) {
        h.ssl_cacert = "/etc/ssl/certs/ca-certificates.crt";
        h.user_agent = "vellum-tests";
        return {.network = true, .http_options = h};
    }

    static loader make(testing::capture_log const& cl, loader_options o) {
        auto l = new_loader(cl.log, {"/nonexistent"}, {"/nonexistent"}, o);
        if (!l) {
            throw std::runtime_error(l.error());
        }
        return *l;
    }

    // How many requests the server has had for a path, asked on a handle of its own.
    static int requests(std::string const& path) {
        testing::capture_log cl;
        auto share = curl::new_curl_share();
        auto handle = curl::new_curl(cl.log, *share, {});
        http::http_options const o{.ssl_cacert = "", .user_agent = "vellum-tests"};
        auto const r = curl::curl_http_request(*handle, o, http::http_method::http_get, url("/count?path=" + path),
                                               std::nullopt, std::nullopt, true);
        auto const* ok = std::get_if<curl::ok<http::http_response>>(&r);
        if (ok == nullptr) {
            return -1;
        }
        return std::stoi(std::string(std::get<http::http_ok_response>(ok->ok_value).data.chars()));
    }

    static std::string body(result<rl::resource<resource_data>> const& r) {
        if (!r) {
            return "error: " + r.error();
        }
        auto const b = resource_to_bytes(r->resource_data);
        return b ? std::string(b->chars()) : "read error";
    }

    static inline pid_t server_pid = -1;
    static inline int port = 0;
};

TEST_F(loader_http, loads_a_page_with_its_content_type) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    auto const r = load_resource(cl.log, l, resource_description::stylesheet, web("/ok"));
    ASSERT_EQ(body(r), "body { color: red }");
    ASSERT_TRUE(r->resource_type);
    EXPECT_EQ(r->resource_type->mimetype, "text/css");
    EXPECT_EQ(r->resource_type->category, resource::resource_category(resource::css{}));
    EXPECT_EQ(r->resource_type->resource_encoding, resource::resource_encoding(resource::utf8{}));
    EXPECT_EQ(cl.count("loaded resource: " + url("/ok")), 1);
    EXPECT_EQ(cl.count("type: text/css; charset=UTF-8 (css)"), 1);
}

TEST_F(loader_http, follows_redirects_up_to_ten) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    auto const r = load_resource(cl.log, l, resource_description::document, web("/redirect/3"));
    EXPECT_EQ(body(r), "<p>end of chain</p>");
    // The resource is known by where it was found, so that its own references resolve there.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->resource_locator.locator_url, loc::locator_url(loc::web{loc::protocol::http, url("/redirect/0")}));
    EXPECT_EQ(requests("/redirect/2"), 1);

    auto const far = load_resource(cl.log, l, resource_description::document, web("/redirect/12"));
    ASSERT_FALSE(far);
    EXPECT_NE(far.error().find("Maximum (10) redirects followed"), std::string::npos) << far.error();
}

TEST_F(loader_http, caches_a_missing_resource_as_a_failure) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    auto const first = load_resource(cl.log, l, resource_description::image, web("/missing-a"));
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("404"), std::string::npos) << first.error();
    auto const again = load_resource(cl.log, l, resource_description::image, web("/missing-a"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), first.error());
    EXPECT_EQ(requests("/missing-a"), 1);
    EXPECT_EQ(cl.count("resource from cache: " + url("/missing-a")), 1);
    EXPECT_EQ(cl.count("error loading resource: "), 2);
}

http::http_options with_pattern(std::optional<host::host> host, std::string password, bool preemptive) {
    return {.http_auth_preemptive = preemptive,
            .auth_patterns = {{http::auth_pattern{.pat_host = std::move(host)}, {"user", std::move(password)}}}};
}

TEST_F(loader_http, answers_401_with_a_matching_pattern_and_remembers) {
    testing::capture_log cl;
    auto const l = make(cl, options(with_pattern(host::address{"127.0.0.1"}, "secret", false)));
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/auth/a"))), "welcome");
    // Asked without credentials first, then once more with the pattern's.
    EXPECT_EQ(requests("/auth/a"), 2);
    // The server's answer is remembered: the credentials go with the first request from now on.
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/auth/b"))), "welcome");
    EXPECT_EQ(requests("/auth/b"), 1);
}

TEST_F(loader_http, sends_credentials_first_only_to_a_named_host) {
    testing::capture_log cl;
    auto const named = make(cl, options(with_pattern(host::address{"127.0.0.1"}, "secret", true)));
    EXPECT_EQ(body(load_resource(cl.log, named, resource_description::image, web("/auth/c"))), "welcome");
    EXPECT_EQ(requests("/auth/c"), 1);

    // A catch-all pattern is not sent before the server asks.
    auto const catchall = make(cl, options(with_pattern(std::nullopt, "secret", true)));
    EXPECT_EQ(body(load_resource(cl.log, catchall, resource_description::image, web("/auth/d"))), "welcome");
    EXPECT_EQ(requests("/auth/d"), 2);
}

TEST_F(loader_http, stays_unauthorized_with_wrong_or_no_credentials) {
    testing::capture_log cl;
    auto const wrong = make(cl, options(with_pattern(host::address{"127.0.0.1"}, "guess", false)));
    auto const r = load_resource(cl.log, wrong, resource_description::image, web("/auth/e"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("401"), std::string::npos) << r.error();
    EXPECT_EQ(requests("/auth/e"), 2);
    // Having refused, the server is asked once only from now on, without credentials.
    EXPECT_FALSE(load_resource(cl.log, wrong, resource_description::image, web("/auth/f")));
    EXPECT_EQ(requests("/auth/f"), 1);

    auto const elsewhere = make(cl, options(with_pattern(host::domain{"example.org"}, "secret", false)));
    EXPECT_FALSE(load_resource(cl.log, elsewhere, resource_description::image, web("/auth/g")));
    EXPECT_EQ(requests("/auth/g"), 1);
}

TEST_F(loader_http, uses_the_credentials_of_the_url) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    std::string const u = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/auth/h";
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image,
                                 loc::locator{.locator_url = loc::web{loc::protocol::http, u}})),
              "welcome");
    EXPECT_EQ(requests("/auth/h"), 1);
    // And the server remembers the pair that worked.
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/auth/i"))), "welcome");
    EXPECT_EQ(requests("/auth/i"), 1);
}

TEST_F(loader_http, gives_up_on_a_slow_answer_after_the_timeout) {
    testing::capture_log cl;
    auto const l = make(cl, options({.http_timeout = 1}));
    auto const r = load_resource(cl.log, l, resource_description::image, web("/slow"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
}

TEST_F(loader_http, refuses_the_network_when_told_to) {
    testing::capture_log cl;
    auto o = options();
    o.network = false;
    auto const l = make(cl, o);
    auto const r = load_resource(cl.log, l, resource_description::image, web("/item/no-network"));
    EXPECT_EQ(body(r), "error: not loading HTTP resource due to --no-network flag");
    EXPECT_EQ(requests("/item/no-network"), 0);
}

TEST_F(loader_http, refuses_local_files_named_by_a_web_document) {
    testing::capture_log cl;
    auto o = options();
    o.local_files = false;
    auto const l = make(cl, o);
    auto const page = web("/page.html");
    auto const passwd = loc::resolve_locator(page, "file:///etc/passwd");
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, passwd)), "error: not loading local file");
    // A relative name in the same document is fetched from its server.
    auto const sibling = loc::resolve_locator(page, "ok");
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::stylesheet, sibling)), "body { color: red }");
}

TEST_F(loader_http, sends_the_referer_of_a_web_page) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    auto r = web("/referer");
    r.locator_referer = loc::web{loc::protocol::http, url("/page.html")};
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, r)), url("/page.html"));
}

TEST_F(loader_http, undoes_content_encoding) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    auto const text = body(load_resource(cl.log, l, resource_description::document, web("/gzip")));
    EXPECT_EQ(text.size(), 900u);
    EXPECT_TRUE(text.starts_with("squeezed squeezed"));
}

TEST_F(loader_http, hands_command_line_cookies_to_the_server) {
    testing::capture_log cl;
    auto const l = make(cl, options({.cookies = {"flavour=oat; domain=127.0.0.1; path=/"}}));
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::document, web("/cookie"))), "flavour=oat");
}

TEST_F(loader_http, keeps_cookies_the_server_set) {
    testing::capture_log cl;
    auto const l = make(cl, options());
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::document, web("/setcookie"))), "set");
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::document, web("/cookie"))), "visited=yes");
}

TEST_F(loader_http, never_sends_local_requests_through_the_proxy) {
    testing::capture_log cl;
    // Nothing listens on the discard port, so any request through the proxy fails.
    auto const l = make(cl, options({.http_proxy = "http://127.0.0.1:9"}));
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::stylesheet, web("/ok"))), "body { color: red }");
    auto const local = loc::locator{
        .locator_url = loc::web{loc::protocol::http, "http://localhost:" + std::to_string(port) + "/ok"}};
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::stylesheet, local)), "body { color: red }");
    // Another loopback address is not "local" by name, so it goes to the proxy, which is not there.
    auto const other = loc::locator{
        .locator_url = loc::web{loc::protocol::http, "http://127.0.0.2:" + std::to_string(port) + "/ok"}};
    EXPECT_FALSE(load_resource(cl.log, l, resource_description::stylesheet, other));
}

TEST_F(loader_http, fetches_one_url_once_for_simultaneous_requests) {
    testing::capture_log cl;
    auto const l = make(cl, options({.max_prefetch_threads = 4}));
    ASSERT_TRUE(started(start_prefetch_threads(cl.log, l)));
    auto const again = start_prefetch_threads(cl.log, l);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "prefetch threads already started");
    EXPECT_EQ(cl.count("starting prefetch threads"), 0) << "the pool waits for a web resource";

    prefetch(cl.log, l, web("/item/shared"));
    prefetch(cl.log, l, web("/item/shared"));
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/item/shared"))), "item shared");
    stop_prefetch_threads(cl.log, l);
    EXPECT_EQ(requests("/item/shared"), 1);
    EXPECT_EQ(cl.count("] loading " + url("/item/shared")), 1);
    EXPECT_EQ(cl.count("starting prefetch threads"), 1);
    EXPECT_EQ(cl.count("stopping prefetch threads"), 1);

    // After the threads, the main thread loads alone and still finds the cache.
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/item/shared"))), "item shared");
    EXPECT_EQ(cl.count("resource from cache: " + url("/item/shared")), 1);
    EXPECT_EQ(body(load_resource(cl.log, l, resource_description::image, web("/item/after"))), "item after");
    // The threads can start again after they stopped.
    ASSERT_TRUE(started(start_prefetch_threads(cl.log, l)));
    stop_prefetch_threads(cl.log, l);
}

TEST_F(loader_http, retries_a_prefetch_after_a_reset_connection) {
    testing::capture_log cl;
    auto const l = make(cl, options({.max_prefetch_threads = 1}));
    ASSERT_TRUE(started(start_prefetch_threads(cl.log, l)));
    auto const r = load_resource(cl.log, l, resource_description::image, web("/reset"));
    stop_prefetch_threads(cl.log, l);
    ASSERT_FALSE(r);
    EXPECT_EQ(cl.count("retrying " + url("/reset")), 2);
    EXPECT_EQ(requests("/reset"), 3);
    EXPECT_EQ(cl.count("] error loading " + url("/reset") + ": "), 1);

    // On the main thread alone there is no retry.
    EXPECT_FALSE(load_resource(cl.log, make(cl, options()), resource_description::image, web("/reset?main")));
    EXPECT_EQ(requests("/reset"), 4);
}

TEST_F(loader_http, loads_200_resources_over_6_threads) {
    testing::capture_log cl;
    auto const l = make(cl, options({.max_prefetch_threads = 6}));
    ASSERT_TRUE(started(start_prefetch_threads(cl.log, l)));
    for (int i = 0; i < 200; ++i) {
        prefetch(cl.log, l, web("/item/many-" + std::to_string(i)));
    }
    for (int i = 0; i < 200; ++i) {
        // Each one a second time, as when two elements name the same image.
        prefetch(cl.log, l, web("/item/many-" + std::to_string(i)));
        auto const r = load_resource(cl.log, l, resource_description::image, web("/item/many-" + std::to_string(i)));
        ASSERT_EQ(body(r), "item many-" + std::to_string(i));
    }
    stop_prefetch_threads(cl.log, l);
    for (int i : {0, 57, 123, 199}) {
        EXPECT_EQ(requests("/item/many-" + std::to_string(i)), 1) << i;
    }
    for (int t = 1; t <= 6; ++t) {
        EXPECT_GT(cl.count("[prefetch-" + std::to_string(t) + "] loading "), 0) << t;
    }
    EXPECT_EQ(cl.count("] loaded " + url("/item/many-")), 200);
}

} // namespace
} // namespace vellum
