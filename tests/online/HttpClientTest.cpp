// CHttpClient against the local HTTPS test server: what goes on the wire, certificate checks,
// redirects, size limits, short bodies, stalls and cancellation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "AppInfo.h"
#include "online/CHttpClient.h"
#include "online/TestServer.h"

namespace q417 {
namespace {

using test::ServerCert;
using test::TestServer;
using Clock = std::chrono::steady_clock;

// Options that trust only the test CA, so a Good server certificate verifies. Tests of refusal
// start from these same options.
HttpClientOptions TrustTestCa() {
    HttpClientOptions options;
    options.caFile = TestServer::CaFile();
    return options;
}

// An open, empty file in the server's scratch folder, closed with the object.
struct OutFile {
    // If open fails, fd stays -1 and the destructor skips close. O_TRUNC makes a reused path start
    // empty each time.
    explicit OutFile(const std::string& path) : path(path) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~OutFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Reads the file back by path, so it sees what the client wrote through fd regardless of the
    // descriptor's position.
    std::string Content() const { return test::ReadText(path); }
    std::string path;
    int fd = -1;
};

// Byte i of a generated ("size") file is i % 256.
bool IsPattern(const std::string& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        // For an unsigned index, i & 0xFF equals i % 256; byte 300 must hold 44. The cast keeps
        // byte values above 127 from comparing as negative chars.
        if (static_cast<unsigned char>(data[i]) != (i & 0xFF)) {
            return false;
        }
    }
    return true;
}

// A default-constructed progress callback, passed by tests that do not watch progress.
const CHttpClient::Progress kNoProgress;

TEST(HttpClientPost, SendsTheFormAndHeadersAndReadsTheReply) {
    // The scenario maps this app_key value to a canned reply, so a matching body proves the form
    // field reached the server intact.
    TestServer server(R"({"updates": {"KB_1_a_b_2": {"json": {"path": "https://x/f.bin"}}}})");
    CHttpClient client(TrustTestCa());
    const HttpResult r =
        client.Post(server.ApiBase() + "updates", {{"app_key", "KB_1_a_b_2"}, {"version", "105"}});
    ASSERT_EQ(r.outcome, HttpOutcome::Ok) << r.message;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"path": "https://x/f.bin"})");

    // The server logs each request it receives. Exactly one entry means no retry or extra request
    // went out.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::LoggedRequest& q = requests[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/v1/api/updates");
    EXPECT_EQ(q.body, "app_key=KB_1_a_b_2&version=105");
    EXPECT_EQ(q.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(q.Header("Accept"), "application/prs.Zyrel.v1+json");
    // Content-Length must equal the encoded body's size: 30 bytes for
    // "app_key=KB_1_a_b_2&version=105".
    EXPECT_EQ(q.Header("Content-Length"), std::to_string(q.body.size()));
    EXPECT_EQ(q.Header("User-Agent"), "Q417/" + std::string(kProgramVersion));
    // Header returns empty both when absent and when blank, so this accepts either and rejects any
    // real Expect value the client added.
    EXPECT_EQ(q.Header("Expect"), "");
}

TEST(HttpClientPost, SeveralThreadsAtOnce) {
    TestServer server(R"({"updates": {"*": {"json": {"ok": true}}}})");
    // One client is shared by four threads making three posts each, 12 in all, and every post must
    // see the wildcard reply.
    CHttpClient client(TrustTestCa());
    std::atomic<int> ok = 0;
    {
        // The jthreads join when this vector is destroyed at the end of the block, so ok is read
        // only after all of them finished.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 3; ++i) {
                    const HttpResult r =
                        client.Post(server.ApiBase() + "updates", {{"app_key", std::to_string(t)}});
                    // The bool adds 0 or 1, so ok counts only posts that both succeeded and
                    // returned the full body.
                    ok += r.Ok() && r.body == R"({"ok": true})";
                }
            });
        }
    }
    EXPECT_EQ(ok, 12);
    EXPECT_EQ(server.Requests().size(), 12u);
}

