/*
 * Wraps libcurl for two kinds of request: a form POST whose reply is kept in memory, and a GET
 * that streams its body into a file descriptor. Both begin in StartTransfer, which checks the
 * https scheme and the CA file and applies SetCommon's shared options. Both then run through
 * RunTransfer, which drives the easy handle through a multi handle so a stop token can end it. The
 * write callbacks record in a Transfer why they ended a transfer, and Classify turns that record
 * and the curl code into an HttpOutcome, which Post and Download then refine by the HTTP status
 * and, for downloads, by the announced length.
 */
#include "online/CHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>

#include "AppInfo.h"

namespace q417 {
namespace {

// How long one wait for socket activity lasts; the stop callback also wakes it at once.
constexpr int kPollMs = 100;
// Upper bound on the redirects a download follows; Post sets CURLOPT_FOLLOWLOCATION to 0, so it
// follows none.
constexpr long kMaxRedirects = 5;
// Larger reads mean fewer callbacks and system calls on a fast download.
constexpr long kReceiveBuffer = 256 * 1024;

// Runs curl_global_init once per process, however many clients are built and from whichever
// threads; its return code is not checked.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters for the unique_ptr aliases below, so each libcurl object is released by its own cleanup
// function on every return path.
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistCleanup>;

// Why a callback ended the transfer; curl itself only sees "write error".
enum class Abort { None, TooLarge, FileError, Cancelled, HttpStatus, Failed };

// State shared between one running transfer and its write callback, which receives it through
// CURLOPT_WRITEDATA; easy is borrowed from the caller's EasyHandle, not owned.
struct Transfer {
    CURL* easy = nullptr;
    std::stop_token stop;
    Abort abort = Abort::None;
    std::string abortMessage;
    std::string tooLargeMessage;  // what "too large" means for this request
    std::exception_ptr thrown;    // from the caller's progress function, rethrown after the run
};

bool StartsWithHttps(const std::string& url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kScheme[i]) {
            return false;
        }
    }
    return true;
}

// Opens the CA file read-only and closes it at once; curl opens it again later. O_NONBLOCK keeps
// the open from blocking on a FIFO, and O_NOCTTY keeps a terminal from becoming the controlling
// terminal. An empty result means the open succeeded.
std::string CaFileProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return "cannot read the CA file \"" + path + "\": " + std::strerror(errno);
    }
    ::close(fd);
    return {};
}

// These codes become HttpOutcome::Tls; any code not listed here or handled in Classify's switch
// becomes Transport.
bool IsTlsError(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

// Inclusive range, so 200 and 299 count and 199 and 300 do not; the callers treat a status of 0
// (none received) as not 2xx.
bool Is2xx(long status) {
    return status >= 200 && status <= 299;
}

// The options both requests share: https only, verification on, TLS 1.2 or newer. A libcurl
// that refuses one of the safety options is not used at all; the text says which.
std::string SetCommon(CURL* easy, const HttpClientOptions& options, const std::string& url,
                      std::array<char, CURL_ERROR_SIZE>& errorBuffer) {
    // Cleared before the handle can write into it, so Classify's test of the first byte tells
    // whether curl left a detail for this transfer.
    errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer.data());
    std::string refused;
    // Records only the first refusal, so the returned text names the earliest safety option that
    // libcurl rejected.
    auto require = [&refused](CURLcode code, const char* what) {
        if (code != CURLE_OK && refused.empty()) {
            refused = std::string("libcurl refused ") + what + ": " + curl_easy_strerror(code);
        }
    };
    require(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), "the address");
    require(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"), "https only");
    require(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"), "https-only redirects");
    require(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification");
    require(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
    require(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
            "TLS 1.2 as the minimum");
    if (!options.caFile.empty()) {
        // The named bundle alone: the build's default CA folder must not add to it.
        require(curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str()), "the CA file");
        require(curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)),
                "clearing the CA folder");
    }
    // The options from here on are set without checking their result; a libcurl that rejects one
    // still runs the transfer. NOSIGNAL keeps curl from using signals for its timeouts, which
    // matters because transfers run off the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const std::string agent =
        options.userAgent.empty() ? "Q417/" + std::string(kProgramVersion) : options.userAgent;
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());  // curl keeps a copy
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connectTimeout.count()));
    // curl ends a transfer that stays under lowSpeedBytes per second for lowSpeedTime seconds in a
    // row.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    return refused;
}

