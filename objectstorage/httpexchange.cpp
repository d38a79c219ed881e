#include "httpexchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <istream>
#include <map>
#include <vector>

namespace AlibabaCloud {
namespace OSS {

namespace {

// Error replies are short XML; nothing larger is worth keeping.
constexpr size_t maxResponseBody = 1024 * 1024;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

struct HttpExchange::State
{
    Method method;
    std::string url;
    ClientConfiguration configuration;
    std::vector<std::string> headerLines;

    std::istream *body = nullptr;
    std::streampos bodyStart;
    int64_t bodyLength = 0;
    int64_t bodyRead = 0;
    bool bodyReadFailed = false;
    TransferProgress progress;
    int64_t reported = 0;

    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;
    bool timedOut = false;

    long status = 0;
    std::string responseBody;
    std::map<std::string, std::string> responseHeaders;
    std::string errorMessage;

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

    static size_t readBody(char *buffer, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(size * count),
                                                 state->bodyLength - state->bodyRead);
        if (wanted <= 0) {
            return 0;
        }
        state->body->read(buffer, static_cast<std::streamsize>(wanted));
        const std::streamsize got = state->body->gcount();
        if (got <= 0) {
            // Returning 0 would end the body short of its Content-Length and leave the server
            // waiting for the rest.
            state->bodyReadFailed = true;
            return CURL_READFUNC_ABORT;
        }
        state->bodyRead += got;
        return static_cast<size_t>(got);
    }

    static int seekBody(void *self, curl_off_t offset, int origin)
    {
        auto *state = static_cast<State *>(self);
        if (origin != SEEK_SET || offset < 0 || offset > state->bodyLength) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        state->body->clear();
        state->body->seekg(state->bodyStart + static_cast<std::streamoff>(offset));
        if (!*state->body) {
            return CURL_SEEKFUNC_FAIL;
        }
        state->bodyRead = offset;
        return CURL_SEEKFUNC_OK;
    }

    static size_t writeBody(char *data, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        const size_t length = size * count;
        const size_t room = maxResponseBody - std::min(maxResponseBody, state->responseBody.size());
        state->responseBody.append(data, std::min(length, room));
        return length;
    }

    static size_t writeHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *state = static_cast<State *>(self);
        const size_t length = size * count;
        const std::string line(data, length);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new status line (after "100 Continue" or a redirect): its headers start over.
            state->responseHeaders.clear();
        } else {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                state->responseHeaders[lowered(trimmed(line.substr(0, colon)))] =
                    trimmed(line.substr(colon + 1));
            }
        }
        return length;
    }

    // curl's own low-speed check averages over seconds and lets a server that has gone quiet
    // after a small body hang on for long; this counts the silence itself.
    static int xferInfo(void *self, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded)
    {
        auto *state = static_cast<State *>(self);
        const auto now = std::chrono::steady_clock::now();
        if (uploaded != state->lastUploaded || downloaded != state->lastDownloaded) {
            state->lastUploaded = uploaded;
            state->lastDownloaded = downloaded;
            state->lastActivity = now;
        } else if (now - state->lastActivity >
                   std::chrono::milliseconds(state->configuration.requestTimeoutMs)) {
            state->timedOut = true;
            return 1;
        }
        state->report(uploaded);
        return 0;
    }
};

HttpExchange::HttpExchange(Method method, const std::string &url,
                           const ClientConfiguration &configuration)
    : state_(std::make_unique<State>())
{
    state_->method = method;
    state_->url = url;
    state_->configuration = configuration;
}

HttpExchange::~HttpExchange() = default;

void HttpExchange::addHeader(const std::string &name, const std::string &value)
{
    state_->headerLines.push_back(name + ": " + value);
}

void HttpExchange::setBody(std::istream *body, int64_t length, const TransferProgress &progress)
{
    state_->body = body;
    state_->bodyStart = body->tellg();
    state_->bodyLength = length;
    state_->progress = progress;
}

bool HttpExchange::perform()
{
    State &state = *state_;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        state.errorMessage = "cannot create a transfer";
        return false;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        &curl_slist_free_all);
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
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, state.url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keys may hold "." and ".." segments; they are names here, not directions.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, configuration.userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, configuration.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &State::xferInfo);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, configuration.verifySSL ? 1L : 0L);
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
    } else {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(state.body ? state.bodyLength : 0));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &State::readBody);
        curl_easy_setopt(handle, CURLOPT_READDATA, &state);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &State::seekBody);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &state);
    }

    state.lastActivity = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        if (state.timedOut) {
            state.errorMessage =
                "no data moved for " + std::to_string(configuration.requestTimeoutMs) + " ms";
        } else {
            state.errorMessage = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        }
        return false;
    }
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
    const auto found = state_->responseHeaders.find(lowered(name));
    return found == state_->responseHeaders.end() ? std::string() : found->second;
}

const std::string &HttpExchange::errorMessage() const
{
    return state_->errorMessage;
}

bool HttpExchange::bodyReadFailed() const
{
    return state_->bodyReadFailed;
}

}  // namespace OSS
}  // namespace AlibabaCloud
