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
    static const char *const NetworkError;     // no answer: connection, TLS, timeout
    static const char *const HttpError;        // an error status without the service's XML

    OssError() = default;
    OssError(std::string code, std::string message, long httpStatus = 0,
             std::string requestId = {});

    const std::string &Code() const { return code_; }
    const std::string &Message() const { return message_; }
    const std::string &RequestId() const { return requestId_; }
    long HttpStatus() const { return httpStatus_; }

private:
    std::string code_;
    std::string message_;
    long httpStatus_ = 0;
    std::string requestId_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