// What RunTransfer saw: the easy handle's final code, or that the loop was cut short by a stop
// request or by a multi-interface error.
struct RunResult {
    CURLcode code = CURLE_OK;
    bool cancelled = false;  // the stop token ended the loop
    std::string multiError;  // the multi interface itself failed
};

// Drives one easy handle through a multi handle so that a stop request is seen within one poll
// interval (at once, through curl_multi_wakeup).
RunResult RunTransfer(CURL* easy, const std::stop_token& stop) {
    RunResult result;
    // A new multi handle for every transfer, holding just this one easy handle.
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        result.multiError = "cannot create a transfer";
        return result;
    }
    if (CURLMcode mc = curl_multi_add_handle(multi.get(), easy); mc != CURLM_OK) {
        result.multiError = curl_multi_strerror(mc);
        return result;
    }
    // Detaches the easy handle on every exit. It is declared after multi, so it runs before
    // curl_multi_cleanup, and wake is destroyed before either of them.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), easy};
    // Declared after the multi handle: gone (and no longer running) before it is cleaned up.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

    while (true) {
        // Checked before each perform, so a stop requested during a poll ends the loop without
        // another round of I/O; the easy handle is then detached with its transfer unfinished.
        if (stop.stop_requested()) {
            result.cancelled = true;
            return result;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            result.multiError = curl_multi_strerror(mc);
            return result;
        }
        // With a single handle attached, zero running means that handle has finished; its result
        // is read from the message queue below.
        if (running == 0) {
            break;
        }
        // Waits at most kPollMs for socket activity; curl_multi_wakeup from the stop callback ends
        // the wait early.
        mc = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
        if (mc != CURLM_OK) {
            result.multiError = curl_multi_strerror(mc);
            return result;
        }
    }
    int queued = 0;
    // Drains every queued message. Only the DONE message for this handle sets the code, so the
    // code stays CURLE_OK if no such message arrives.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            result.code = msg->data.result;
        }
    }
    return result;
}

struct Failure {
    HttpOutcome outcome;
    std::string message;
};

// Turns a finished transfer into an outcome; Ok stays for the caller to refine by status.
Failure Classify(const RunResult& run, const Transfer& transfer,
                 const std::array<char, CURL_ERROR_SIZE>& errorBuffer) {
    // Cancellation outranks everything else, including a multi error and the write error that curl
    // reports when a callback returns 0.
    if (run.cancelled || transfer.abort == Abort::Cancelled) {
        return {HttpOutcome::Cancelled, "cancelled"};
    }
    if (!run.multiError.empty()) {
        return {HttpOutcome::Transport, run.multiError};
    }
    // A callback abort shows up in curl only as a write error, so the reason the callback recorded
    // replaces curl's code.
    switch (transfer.abort) {
        case Abort::TooLarge:
            return {HttpOutcome::TooLarge, transfer.abortMessage};
        case Abort::FileError:
            return {HttpOutcome::FileError, transfer.abortMessage};
        case Abort::HttpStatus:
            return {HttpOutcome::HttpStatus, transfer.abortMessage};
        case Abort::Failed:
            return {HttpOutcome::Transport, transfer.abortMessage};
        case Abort::None:
        case Abort::Cancelled:
            break;
    }
    if (run.code == CURLE_OK) {
        return {HttpOutcome::Ok, {}};
    }
    std::string message = curl_easy_strerror(run.code);
    // Adds the error buffer's detail only when curl wrote one that differs from the generic text
    // for the code.
    if (errorBuffer[0] != '\0' && message != errorBuffer.data()) {
        message += ": ";
        message += errorBuffer.data();
    }
    if (IsTlsError(run.code)) {
        return {HttpOutcome::Tls, message};
    }
    switch (run.code) {
        case CURLE_URL_MALFORMAT:
            return {HttpOutcome::BadUrl, message};
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The URL itself was checked to be https, so only a redirect can get here; the
            // first request already went out, hence a transport failure rather than BadUrl.
            return {HttpOutcome::Transport, "redirect to a non-https address refused: " + message};
        // curl refuses, before any body arrives, a reply whose announced length is larger than
        // CURLOPT_MAXFILESIZE_LARGE.
        case CURLE_FILESIZE_EXCEEDED:
            return {HttpOutcome::TooLarge, transfer.tooLargeMessage + " (announced)"};
        case CURLE_ABORTED_BY_CALLBACK:
            return {HttpOutcome::Cancelled, message};
        default:
            return {HttpOutcome::Transport, message};
    }
}