TEST(HttpClientPost, RefusesUntrustedOrMisnamedServers) {
    const std::string scenario = R"({"updates": {"*": {"json": {}}}})";
    {
        // A server whose certificate chains to a CA the client was not given must fail at TLS with
        // a readable message.
        TestServer server(scenario, ServerCert::OtherCa);
        CHttpClient client(TrustTestCa());
        const HttpResult r = client.Post(server.ApiBase() + "updates", {{"app_key", "a"}});
        EXPECT_EQ(r.outcome, HttpOutcome::Tls) << r.message;
        EXPECT_FALSE(r.message.empty());
        // The system's trust store does not know the test CA either.
        const HttpResult system = CHttpClient().Post(server.ApiBase() + "updates", {});
        EXPECT_EQ(system.outcome, HttpOutcome::Tls) << system.message;
        // Neither handshake got far enough to send an HTTP request, so the log stays empty.
        EXPECT_TRUE(server.Requests().empty());
    }
    {
        TestServer server(scenario, ServerCert::WrongName);
        CHttpClient client(TrustTestCa());
        const HttpResult r = client.Post(server.ApiBase() + "updates", {{"app_key", "a"}});
        EXPECT_EQ(r.outcome, HttpOutcome::Tls) << r.message;
        OutFile out(server.Folder() + "out.bin");
        const DownloadResult d = client.Download(server.Url("/files/x"), out.fd, kNoProgress);
        EXPECT_EQ(d.outcome, HttpOutcome::Tls) << d.message;
        EXPECT_TRUE(server.Requests().empty());
    }
    {
        // The other CA's server is trusted once the client names that CA.
        TestServer server(scenario, ServerCert::OtherCa);
        // Pointing caFile at the other CA makes the same kind of server verify. This shows the
        // failures above came from trust, not from the server.
        HttpClientOptions options;
        options.caFile = TestServer::OtherCaFile();
        const HttpResult r = CHttpClient(options).Post(server.ApiBase() + "updates", {});
        EXPECT_EQ(r.outcome, HttpOutcome::Ok) << r.message;
    }
}

TEST(HttpClientPost, MissingCaFileIsATlsFailureBeforeSending) {
    TestServer server(R"({"updates": {"*": {"json": {}}}})");
    HttpClientOptions options;
    // A path in the scratch folder that is never created. The message must name it, so a wrong
    // caFile is easy to spot.
    options.caFile = server.Folder() + "no-such-ca.pem";
    const HttpResult r = CHttpClient(options).Post(server.ApiBase() + "updates", {});
    EXPECT_EQ(r.outcome, HttpOutcome::Tls);
    EXPECT_NE(r.message.find("no-such-ca.pem"), std::string::npos) << r.message;
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClientPost, NonHttpsAddressIsRefusedUnsent) {
    TestServer server(R"({"updates": {"*": {"json": {}}}, "files": {"/f": {"data": "x"}}})");
    CHttpClient client(TrustTestCa());
    // The same server addressed over plain http. BadUrl plus an empty log shows the scheme is
    // rejected before any request is sent.
    const std::string http = "http://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(client.Post(http + "/v1/api/updates", {}).outcome, HttpOutcome::BadUrl);
    EXPECT_EQ(client.Post("ftp://127.0.0.1/v1/api/updates", {}).outcome, HttpOutcome::BadUrl);
    // An empty address counts as a bad address, not as a transport failure.
    EXPECT_EQ(client.Post("", {}).outcome, HttpOutcome::BadUrl);
    OutFile out(server.Folder() + "out.bin");
    EXPECT_EQ(client.Download(http + "/f", out.fd, kNoProgress).outcome, HttpOutcome::BadUrl);
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClientPost, FollowsNoRedirect) {
    // Port 9 on loopback: the client must not even try it.
    TestServer server(R"({"updates": {"plain": {"redirect": "http://127.0.0.1:9/v1/api/updates"},
                                      "secure": {"redirect": "https://127.0.0.1:9/v1/api/updates"}}})");
    CHttpClient client(TrustTestCa());
    // Post reports the 302 itself as an HttpStatus outcome, whether the Location is http or https.
    for (const char* key : {"plain", "secure"}) {
        const HttpResult r = client.Post(server.ApiBase() + "updates", {{"app_key", key}});
        EXPECT_EQ(r.outcome, HttpOutcome::HttpStatus) << key << ": " << r.message;
        EXPECT_EQ(r.status, 302) << key;
    }
    // Two keys give two logged requests: each post made one request and returned on the 302.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpClientPost, ErrorStatusKeepsTheBody) {
    // A 500 reply maps to HttpStatus, yet its JSON body is still handed back and the status number
    // appears in the message.
    TestServer server(R"({"updates": {"*": {"status": 500, "json": {"error": "down"}}}})");
    const HttpResult r = CHttpClient(TrustTestCa()).Post(server.ApiBase() + "updates", {});
    EXPECT_EQ(r.outcome, HttpOutcome::HttpStatus);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error": "down"})");
    EXPECT_NE(r.message.find("500"), std::string::npos) << r.message;
}

