#pragma once

// The HuaGo scanner SDK "hgscannersdk", linked to the client: its HG_ functions, the scan-parameter
// block and the image record.
//
// The image record is described by the vendor in 32-bit words, one of which holds a pointer. On
// a 64-bit build it keeps the same field order with a pointer-sized pointer field (and the
// compiler's natural alignment).

#include <cstddef>
#include <cstdint>

#include "vendorapi.h"

#if defined(_WIN32)
#if defined(HGSCANNERSDK_BUILD)
#define HGSCANNERSDK_EXPORT __declspec(dllexport)
#else
#define HGSCANNERSDK_EXPORT __declspec(dllimport)
#endif
#else
#define HGSCANNERSDK_EXPORT __attribute__((visibility("default")))
#endif

typedef void *HG_DEVICE;   // null: no device
typedef void *HG_SCANNER;  // null: not opened

// The scan-parameter block: forty-one 32-bit words, 164 bytes.
inline constexpr int hgScanParamWords = 41;
struct HGScanParams
{
    int32_t words[hgScanParamWords];
};
static_assert(sizeof(HGScanParams) == 164, "forty-one 32-bit words");

// The words the library gives a meaning to; the others are the device's own settings.
enum : int {
    HG_PARAM_COLOR_MODE = 0,  // HG_COLOR_*
    HG_PARAM_RESOLUTION = 5,  // dots per inch
    HG_PARAM_DUPLEX = 6,      // 0 one side, 1 both sides
    HG_PARAM_BRIGHTNESS = 12,
    HG_PARAM_CONTRAST = 13,
    HG_PARAM_AUTO_CROP = 15,    // 0 off, 1 on
    HG_PARAM_AUTO_DESKEW = 16,  // 0 off, 1 on
};

enum : int32_t {
    HG_COLOR_COLOR = 0,
    HG_COLOR_GRAY = 1,
};

// One scanned page: the bytes of its image file. A record whose first three words are 0 carries
// no page (the feeder ran empty).
struct HGImageRecord
{
    uint32_t width;   // pixels
    uint32_t height;  // pixels
    uint32_t bitsPerPixel;
    const unsigned char *data;  // the image file's bytes
    uint32_t format;            // 1: JPEG
    uint32_t byteCount;         // bytes at data
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(HGImageRecord) == 24, "six 32-bit words");
static_assert(offsetof(HGImageRecord, data) == 12, "the data pointer is at byte 12");
static_assert(offsetof(HGImageRecord, byteCount) == 20, "the byte count is at byte 20");
#endif

inline constexpr uint32_t hgFormatJpeg = 1;

// Called once per page on the library's own thread; the record is valid during the call only.
typedef void(SCAN_VENDOR_API *HG_AQUIREIMG_CALLBACK)(HGImageRecord *record, void *userData);

// Results other than the library's 0 for success.
enum : int {
    HG_OK = 0,
    HG_ERR_NO_DEVICE = 1,
    HG_ERR_INVALID_ARGUMENT = 2,
    HG_ERR_BUSY = 3,
};

extern "C" {

HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_Init(void);
// Stores the number of devices found in *deviceCount; answers the first device or null.
HGSCANNERSDK_EXPORT HG_DEVICE SCAN_VENDOR_API HG_GetDevices(unsigned char *deviceCount);
HGSCANNERSDK_EXPORT HG_SCANNER SCAN_VENDOR_API HG_OpenScanner(HG_DEVICE device);
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_Get_Scan_Params(HG_SCANNER scanner, HGScanParams *params,
                                                           int size);
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_Set_Scan_Params(HG_SCANNER scanner, HGScanParams params);
// 1 when paper is in the feeder.
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_Is_FeederLoaded(HG_SCANNER scanner);
// Starts a batch of `count` pages (-1: until the feeder is empty) and returns at once.
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_StartScan(HG_SCANNER scanner, int count);
// Ends the running batch and returns once it has ended: pages the device had already taken in
// are delivered, on the library's thread, before it returns.
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_StopScan(HG_SCANNER scanner);
HGSCANNERSDK_EXPORT int SCAN_VENDOR_API HG_Set_AquireImg_callback(HG_AQUIREIMG_CALLBACK callback,
                                                                  void *userData);
}
