/*
 * Defines the string values of the client-side error codes and the constructors that fill an
 * OssError. Network failures additionally record the kind of breakdown.
 */
#include "osserror.h"

#include <utility>

namespace AlibabaCloud {
namespace OSS {

const char *const OssError::SdkNotInitialized = "SdkNotInitialized";
const char *const OssError::InvalidArgument = "InvalidArgument";
const char *const OssError::InvalidStream = "InvalidStream";
const char *const OssError::StreamReadError = "StreamReadError";
const char *const OssError::NetworkError = "NetworkError";
const char *const OssError::HttpError = "HttpError";
const char *const OssError::CrcCheckError = "CrcCheckError";
const char *const OssError::RequestTimeTooSkewed = "RequestTimeTooSkewed";
const char *const OssError::RequestCancelled = "RequestCancelled";

OssError::OssError(std::string code, std::string message, long httpStatus, std::string requestId)
    : code_(std::move(code)),
      message_(std::move(message)),
      httpStatus_(httpStatus),
      requestId_(std::move(requestId))
{}

OssError OssError::networkError(NetworkFailure failure, std::string message)
{
    // The status stays 0 and the request id stays empty, so only the failure kind tells one
    // network error from another.
    OssError error(NetworkError, std::move(message));
    error.networkFailure_ = failure;
    return error;
}

}  // namespace OSS
}  // namespace AlibabaCloud
