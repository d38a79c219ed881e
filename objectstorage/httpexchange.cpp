/*
 * Runs one HTTP request through libcurl and gathers its answer. The constructor and the add and
 * set methods only fill a State. perform() then builds an easy handle whose callbacks all receive
 * that State, and drives it through a multi handle with its own stall check. The accessors read
 * what the callbacks left behind. The request body is streamed from the caller's istream with a
 * running CRC-64. A 2xx answer's body goes to an optional content stream with its own CRC-64, and
 * any other body is kept, capped, in a string. A RequestControl can end the exchange before it
 * starts, from curl's progress callback, or on any turn of the poll loop, and it wakes the poll
 * when it disables.
 */
#include "httpexchange.h"

#include "asciitext.h"
#include "crc64.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

namespace AlibabaCloud {
namespace OSS {

namespace {

// Error replies are short XML; nothing larger is worth keeping.
constexpr size_t maxResponseBody = 1024 * 1024;
// Longest wait for the socket before the stall check looks again.
constexpr std::chrono::milliseconds maxPollWait(1000);

// Sorts curl's result into the few failure kinds callers tell apart; any code not listed here
// becomes Other.
OssError::NetworkFailure failureOf(CURLcode code)
{
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            return OssError::NetworkFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return OssError::NetworkFailure::Timeout;
        case CURLE_PARTIAL_FILE:
            return OssError::NetworkFailure::PartialTransfer;
        case CURLE_SEND_ERROR:
            return OssError::NetworkFailure::Send;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return OssError::NetworkFailure::Receive;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return OssError::NetworkFailure::HostNotFound;
        case CURLE_PEER_FAILED_VERIFICATION:
            return OssError::NetworkFailure::Certificate;
        default:
            return OssError::NetworkFailure::Other;
    }
}

}  // namespace

// Everything one exchange owns and its callbacks share. perform() gives curl this object's address
// as the user pointer of every callback, so it has to stay at one address while curl runs, which
// the unique_ptr in HttpExchange provides.
struct HttpExchange::State
{
    Method method;
    std::string url;
    ClientConfiguration configuration;
    std::shared_ptr<RequestControl> control;
    bool cancelled = false;
    std::vector<std::string> headerLines;

    // Not owned: the caller's stream must outlive perform(), which reads it from bodyStart onward.
    std::istream *body = nullptr;
    std::streampos bodyStart;
    int64_t bodyLength = 0;
    // bodyRead counts the bytes handed to curl, and bodyCrc is their CRC-64; seekBody resets both
    // together, so the two always describe the same bytes.
    int64_t bodyRead = 0;
    bool bodyReadFailed = false;
    uint64_t bodyCrc = 0;
    TransferProgress progress;
    // The largest uploaded total already passed to the progress handler, so each call hands on
    // only the new bytes.
    int64_t reported = 0;

    // Set by connectionReady. Until then the poll loop does not apply the stall check, and
    // lastActivity is refreshed by each callback that sees bytes or the connection.
    bool connected = false;
    std::chrono::steady_clock::time_point lastActivity;

    // status is curl's final response code, read only after a successful perform(). answering
    // follows each status line as it arrives, so writeBody routes a body by the answer it belongs
    // to and not by an interim one.
    long status = 0;
    long answering = 0;  // the status of the answer whose body arrives
    std::string responseBody;
    // Set only by setResponseContent(). When it is null, every answer's body goes to responseBody.
    std::shared_ptr<std::iostream> responseContent;
    uint64_t responseCrc = 0;
    int64_t responseLength = 0;
    bool responseWriteFailed = false;
    std::map<std::string, std::string> responseHeaders;
    std::string errorMessage;
    // Stays None for a cancellation, so callers check cancelled() before failure().
    OssError::NetworkFailure failure = OssError::NetworkFailure::None;

    void moved() { lastActivity = std::chrono::steady_clock::now(); }

    // Turns curl's running upload total into increments. For totals 0, 16384, 16384, 32768 the
    // handler is called twice with 16384 each; a repeated or smaller total, or no handler, calls
    // nothing.
    void report(int64_t sent)
    {
        if (sent <= reported || !progress.Handler) {
            return;
        }
        const auto increment = static_cast<size_t>(sent - reported);
        reported = sent;
        try {
            progress.Handler(increment, sent, bodyLength, progress.UserData);
        } catch (...) {
            // Progress is advisory: a failing observer must not break the transfer.
        }
    }

