#pragma once

#include "clientconfiguration.h"
#include "getobjectrequest.h"
#include "getobjectresult.h"
#include "objectmetadata.h"
#include "ossendpoint.h"
#include "osserror.h"
#include "osssdk.h"
#include "outcome.h"
#include "putobjectrequest.h"
#include "putobjectresult.h"

#include <cstdint>
#include <memory>
#include <string>

namespace AlibabaCloud {
namespace OSS {

class HttpExchange;
class RequestControl;

using PutObjectOutcome = Outcome<OssError, PutObjectResult>;
using ObjectMetaDataOutcome = Outcome<OssError, ObjectMetaData>;
using GetObjectOutcome = Outcome<OssError, GetObjectResult>;

// Signed requests to one object-storage endpoint with temporary credentials. Each operation
// blocks its calling thread until the service has answered, retries included (see
// ClientConfiguration); a client is meant for one thread. Nothing throws: failures come back
// as outcomes.
class OssClient
{
public:
    // `endpoint`: "host", "host:port", or either after "http://" or "https://". Requests use
    // HTTPS unless the endpoint starts with "http://" (or, without a scheme, the configuration
    // asks for HTTP); IP addresses and hosts with a port are addressed path style, other names
    // virtual-host style (see OssEndpoint). An empty `securityToken` sends none.
    OssClient(const std::string &endpoint, const std::string &accessKeyId,
              const std::string &accessKeySecret, const std::string &securityToken,
              const ClientConfiguration &configuration);

    // Streams the content once, taking its CRC-64 on the way, and fails with CrcCheckError
    // when the service reports another one for what it stored.
    PutObjectOutcome PutObject(const PutObjectRequest &request) const;
    // Asks for the object's metadata (HEAD "?objectMeta"). True only when the service answers
    // that the object is there; any failure is false.
    bool DoesObjectExist(const std::string &bucket, const std::string &key) const;
    // Asks for all of the object's metadata (HEAD): its length and the CRC-64 of its bytes.
    // A missing object fails with the service's "NoSuchKey".
    ObjectMetaDataOutcome HeadObject(const std::string &bucket, const std::string &key) const;
    // Reads the object, or the bytes of the request's range, into memory. A range that starts
    // past the object's end fails with the service's "InvalidRange" (416), a missing object with
    // "NoSuchKey"; a range that is no range at all fails with InvalidArgument, unsent. The whole
    // object's bytes are checked against the CRC-64 the service reports, as an upload's are.
    GetObjectOutcome GetObject(const GetObjectRequest &request) const;

    // Ends the client's work from any thread: the operation under way on the client's thread
    // is cut off at once and fails with RequestCancelled, and so does every later one until
    // EnableRequest.
    void DisableRequest();
    void EnableRequest();

private:
    struct Call;

    OssError checkTarget(const std::string &bucket, const std::string &key) const;
    // Runs the call, again as long as the retry strategy asks for it; the exchange of the last
    // attempt is left in `answered`. An empty code is success.
    OssError run(const Call &call, std::unique_ptr<HttpExchange> *answered) const;
    OssError attempt(const Call &call, HttpExchange &exchange) const;
    // Adds Date, the content type, the token and the Authorization they sign.
    void sign(HttpExchange &exchange, const Call &call) const;
    void adoptServerClock(const HttpExchange &exchange) const;

    OssEndpoint endpoint_;
    std::string accessKeyId_;
    std::string accessKeySecret_;
    std::string securityToken_;
    ClientConfiguration configuration_;
    std::shared_ptr<RequestControl> control_;
    // Seconds that the service's clock runs ahead of ours, learnt from a refusal of a skewed
    // request date.
    mutable int64_t clockOffsetSeconds_ = 0;
};

}  // namespace OSS
}  // namespace AlibabaCloud