// Reply text for Post, capped at limit bytes (maxReplyBytes).
struct PostTransfer : Transfer {
    std::string body;
    std::size_t limit = 0;
};

// Appends reply bytes while the total stays within limit; returning anything but n makes curl stop
// with a write error. Because body never grows past limit, limit - body.size() cannot wrap. For
// example, with limit 100, 90 bytes held and 20 arriving: a 2xx reply aborts as TooLarge, while an
// error status keeps 10 more bytes and returns n. Later chunks then append nothing, so the
// transfer completes and its status is reported.
std::size_t PostWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<PostTransfer*>(user);
    const std::size_t n = size * count;
    // Checked on each chunk, so a stop is seen at once during a fast reply as well as through
    // RunTransfer's loop.
    if (t->stop.stop_requested()) {
        t->abort = Abort::Cancelled;
        return 0;
    }
    if (n > t->limit - t->body.size()) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (!Is2xx(status)) {
            // An error page is only kept for its first bytes; the status is the answer.
            t->body.append(data, t->limit - t->body.size());
            return n;
        }
        t->abort = Abort::TooLarge;
        t->abortMessage = t->tooLargeMessage;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// Download state: received never exceeds limit, and statusChecked makes the status test run once,
// on the first body chunk.
struct DownloadTransfer : Transfer {
    int fd = -1;
    const CHttpClient::Progress* progress = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool statusChecked = false;
    long status = 0;
};

// Loops because write may accept fewer bytes than asked. EINTR is retried; any other error, or a
// write that takes zero bytes, fails and leaves the reason in error.
bool WriteAll(int fd, std::span<const char> bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::string("cannot write the download: ") + std::strerror(errno);
            return false;
        }
        if (done == 0) {
            error = "cannot write the download: no space written";
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return true;
}

// Streams each chunk straight to fd. The first chunk checks the final status first, and every
// chunk is checked against the size cap before it is written. After writing, it reports the
// running total to the caller's progress function.
std::size_t DownloadWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<DownloadTransfer*>(user);
    const std::size_t n = size * count;
    if (t->stop.stop_requested()) {
        t->abort = Abort::Cancelled;
        return 0;
    }
    if (!t->statusChecked) {
        // Only the final response's body reaches here (redirect bodies are skipped). An error
        // page must not end up in the file.
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
        t->statusChecked = true;
        if (!Is2xx(t->status)) {
            t->abort = Abort::HttpStatus;
            t->abortMessage = "the server answered HTTP " + std::to_string(t->status);
            return 0;
        }
    }
    // Written as n > limit - received so the sum cannot overflow; received never exceeds limit, so
    // the subtraction cannot wrap.
    if (n > t->limit - t->received) {
        t->abort = Abort::TooLarge;
        t->abortMessage = t->tooLargeMessage;
        return 0;
    }
    // On failure WriteAll has already put the reason into abortMessage, so only the kind of abort
    // is set here.
    if (!WriteAll(t->fd, std::span<const char>(data, n), t->abortMessage)) {
        t->abort = Abort::FileError;
        return 0;
    }
    t->received += n;
    // Reports progress only when a pointer was given and it holds a callable std::function.
    if (t->progress != nullptr && *t->progress) {
        curl_off_t length = -1;
        // curl gives -1 for an unknown length; that is passed on as a total of 0, as Progress
        // documents.
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        try {
            (*t->progress)(length > 0 ? static_cast<std::uint64_t>(length) : 0, t->received);
        } catch (...) {
            // An exception must not unwind through curl's C callback, so it is stored here and
            // Download rethrows it once the run has ended.
            t->thrown = std::current_exception();
            t->abort = Abort::Failed;
            t->abortMessage = "the progress report failed";
            return 0;
        }
    }
    return n;
}

}  // namespace