    // curl's read callback. It fills curl's buffer from the caller's stream but never past
    // bodyLength, whatever the stream still holds after it.
    static size_t readBody(char *buffer, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        // With bodyLength 100, bodyRead 90 and a 65536-byte buffer, wanted is 10. Once all 100
        // bytes are read, wanted is 0 and returning 0 tells curl the body is complete.
        const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(size * count),
                                                 state->bodyLength - state->bodyRead);
        if (wanted <= 0) {
            return 0;
        }
        state->body->read(buffer, static_cast<std::streamsize>(wanted));
        // The stream may deliver fewer bytes than asked; only the bytes it actually gave are
        // counted, hashed and returned.
        const std::streamsize got = state->body->gcount();
        if (got <= 0) {
            // Returning 0 would end the body short of its Content-Length and leave the server
            // waiting for the rest.
            state->bodyReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        state->bodyRead += got;
        state->bodyCrc = Crc64::update(state->bodyCrc, buffer, static_cast<size_t>(got));
        state->moved();
        return static_cast<size_t>(got);
    }

    static int seekBody(void *self, curl_off_t offset, int origin)
    {
        // Only a rewind to the start: the CRC-64 cannot be taken back to another offset.
        auto *state = static_cast<State *>(self);
        if (origin != SEEK_SET || offset != 0) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        // A stream read to its end has eofbit set, and seekg on a stream with failbit set does
        // nothing, so the flags are cleared first.
        state->body->clear();
        state->body->seekg(state->bodyStart);
        if (!*state->body) {
            return CURL_SEEKFUNC_FAIL;
        }
        state->bodyRead = 0;
        state->bodyCrc = 0;
        return CURL_SEEKFUNC_OK;
    }

    // curl's write callback. Returning fewer bytes than given makes curl fail the transfer with a
    // write error, which perform() reports through responseWriteFailed.
    static size_t writeBody(char *data, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        const size_t length = size * count;
        // Only a 2xx answer reaches the content stream. An error answer to a GET lands in
        // responseBody, so serviceError can parse it and the stream holds no error XML.
        if (state->responseContent && state->answering / 100 == 2) {
            state->responseContent->write(data, static_cast<std::streamsize>(length));
            if (!*state->responseContent) {
                state->responseWriteFailed = true;
                return 0;  // curl ends the transfer
            }
            state->responseCrc = Crc64::update(state->responseCrc, data, length);
            state->responseLength += static_cast<int64_t>(length);
            state->moved();
            return length;
        }
        // room is what is left of the 1 MiB cap. With 1048000 bytes already kept and 1000
        // arriving, 576 are appended; once the cap is reached, room is 0.
        const size_t room = maxResponseBody - std::min(maxResponseBody, state->responseBody.size());
        state->responseBody.append(data, std::min(length, room));
        state->moved();
        // The full length is reported even when bytes were dropped, so the cap never turns into a
        // write error.
        return length;
    }

    // curl passes one header line per call, the status line included. Lines without a colon, such
    // as the blank line that ends the headers, are skipped.
    static size_t writeHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        const size_t length = size * count;
        const std::string line(data, length);
        state->moved();
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new status line (after "100 Continue" or a redirect): its headers start over.
            state->responseHeaders.clear();
            const auto space = line.find(' ');
            // For "HTTP/1.1 200 OK" the first space is at index 8, and strtol skips it to read
            // 200. A status line with no space gives 0, which no 2xx check accepts.
            state->answering =
                space == std::string::npos ? 0 : std::strtol(line.c_str() + space, nullptr, 10);
        } else {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                // Names are lowered so that responseHeader() finds them in any case. A repeated
                // header keeps only its last value.
                state->responseHeaders[AsciiText::lowered(AsciiText::trimmed(
                    line.substr(0, colon)))] = AsciiText::trimmed(line.substr(colon + 1));
            }
        }
        return length;
    }

    // With no control, requests are never disabled.
    bool disabled() const { return control && control->isDisabled(); }

    // curl's progress callback, called often during the transfer, so a disable takes effect
    // mid-transfer and not only between polls.
    static int xferInfo(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto *state = static_cast<State *>(self);
        if (state->disabled()) {
            // cancelled is set before curl aborts, so perform() reports the cancellation rather
            // than curl's abort code.
            state->cancelled = true;
            return 1;  // curl ends the transfer
        }
        state->report(uploaded);
        return 0;
    }

    // Given to RequestControl::attach so that a disable from another thread interrupts
    // curl_multi_poll at once instead of waiting out its timeout.
    static void wake(void *multi) { curl_multi_wakeup(static_cast<CURLM *>(multi)); }

    // The stall clock starts once connected; the connect timeout covers the time before.
    static int connectionReady(void *self, char *, char *, int, int)
    {
        auto *state = static_cast<State *>(self);
        state->connected = true;
        state->moved();
        return CURL_PREREQFUNC_OK;
    }
};