TEST(HttpClientPost, ReplyLimitIsExactAndNeverTruncates) {
    // 100 * 1024 = 102400, the size the "fits" cases send; the "over" cases send one byte more.
    constexpr int kLimit = 100 * 1024;
    TestServer server(R"({"updates": {
        "fits": {"huge": 102400}, "over": {"huge": 102401},
        "fits-unannounced": {"huge": 102400, "no_length": true},
        "over-unannounced": {"huge": 102401, "no_length": true},
        "error-page": {"status": 503, "huge": 300000}}})");
    CHttpClient client(TrustTestCa());
    auto post = [&](const char* key) {
        return client.Post(server.ApiBase() + "updates", {{"app_key", key}});
    };
    // Whether or not Content-Length is sent, a reply of exactly the limit is accepted whole.
    for (const char* key : {"fits", "fits-unannounced"}) {
        const HttpResult r = post(key);
        EXPECT_EQ(r.outcome, HttpOutcome::Ok) << key << ": " << r.message;
        EXPECT_EQ(r.body.size(), static_cast<std::size_t>(kLimit)) << key;
    }
    // One byte over gives TooLarge with an empty body, not the first 102400 bytes.
    for (const char* key : {"over", "over-unannounced"}) {
        const HttpResult r = post(key);
        EXPECT_EQ(r.outcome, HttpOutcome::TooLarge) << key << ": " << r.message;
        EXPECT_TRUE(r.body.empty()) << key;
    }
    // An error page over the limit: the status is what matters.
    const HttpResult r = post("error-page");
    // A 503 with 300000 bytes still yields HttpStatus rather than TooLarge. Its body may be cut
    // but never exceeds the limit.
    EXPECT_EQ(r.outcome, HttpOutcome::HttpStatus) << r.message;
    EXPECT_EQ(r.status, 503);
    EXPECT_LE(r.body.size(), static_cast<std::size_t>(kLimit));
}