// A short lowercase label for each outcome; "unknown" only for a value outside the enum.
const char* HttpOutcomeName(HttpOutcome outcome) {
    switch (outcome) {
        case HttpOutcome::Ok:
            return "ok";
        case HttpOutcome::BadUrl:
            return "bad url";
        case HttpOutcome::Transport:
            return "transport";
        case HttpOutcome::Tls:
            return "tls";
        case HttpOutcome::HttpStatus:
            return "http status";
        case HttpOutcome::TooLarge:
            return "too large";
        case HttpOutcome::Cancelled:
            return "cancelled";
        case HttpOutcome::FileError:
            return "file error";
    }
    return "unknown";
}

// GlobalInit runs before this client can create any easy or multi handle.
CHttpClient::CHttpClient(HttpClientOptions options) : options_(std::move(options)) {
    GlobalInit();
}

CHttpClient::~CHttpClient() = default;

// Joins name=value pairs with '&' and percent-encodes, in uppercase hex, every byte outside
// letters, digits and "-._~". A space becomes %20, not '+'. For example, {{"a b", "é"}} in UTF-8
// gives "a%20b=%C3%A9". An empty form gives an empty string, and pairs keep their order and
// duplicates.
std::string CHttpClient::EncodeForm(const Form& form) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    auto encode = [&out, kHex](const std::string& text) {
        for (char c : text) {
            // The unsigned copy keeps the shifts and masks below correct for bytes of 0x80 and
            // above, which are negative as char on most platforms.
            const auto byte = static_cast<unsigned char>(c);
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                    c == '~';
            if (unreserved) {
                out += c;
            } else {
                out += '%';
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
            }
        }
    };
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (i > 0) {
            out += '&';
        }
        encode(form[i].first);
        out += '=';
        encode(form[i].second);
    }
    return out;
}

namespace {

// What every transfer starts with: an https address, a readable CA file, a handle with the
// common options. An empty handle when it cannot start, with the outcome and the reason set.
EasyHandle StartTransfer(const std::string& url, const HttpClientOptions& options,
                         std::array<char, CURL_ERROR_SIZE>& errorBuffer, HttpOutcome& outcome,
                         std::string& message) {
    // The scheme is checked first, so a non-https address fails as BadUrl before any file or
    // handle is touched.
    if (!StartsWithHttps(url)) {
        outcome = HttpOutcome::BadUrl;
        message = "not an https address: " + url;
        return {};
    }
    // An unreadable CA file is reported here as Tls with the OS reason, rather than later as a
    // less specific curl failure.
    if (!options.caFile.empty()) {
        if (std::string problem = CaFileProblem(options.caFile); !problem.empty()) {
            outcome = HttpOutcome::Tls;
            message = problem;
            return {};
        }
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        outcome = HttpOutcome::Transport;
        message = "cannot create a transfer";
        return {};
    }
    if (std::string refused = SetCommon(easy.get(), options, url, errorBuffer); !refused.empty()) {
        outcome = HttpOutcome::Transport;
        message = std::move(refused);
        return {};
    }
    return easy;
}

}  // namespace

