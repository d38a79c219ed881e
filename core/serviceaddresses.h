#pragma once

#include <QString>

// Every address of the cloud that the client does not read from its configuration file.
// Each has a built-in default and an environment override, so that a test or the demo can
// point the client at another cloud without a rebuild.
class ServiceAddresses
{
public:
    static QString userService();      // SCAN_USER_SERVICE, base address ending in "/api"
    static QString examService();      // SCAN_EXAM_SERVICE, base address ending in "/api"
    static QString examWebFrontEnd();  // SCAN_EXAM_WEB, scheme and host of the exam web page
    static QString ossEndpoint();      // SCAN_OSS_ENDPOINT, URL (or host) of the object storage
    static QString updateServer();     // SCAN_UPDATE_SERVER, scheme and host of the update server
};