TEST(HttpClientDownload, WritesTheExactBytesAndReportsProgress) {
    // 3 * 1024 * 1024 + 123 = 3145851, the size named in the scenario.
    constexpr int kSize = 3 * 1024 * 1024 + 123;
    TestServer server(R"({"files": {"/files/a.bin": {"size": 3145851},
                                    "/files/hop": {"redirect": "/files/a.bin"}}})");
    CHttpClient client(TrustTestCa());
    // /files/hop answers with a relative redirect to a.bin, so Download must follow it and produce
    // the same file and counts.
    for (const char* path : {"/files/a.bin", "/files/hop"}) {
        OutFile out(server.Folder() + "out.bin");
        std::uint64_t calls = 0, lastTotal = 0, lastReceived = 0;
        bool monotonic = true;
        const DownloadResult r = client.Download(
            server.Url(path), out.fd, [&](std::uint64_t total, std::uint64_t received) {
                // Strictly greater: a progress call that repeats the previous received count fails
                // the test.
                monotonic = monotonic && received > lastReceived;
                ++calls;
                lastTotal = total;
                lastReceived = received;
            });
        ASSERT_EQ(r.outcome, HttpOutcome::Ok) << path << ": " << r.message;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentLength, kSize);
        EXPECT_EQ(r.received, static_cast<std::uint64_t>(kSize));
        const std::string data = out.Content();
        EXPECT_EQ(data.size(), static_cast<std::size_t>(kSize));
        EXPECT_TRUE(IsPattern(data)) << path;
        // More than one call shows that progress is reported during the transfer, not only once at
        // the end.
        EXPECT_GT(calls, 1u);
        EXPECT_TRUE(monotonic);
        // The last call must carry the announced total and the full received count.
        EXPECT_EQ(lastTotal, static_cast<std::uint64_t>(kSize));
        EXPECT_EQ(lastReceived, static_cast<std::uint64_t>(kSize));
    }
}

TEST(HttpClientDownload, TheAddressIsUsedAsGiven) {
    // Escaping it again would ask for "a%2520b.bin", a file the server does not have.
    TestServer server(R"({"files": {"/files/a%20b.bin": {"data": "x"}}})");
    CHttpClient client(TrustTestCa());
    OutFile out(server.Folder() + "out.bin");
    const DownloadResult r = client.Download(server.Url("/files/a%20b.bin"), out.fd, {});
    EXPECT_EQ(r.outcome, HttpOutcome::Ok) << r.message;
    EXPECT_EQ(out.Content(), "x");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/files/a%20b.bin");
}

TEST(HttpClientDownload, RedirectsStayOnHttpsAndAreBounded) {
    const std::string hops = R"("/r1": {"redirect": "/r2"}, "/r2": {"redirect": "/r3"},
        "/r3": {"redirect": "/r4"}, "/r4": {"redirect": "/r5"}, "/r5": {"redirect": "/r6"},
        "/r6": {"redirect": "/f"}, "/f": {"data": "ok"})";
    // The appended "}}" closes the files object and the outer object that the raw string leaves
    // open.
    TestServer server(R"({"files": {"/plain": {"redirect": "http://127.0.0.1:9/f"}, )" + hops +
                      "}}");
    CHttpClient client(TrustTestCa());
    OutFile out(server.Folder() + "out.bin");
    // An http:// Location is refused: the first request went out, so this is Transport.
    const DownloadResult plain = client.Download(server.Url("/plain"), out.fd, kNoProgress);
    EXPECT_EQ(plain.outcome, HttpOutcome::Transport) << plain.message;
    // Five redirects are followed, a sixth is not.
    const DownloadResult five = client.Download(server.Url("/r2"), out.fd, kNoProgress);
    EXPECT_EQ(five.outcome, HttpOutcome::Ok) << five.message;
    EXPECT_EQ(out.Content(), "ok");
    const DownloadResult six = client.Download(server.Url("/r1"), out.fd, kNoProgress);
    EXPECT_EQ(six.outcome, HttpOutcome::Transport) << six.message;
    // The refused chain wrote nothing, so the shared file still holds only the "ok" from the
    // earlier download.
    EXPECT_EQ(out.Content(), "ok");
}