// The configuration is copied, so later changes to the caller's object do not reach this exchange.
HttpExchange::HttpExchange(Method method, const std::string &url,
                           const ClientConfiguration &configuration,
                           std::shared_ptr<RequestControl> control)
    : state_(std::make_unique<State>())
{
    state_->method = method;
    state_->url = url;
    state_->configuration = configuration;
    state_->control = std::move(control);
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::addHeader(const std::string &name, const std::string &value)
{
    state_->headerLines.push_back(name + ": " + value);
}

void HttpExchange::setResponseContent(std::shared_ptr<std::iostream> content)
{
    state_->responseContent = std::move(content);
}

// body must not be null, since its current position is read here and becomes the point that
// seekBody rewinds to.
void HttpExchange::setBody(std::istream *body, int64_t length, const TransferProgress &progress)
{
    state_->body = body;
    state_->bodyStart = body->tellg();
    state_->bodyLength = length;
    state_->progress = progress;
}

// The caller adds headers and sets body and content before calling this. Each call builds new curl
// handles from the State, which is not reset between calls.
bool HttpExchange::perform()
{
    State &state = *state_;
    if (state.disabled()) {
        state.cancelled = true;
        state.errorMessage = "the request was cancelled";
        return false;
    }
    // Both handles and the header list are held by unique_ptr, so every early return below frees
    // them.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        state.errorMessage = "cannot create a transfer";
        return false;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
    // curl_slist_append returns the list's head, which is the same pointer as before on every
    // append after the first. Resetting without releasing first would free the list that has just
    // grown. On failure, the old list stays owned.
    const auto appendHeader = [&headers](const std::string &line) {
        curl_slist *grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    for (const auto &line : state.headerLines) {
        if (!appendHeader(line)) {
            state.errorMessage = "out of memory";
            return false;
        }
    }
    // Waiting for "100 Continue" costs a round trip, or a second when a server sends none.
    appendHeader("Expect:");

    const ClientConfiguration &configuration = state.configuration;
    // curl writes its own message for a failure here, and it is preferred over the generic text
    // for the result code.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, state.url.c_str());
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Limits the URL, and any redirect, to HTTP and HTTPS.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keys may hold "." and ".." segments; they are names here, not directions.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    // An empty proxy switches off proxies, including any that the environment names.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, configuration.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, configuration.connectTimeoutMs);
    // Without this, curl never calls xferInfo, and neither cancellation nor progress reports would
    // work during a transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &State::xferInfo);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
    // Called once the connection is up, just before the request is sent; it starts the stall
    // clock.
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &State::connectionReady);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, configuration.verifySSL ? 1L : 0L);
    // A value of 2 makes curl check that the certificate names the host, and 0 skips that check.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, configuration.verifySSL ? 2L : 0L);
    if (!configuration.caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, configuration.caFile.c_str());
    }
    if (!configuration.caPath.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAPATH, configuration.caPath.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &State::writeHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &State::writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);

    if (state.method == Method::Head) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (state.method == Method::Get) {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        // UPLOAD makes curl send a PUT with a Content-Length of INFILESIZE: 0 when no body was
        // set, otherwise bodyLength.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(state.body ? state.bodyLength : 0));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &State::readBody);
        curl_easy_setopt(handle, CURLOPT_READDATA, &state);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &State::seekBody);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &state);
    }

    // Driven through a multi handle so that a stall is noticed when it is due: curl's own
    // low-speed check averages over whole seconds and lets a server that has gone quiet after a
    // small body hang on for long.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                &curl_multi_cleanup);
    // If the multi handle cannot be made or cannot take the easy handle, nothing is sent and
    // failure stays None.
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        state.errorMessage = "cannot start a transfer";
        return false;
    }
    // Disabling the requests wakes the poll below, which then notices.
    struct Attached
    {
        RequestControl *control;
        CURLM *multi;
        // Attached is declared after multi, so this detach runs before the multi handle is cleaned
        // up, on every return path.
        ~Attached()
        {
            if (control) {
                control->detach(multi);
            }
        }
    } attached{state.control.get(), multi.get()};
    if (attached.control) {
        attached.control->attach(multi.get(), &State::wake);
    }

    // A requestTimeoutMs of 0 or less becomes 1 ms, so a connected exchange that pauses at all is
    // cut off at once rather than never.
    const std::chrono::milliseconds stallLimit(std::max(1L, configuration.requestTimeoutMs));
    bool stalled = false;
    // Starts at 1 so the loop runs curl_multi_perform at least once.
    int running = 1;
    while (running > 0) {
        if (state.disabled()) {
            state.cancelled = true;
            break;
        }
        const CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK) {
            state.errorMessage = curl_multi_strerror(code);
            state.failure = OssError::NetworkFailure::Other;
            break;
        }
        if (running == 0) {
            break;
        }
        auto wait = maxPollWait;
        // The stall check applies only once connected; before that the poll waits the full second,
        // and curl's connect timeout ends the attempt.
        if (state.connected) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - state.lastActivity);
            if (quiet >= stallLimit) {
                stalled = true;
                break;
            }
            // The poll never sleeps past the stall deadline. With a 3000 ms limit and 2600 ms of
            // quiet, it waits 400 ms.
            wait = std::min(wait, stallLimit - quiet);
        }
        // Returns on socket activity, a wakeup from the control, or the timeout, and the loop then
        // checks everything again.
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    CURLcode result = CURLE_OK;
    int pending = 0;
    // Only a finished transfer leaves a DONE message. After a cancel or stall break, result stays
    // CURLE_OK, which is why those two cases are decided first.
    while (const CURLMsg *message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), handle);

    // A cancellation outranks whatever curl reported after its abort, and failure is reset to None
    // even if it had been set.
    if (state.cancelled) {
        state.errorMessage = "the request was cancelled";
        state.failure = OssError::NetworkFailure::None;
        return false;
    }
    if (stalled) {
        state.errorMessage =
            "no data moved for " + std::to_string(configuration.requestTimeoutMs) + " ms";
        state.failure = OssError::NetworkFailure::Timeout;
        return false;
    }
    if (state.failure != OssError::NetworkFailure::None) {
        return false;
    }
    // Checked before result, since refusing bytes in writeBody makes curl report a write error,
    // which failureOf would map to Other with curl's own wording.
    if (state.responseWriteFailed) {
        state.errorMessage = "the content stream refused the answer's bytes";
        state.failure = OssError::NetworkFailure::Other;
        return false;
    }
    // A read abort from readBody ends here as an aborted transfer; callers tell it apart through
    // bodyReadFailed().
    if (result != CURLE_OK) {
        state.errorMessage = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
        state.failure = failureOf(result);
        return false;
    }
    // The status is read only when an answer arrived; otherwise status() stays 0.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &state.status);
    return true;
}

