#pragma once

#include "clientconfiguration.h"
#include "osserror.h"
#include "requestcontrol.h"
#include "transferprogress.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace AlibabaCloud {
namespace OSS {

// One HTTP request and its answer, run to its end on the calling thread. Once connected, an
// exchange that moves no byte either way for the configuration's requestTimeoutMs is cut off,
// and so is one whose `control` disables the requests meanwhile.
class HttpExchange
{
public:
    enum class Method { Put, Head, Get };

    HttpExchange(Method method, const std::string &url, const ClientConfiguration &configuration,
                 std::shared_ptr<RequestControl> control = nullptr);
    ~HttpExchange();
    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    void addHeader(const std::string &name, const std::string &value);
    // The next `length` bytes of `body` are sent as they are read, with Content-Length, and
    // their CRC-64 is taken on the way.
    void setBody(std::istream *body, int64_t length, const TransferProgress &progress);
    // The body of a successful answer (2xx) is written to `content` as it arrives, whatever its
    // length, and its CRC-64 taken on the way; an error answer's body stays in responseBody().
    void setResponseContent(std::shared_ptr<std::iostream> content);

    // False when no answer arrived (errorMessage() and failure() say why); any HTTP status is
    // an answer.
    bool perform();

    long status() const;
    // An error answer's body, or any answer's when no content stream was set; cut off at 1 MiB.
    const std::string &responseBody() const;
    const std::shared_ptr<std::iostream> &responseContent() const;
    // CRC-64 (Crc64) and number of the bytes written to the content stream.
    uint64_t responseCrc64() const;
    int64_t responseLength() const;
    // The content stream refused the answer's bytes; the exchange was cut off there.
    bool responseWriteFailed() const;
    // By name in any case; empty when absent.
    std::string responseHeader(const std::string &name) const;
    const std::string &errorMessage() const;
    OssError::NetworkFailure failure() const;
    // The body could not be read to its announced length.
    bool bodyReadFailed() const;
    // The control disabled the requests before the exchange had ended.
    bool cancelled() const;
    // CRC-64 (Crc64) of the body bytes sent, valid once all of them have been.
    uint64_t bodyCrc64() const;
    bool bodySentWhole() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
