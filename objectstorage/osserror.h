#pragma once

#include <string>

namespace AlibabaCloud {
namespace OSS {

// Why an operation failed. Refusals of the service carry the service's own code
// ("SignatureDoesNotMatch", "SecurityTokenExpired", ...) and its HTTP status; failures on this
// side carry one of the codes below and status 0.
class OssError
{
public:
    static const char *const SdkNotInitialized;  // InitializeSdk not called, or ShutdownSdk since
    static const char *const InvalidArgument;    // endpoint, bucket or key unusable
    static const char *const InvalidStream;    // no content, a stream in a failed state, unseekable
    static const char *const StreamReadError;  // the content could not be read to its end
    static const char *const NetworkError;     // no answer: see NetworkFailureKind()
    static const char *const HttpError;        // an error status without the service's XML
    // The service's CRC-64 of what it stored differs from the CRC-64 of what was sent.
    static const char *const CrcCheckError;
    // The service's refusal of a request whose Date is too far from its own clock.
    static const char *const RequestTimeTooSkewed;
    // OssClient::DisableRequest ended the operation.
    static const char *const RequestCancelled;

    // For NetworkError: where the exchange broke down.
    enum class NetworkFailure {
        None,             // not a network failure
        Connect,          // no connection (refused, unreachable, connect timeout)
        Timeout,          // the exchange stalled, or ran out of time
        PartialTransfer,  // the answer ended before its announced length
        Send,             // sending failed (connection reset while sending)
        Receive,          // receiving failed, or the connection closed without an answer
        HostNotFound,     // the endpoint's name does not resolve
        Certificate,      // TLS: the endpoint's certificate is not trusted
        Other,            // anything else a retry cannot mend
    };

    OssError() = default;
    OssError(std::string code, std::string message, long httpStatus = 0,
             std::string requestId = {});
    static OssError networkError(NetworkFailure failure, std::string message);

    const std::string &Code() const { return code_; }
    const std::string &Message() const { return message_; }
    const std::string &RequestId() const { return requestId_; }
    long HttpStatus() const { return httpStatus_; }
    NetworkFailure NetworkFailureKind() const { return networkFailure_; }

private:
    std::string code_;
    std::string message_;
    long httpStatus_ = 0;
    std::string requestId_;
    NetworkFailure networkFailure_ = NetworkFailure::None;
};

}  // namespace OSS
}  // namespace AlibabaCloud