long HttpExchange::status() const
{
    return state_->status;
}

const std::string &HttpExchange::responseBody() const
{
    return state_->responseBody;
}

std::string HttpExchange::responseHeader(const std::string &name) const
{
    // The name is lowered the same way writeHeader lowered the stored names.
    const auto found = state_->responseHeaders.find(AsciiText::lowered(name));
    return found == state_->responseHeaders.end() ? std::string() : found->second;
}

const std::shared_ptr<std::iostream> &HttpExchange::responseContent() const
{
    return state_->responseContent;
}

uint64_t HttpExchange::responseCrc64() const
{
    return state_->responseCrc;
}

int64_t HttpExchange::responseLength() const
{
    return state_->responseLength;
}

bool HttpExchange::responseWriteFailed() const
{
    return state_->responseWriteFailed;
}

const std::string &HttpExchange::errorMessage() const
{
    return state_->errorMessage;
}

OssError::NetworkFailure HttpExchange::failure() const
{
    return state_->failure;
}

bool HttpExchange::bodyReadFailed() const
{
    return state_->bodyReadFailed;
}

bool HttpExchange::cancelled() const
{
    return state_->cancelled;
}

uint64_t HttpExchange::bodyCrc64() const
{
    return state_->bodyCrc;
}

// True when every announced byte was handed to curl. With no body, both values are 0, so it is
// true.
bool HttpExchange::bodySentWhole() const
{
    return state_->bodyRead == state_->bodyLength;
}

}  // namespace OSS
}  // namespace AlibabaCloud
