/*
 * A base for service requests that carries their transfer-progress callback. Construction and
 * copying are protected, so only derived requests create or copy one, and a copy keeps the same
 * handler and user data.
 */
#pragma once

#include "transferprogress.h"

namespace AlibabaCloud {
namespace OSS {

class ServiceRequest
{
public:
    virtual ~ServiceRequest();

    void setTransferProgress(const TransferProgress &progress);
    const TransferProgress &transferProgress() const { return transferProgress_; }

protected:
    ServiceRequest() = default;
    ServiceRequest(const ServiceRequest &) = default;
    ServiceRequest &operator=(const ServiceRequest &) = default;

private:
    TransferProgress transferProgress_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
