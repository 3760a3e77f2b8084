#pragma once
// The update service's HTTPS client (libcurl). Every call returns a typed result instead of a
// reply text standing in for an error: transport, TLS, HTTP status, too large, cancelled.
//
// Peer and host verification stay on; only https is spoken, also after a redirect; TLS 1.2 or
// newer. The API request follows no redirect, a download at most five. Proxies come from the
// standard environment variables. A stop token aborts a transfer within about 100 ms.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace q417 {

enum class HttpOutcome {
    Ok,
    BadUrl,      // not an https URL (nothing was sent)
    Transport,   // name resolution, connection, time-out, a body cut short, ...
    Tls,         // certificate or handshake refused, or the CA file unusable
    HttpStatus,  // the server answered, with a status other than 2xx
    TooLarge,    // the reply or download is larger than allowed
    Cancelled,   // the stop token was requested
    FileError,   // writing the downloaded bytes failed (a full disk)
};

const char* HttpOutcomeName(HttpOutcome outcome);

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Transport;
    long status = 0;      // the HTTP status when one was received
    std::string body;     // the reply body (Post only)
    std::string message;  // one line for people: what failed
    bool Ok() const { return outcome == HttpOutcome::Ok; }
};

struct DownloadResult {
    HttpOutcome outcome = HttpOutcome::Transport;
    long status = 0;
    // The GET's Content-Length; -1 when the server sent none.
    std::int64_t contentLength = -1;
    std::uint64_t received = 0;  // bytes written to the file
    std::string message;
    bool Ok() const { return outcome == HttpOutcome::Ok; }
};

struct HttpClientOptions {
    std::string caFile;                               // empty: the system's trust store
    std::string userAgent;                            // empty: "Q417/<version>"
    std::chrono::milliseconds connectTimeout{30000};  // name resolution included
    // A transfer slower than lowSpeedBytes a second for lowSpeedTime fails.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{60};
    std::size_t maxReplyBytes = 100 * 1024;
    std::uint64_t maxDownloadBytes = 512ull * 1024 * 1024;
};

class CHttpClient {
public:
    using Form = std::vector<std::pair<std::string, std::string>>;
    // (total, received); total 0 while unknown. Called on the calling thread.
    using Progress = std::function<void(std::uint64_t total, std::uint64_t received)>;

    explicit CHttpClient(HttpClientOptions options = {});
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // POST url with an application/x-www-form-urlencoded body built from form (names and
    // values percent-encoded; unreserved characters unchanged), the headers
    // "Content-Type: application/x-www-form-urlencoded" and
    // "Accept:application/prs.Zyrel.v1+json". A reply above maxReplyBytes is TooLarge (never a
    // truncated body).
    HttpResult Post(const std::string& url, const Form& form, std::stop_token stop = {});

    // GET url (used as given, never re-escaped) and writes the body to the open descriptor fd
    // from its current position. Above maxDownloadBytes (announced or received) is TooLarge;
    // a body shorter than its Content-Length is Transport.
    DownloadResult Download(const std::string& url, int fd, const Progress& progress,
                            std::stop_token stop = {});

    // The form body Post sends (for tests and the fuzz target).
    static std::string EncodeForm(const Form& form);

private:
    HttpClientOptions options_;
};

}  // namespace q417
