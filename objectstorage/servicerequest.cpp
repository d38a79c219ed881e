/*
 * Base of requests, holding the progress handler and user data that setTransferProgress copies in.
 */
#include "servicerequest.h"

namespace AlibabaCloud {
namespace OSS {

ServiceRequest::~ServiceRequest() = default;

void ServiceRequest::setTransferProgress(const TransferProgress &progress)
{
    transferProgress_ = progress;
}

}  // namespace OSS
}  // namespace AlibabaCloud