TEST(HttpClientDownload, LengthMismatches) {
    // "0123456789" repeated 1000 times is 10000 bytes. /short announces 20000 bytes and /long
    // announces 4000.
    TestServer server(R"({"files": {
        "/short": {"data": "0123456789", "repeat": 1000, "content_length": 20000},
        "/long": {"data": "0123456789", "repeat": 1000, "content_length": 4000},
        "/missing": {"status": 404, "data": "no such file"}}})");
    CHttpClient client(TrustTestCa());
    {
        OutFile out(server.Folder() + "short.bin");
        const DownloadResult r = client.Download(server.Url("/short"), out.fd, kNoProgress);
        // The body ends after 10000 of the 20000 announced bytes. A short body is a Transport
        // failure, and both counts are still reported.
        EXPECT_EQ(r.outcome, HttpOutcome::Transport) << r.message;
        EXPECT_EQ(r.contentLength, 20000);
        EXPECT_EQ(r.received, 10000u);
    }
    {
        // More bytes than announced: curl stops at the announced length and drops the rest, so
        // the caller gets exactly Content-Length bytes (a checksum catches a wrong file).
        OutFile out(server.Folder() + "long.bin");
        const DownloadResult r = client.Download(server.Url("/long"), out.fd, kNoProgress);
        EXPECT_EQ(r.outcome, HttpOutcome::Ok) << r.message;
        EXPECT_EQ(r.received, 4000u);
        EXPECT_EQ(out.Content().size(), 4000u);
    }
    {
        // An error page never ends up in the file.
        OutFile out(server.Folder() + "missing.bin");
        const DownloadResult r = client.Download(server.Url("/missing"), out.fd, kNoProgress);
        EXPECT_EQ(r.outcome, HttpOutcome::HttpStatus) << r.message;
        EXPECT_EQ(r.status, 404);
        // The 404 page must not be written, so the file stays empty.
        EXPECT_EQ(out.Content(), "");
    }
}

TEST(HttpClientDownload, SizeLimitAndFullDisk) {
    TestServer server(R"({"files": {"/announced": {"size": 70000},
                                    "/unannounced": {"size": 200000, "no_length": true},
                                    "/fits": {"size": 65536}}})");
    HttpClientOptions options = TrustTestCa();
    // The limit is inclusive: /fits at exactly 65536 bytes passes, while /announced at 70000 and
    // /unannounced at 200000 exceed it.
    options.maxDownloadBytes = 65536;
    CHttpClient client(options);
    // Without Content-Length the limit can only be enforced as bytes arrive. received may be
    // nonzero but never above the limit.
    for (const char* path : {"/announced", "/unannounced"}) {
        OutFile out(server.Folder() + "out.bin");
        const DownloadResult r = client.Download(server.Url(path), out.fd, kNoProgress);
        EXPECT_EQ(r.outcome, HttpOutcome::TooLarge) << path << ": " << r.message;
        EXPECT_LE(r.received, options.maxDownloadBytes) << path;
    }
    OutFile out(server.Folder() + "out.bin");
    EXPECT_EQ(client.Download(server.Url("/fits"), out.fd, kNoProgress).outcome, HttpOutcome::Ok);

    // Every write to /dev/full fails with ENOSPC, whose message contains "No space". The download
    // must report FileError, not Transport.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const DownloadResult r = client.Download(server.Url("/fits"), full, kNoProgress);
    ::close(full);
    EXPECT_EQ(r.outcome, HttpOutcome::FileError) << r.message;
    EXPECT_NE(r.message.find("No space"), std::string::npos) << r.message;
}

