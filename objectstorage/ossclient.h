#pragma once

#include "clientconfiguration.h"
#include "ossendpoint.h"
#include "osserror.h"
#include "osssdk.h"
#include "outcome.h"
#include "putobjectrequest.h"
#include "putobjectresult.h"

#include <string>

namespace AlibabaCloud {
namespace OSS {

class HttpExchange;

using PutObjectOutcome = Outcome<OssError, PutObjectResult>;

// Signed requests to one object-storage endpoint with temporary credentials. Each operation
// blocks its calling thread until the service has answered; a client is meant for one thread.
// Nothing throws: failures come back as outcomes.
class OssClient
{
public:
    // `endpoint`: "host", "host:port", or either after "http://" or "https://". Requests use
    // HTTPS unless the endpoint starts with "http://" (or, without a scheme, the configuration
    // asks for HTTP); IP addresses, hosts with a port and "localhost" are addressed path style,
    // other names virtual-host style (see OssEndpoint). An empty `securityToken` sends none.
    OssClient(const std::string &endpoint, const std::string &accessKeyId,
              const std::string &accessKeySecret, const std::string &securityToken,
              const ClientConfiguration &configuration);

    PutObjectOutcome PutObject(const PutObjectRequest &request) const;
    // True only when the service answers that the object is there; any failure is false.
    bool DoesObjectExist(const std::string &bucket, const std::string &key) const;

private:
    OssError checkTarget(const std::string &bucket, const std::string &key) const;
    // Adds Date, the given content headers, the token and the Authorization they sign.
    void sign(HttpExchange &exchange, const std::string &verb, const std::string &contentMd5,
              const std::string &contentType, const std::string &bucket,
              const std::string &key) const;

    OssEndpoint endpoint_;
    std::string accessKeyId_;
    std::string accessKeySecret_;
    std::string securityToken_;
    ClientConfiguration configuration_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
