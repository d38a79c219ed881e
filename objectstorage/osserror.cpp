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

OssError::OssError(std::string code, std::string message, long httpStatus, std::string requestId)
    : code_(std::move(code)),
      message_(std::move(message)),
      httpStatus_(httpStatus),
      requestId_(std::move(requestId))
{}

}  // namespace OSS
}  // namespace AlibabaCloud