TEST(HttpClientDownload, StalledTransferTimesOut) {
    // The server sends 1000 bytes and then nothing more. With lowSpeedTime at one second, the
    // client must give up well inside the ten-second bound.
    TestServer server(R"({"files": {"/stall": {"size": 1000000, "stall_after": 1000}}})");
    HttpClientOptions options = TrustTestCa();
    options.lowSpeedTime = std::chrono::seconds(1);
    OutFile out(server.Folder() + "out.bin");
    const auto start = Clock::now();
    const DownloadResult r =
        CHttpClient(options).Download(server.Url("/stall"), out.fd, kNoProgress);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(r.outcome, HttpOutcome::Transport) << r.message;
    EXPECT_EQ(r.received, 1000u);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(HttpClientCancel, StopEndsASlowTransferPromptly) {
    TestServer server(R"({"files": {"/slow": {"size": 10000000, "chunk_delay_ms": 50}},
                          "updates": {"*": {"delay_ms": 10000, "json": {}}}})");
    CHttpClient client(TrustTestCa());
    OutFile out(server.Folder() + "out.bin");

    // measure runs a transfer on this thread while a second thread requests stop after 400 ms. It
    // returns the outcome and the delay from that request to the transfer's return.
    auto measure = [](auto&& transfer) {
        std::stop_source source;
        Clock::time_point requested;
        std::jthread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            requested = Clock::now();
            source.request_stop();
        });
        const HttpOutcome outcome = transfer(source.get_token());
        const auto returned = Clock::now();
        // Joining before requested is used both ends the thread and makes its write to requested
        // visible here.
        stopper.join();
        return std::make_pair(
            outcome, std::chrono::duration_cast<std::chrono::milliseconds>(returned - requested));
    };
    const auto [download, downloadMs] = measure([&](std::stop_token stop) {
        return client.Download(server.Url("/slow"), out.fd, kNoProgress, stop).outcome;
    });
    // The post's reply is delayed 10000 ms, so the post is still waiting when stop is requested at
    // 400 ms.
    const auto [post, postMs] = measure([&](std::stop_token stop) {
        return client.Post(server.ApiBase() + "updates", {}, stop).outcome;
    });
    // Prints the measured delays for anyone reading the test log; the assertions below enforce the
    // one-second bound.
    std::printf("stop to return: download %lld ms, post %lld ms\n",
                static_cast<long long>(downloadMs.count()), static_cast<long long>(postMs.count()));
    EXPECT_EQ(download, HttpOutcome::Cancelled);
    EXPECT_EQ(post, HttpOutcome::Cancelled);
    EXPECT_LT(downloadMs, std::chrono::seconds(1));
    EXPECT_LT(postMs, std::chrono::seconds(1));

    // Already stopped: nothing is sent.
    std::stop_source stopped;
    stopped.request_stop();
    // The count taken before the call lets the check ignore requests made by the two measured
    // transfers.
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(client.Post(server.ApiBase() + "updates", {}, stopped.get_token()).outcome,
              HttpOutcome::Cancelled);
    EXPECT_EQ(server.Requests().size(), before);
}

TEST(HttpClientForm, EncodesNamesAndValues) {
    // An empty form encodes to an empty string, with no separator.
    EXPECT_EQ(CHttpClient::EncodeForm({}), "");
    EXPECT_EQ(CHttpClient::EncodeForm({{"app_key", "KB_1_x"}, {"version", "105"}}),
              "app_key=KB_1_x&version=105");
    // A space becomes %20 rather than '+'. '&' and '=' are escaped in names as well as values, so
    // they cannot split a pair.
    EXPECT_EQ(CHttpClient::EncodeForm({{"a b&c=d", "a b&c=d"}}), "a%20b%26c%3Dd=a%20b%26c%3Dd");
    // Letters, digits and -._~ pass through unchanged.
    EXPECT_EQ(CHttpClient::EncodeForm({{"k", "-._~AZaz09"}}), "k=-._~AZaz09");
    // '+', '/', '%' and '?' are escaped with upper-case hex, and non-ASCII bytes are escaped one
    // at a time. An empty pair still gives "=" after its "&".
    EXPECT_EQ(CHttpClient::EncodeForm({{"k", "+/%?\xC3\xA9"}, {"", ""}}), "k=%2B%2F%25%3F%C3%A9&=");
    // The length constructor keeps the NUL byte, which a plain C string would stop at.
    EXPECT_EQ(CHttpClient::EncodeForm({{"k", std::string("\0\x7F", 2)}}), "k=%00%7F");
}

}  // namespace
}  // namespace q417