HttpResult CHttpClient::Post(const std::string& url, const Form& form, std::stop_token stop) {
    HttpResult result;
    // curl writes into this buffer during the run, so it must live until Classify has read it.
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    EasyHandle easy = StartTransfer(url, options_, errorBuffer, result.outcome, result.message);
    if (!easy) {
        return result;
    }

    // CURLOPT_POSTFIELDS does not copy the data, so body must stay alive until the transfer ends.
    const std::string body = EncodeForm(form);
    curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
    // The API request follows no redirect; a 3xx reply ends up as HttpStatus below.
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    // If any append fails, the list built so far is freed and the call returns; result.outcome
    // still holds its default of Transport at that point.
    curl_slist* raw = nullptr;
    for (const char* header :
         {"Content-Type: application/x-www-form-urlencoded", "Accept:application/prs.Zyrel.v1+json",
          // Removes curl's own "Expect: 100-continue" for a larger body.
          "Expect:"}) {
        curl_slist* next = curl_slist_append(raw, header);
        if (next == nullptr) {
            curl_slist_free_all(raw);
            result.message = "cannot build the request headers";
            return result;
        }
        raw = next;
    }
    // curl only borrows the header list, so it is owned here until Post returns, after the run.
    HeaderList headers(raw);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());

    PostTransfer transfer;
    transfer.easy = easy.get();
    transfer.stop = stop;
    transfer.limit = options_.maxReplyBytes;
    transfer.tooLargeMessage =
        "the reply is larger than " + std::to_string(options_.maxReplyBytes) + " bytes";
    // Lets curl refuse, up front, a reply whose announced length is already over the limit.
    curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxReplyBytes));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &PostWrite);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);

    const RunResult run = RunTransfer(easy.get(), stop);
    // Read after the run; it stays 0 when no response arrived.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    Failure failure = Classify(run, transfer, errorBuffer);
    result.outcome = failure.outcome;
    result.message = std::move(failure.message);
    // A reply refused for its announced size still has a status; an error status says more than
    // the size does, and no body is kept for it.
    if (result.outcome == HttpOutcome::TooLarge && result.status != 0 && !Is2xx(result.status)) {
        // An error page announced as too large: the status says more than its size.
        result.outcome = HttpOutcome::HttpStatus;
        result.message = "the server answered HTTP " + std::to_string(result.status);
        transfer.body.clear();
    }
    if (result.outcome == HttpOutcome::Ok && !Is2xx(result.status)) {
        // Redirects included: the API request follows none.
        result.outcome = HttpOutcome::HttpStatus;
        result.message = "the server answered HTTP " + std::to_string(result.status);
    }
    // Only Ok and HttpStatus carry a body; for an error status, PostWrite has kept at most
    // maxReplyBytes of the page.
    if (result.outcome == HttpOutcome::Ok || result.outcome == HttpOutcome::HttpStatus) {
        result.body = std::move(transfer.body);
    }
    return result;
}

DownloadResult CHttpClient::Download(const std::string& url, int fd, const Progress& progress,
                                     std::stop_token stop) {
    DownloadResult result;
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};
    EasyHandle easy = StartTransfer(url, options_, errorBuffer, result.outcome, result.message);
    if (!easy) {
        return result;
    }
    // The same client can run Post and Download, but each call makes a new handle, so the method
    // is set here rather than inherited.
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
    // The file is written as it comes: no content decoding that would change the bytes.
    curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, static_cast<char*>(nullptr));

    DownloadTransfer transfer;
    transfer.easy = easy.get();
    transfer.stop = stop;
    transfer.fd = fd;
    // Only valid for this call; DownloadWrite calls through it on this thread while RunTransfer
    // runs.
    transfer.progress = &progress;
    transfer.limit = options_.maxDownloadBytes;
    transfer.tooLargeMessage =
        "the download is larger than " + std::to_string(options_.maxDownloadBytes) + " bytes";
    curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.maxDownloadBytes));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &DownloadWrite);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);

    const RunResult run = RunTransfer(easy.get(), stop);
    // The caller's exception leaves Download before any result is built, so the caller sees the
    // exception rather than an outcome.
    if (transfer.thrown) {
        std::rethrow_exception(transfer.thrown);
    }
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    // When curl cannot report a length, contentLength keeps its -1, meaning the server sent none.
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
        result.contentLength = length;
    }
    result.received = transfer.received;
    Failure failure = Classify(run, transfer, errorBuffer);
    result.outcome = failure.outcome;
    result.message = std::move(failure.message);
    // Only a transfer that curl finished cleanly is refined; every other outcome already says what
    // went wrong.
    if (result.outcome == HttpOutcome::Ok) {
        if (!Is2xx(result.status)) {
            // A response without a body (a 3xx without Location, 204 aside) never reached the
            // write callback.
            result.outcome = HttpOutcome::HttpStatus;
            result.message = "the server answered HTTP " + std::to_string(result.status);
        } else if (result.contentLength >= 0 &&
                   result.received != static_cast<std::uint64_t>(result.contentLength)) {
            // Example: a Content-Length of 1000 with 600 bytes written gives Transport with
            // "received 600 of 1000 bytes".
            result.outcome = HttpOutcome::Transport;
            result.message = "received " + std::to_string(result.received) + " of " +
                             std::to_string(result.contentLength) + " bytes";
        }
    }
    return result;
}

}  // namespace q417
