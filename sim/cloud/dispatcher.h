#pragma once

#include "apiservice.h"
#include "cloudstate.h"
#include "faulttable.h"
#include "journalentry.h"
#include "objectstore.h"
#include "ossservice.h"
#include "requestjournal.h"
#include "updateserver.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cloudsim {

// Takes every request of the listeners: records it in the journal, applies the fault a test
// set for its path and hands it to the service it is meant for.
//   "/api/..."                                  user and exam services
//   "/client/update/qvlx/..."                   update server
//   "/ktr/main/answerRecognition/uploadAcList"  exam web page
//   "/<bucket>/<key>", or any path with a Host whose first label is the bucket: object storage
class Dispatcher
{
public:
    Dispatcher(CloudState &state, ObjectStore &store, RequestJournal &journal, FaultTable &faults,
               UpdateServer &update, std::chrono::milliseconds examPageRefresh);

    // `updateOnly`: the plain listener beside a TLS one, which serves the update server alone.
    void handle(const httplib::Request &request, httplib::Response &response,
                const httplib::ContentReader *reader, bool updateOnly);
    // Cuts every pending delay short; used when the cloud stops.
    void shutdown();

private:
    enum class Target { Api, Object, Update, WebPage, Unknown };
    struct Route
    {
        Target target = Target::Unknown;
        QString faultPath;
        QString key;
    };

    Route route(const httplib::Request &request, const QString &path, bool updateOnly) const;
    // False when the cloud stops meanwhile.
    bool wait(int milliseconds);
    // Holds a request until its client gives up, the cloud stops or `limitMs` (when set) passes.
    void hang(const httplib::Request &request, int limitMs);
    static JournalEntry startEntry(const httplib::Request &request);
    static void readBody(const httplib::ContentReader *reader, JournalEntry &entry);
    void answerApi(const JournalEntry &entry, httplib::Response &response,
                   const std::optional<CloudFault> &fault);
    void answerFault(const CloudFault &fault, httplib::Response &response);

    CloudState &state_;
    ObjectStore &store_;
    RequestJournal &journal_;
    FaultTable &faults_;
    UpdateServer &update_;
    const std::chrono::milliseconds examPageRefresh_;
    ApiService api_;
    OssService oss_;

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stopping_ = false;
};

}  // namespace cloudsim
