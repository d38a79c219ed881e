#pragma once

// The Canon document scanner interface "CP3API.DLL" as the client binds it at run time: its 30
// entry points, the scan-parameter block, the page record and the scan events.
//
// The records are described by the vendor in 32-bit words, some of which hold pointers. On a
// 64-bit build they keep the same field order with pointer-sized pointer fields (and the
// compiler's natural alignment), so the client and any library built for the same platform
// agree on them.

#include <cstddef>
#include <cstdint>

#include "vendorapi.h"

// Scan events, the first argument of the event callback.
enum : unsigned int {
    CPAPI_MSG_PAGE_SAVED = 0x8082,   // argument: const CpApiPageInfo *; answer -1 cancels the rest
    CPAPI_MSG_PAGE_START = 0x8083,   // a sheet is being fed
    CPAPI_MSG_BATCH_END = 0x8084,    // the batch has ended
    CPAPI_MSG_QUESTION = 0x8085,     // argument: a CPAPI_ASK_* kind; number: kind 3's figure
    CPAPI_MSG_CANCEL_POLL = 0x8086,  // answer 1 cancels the rest of the batch
    CPAPI_MSG_CONFIRM = 0x8087,      // argument: a kind; kind 1 is a Yes/No question
};

// Kinds of CPAPI_MSG_QUESTION.
enum : int {
    CPAPI_ASK_NO_PAPER = 1,       // feeder empty: 1 retries, anything else ends the batch
    CPAPI_ASK_YES_NO = 2,         // 1 goes on, anything else ends the batch
    CPAPI_ASK_YES_NO_CANCEL = 3,  // 1 or 2 goes on, anything else ends the batch
    CPAPI_ASK_NOTIFY = 4,         // a notice; a negative answer ends the batch
};

// Answers of the event callback.
enum : int {
    CPAPI_ANSWER_YES = 1,
    CPAPI_ANSWER_NO = 2,
    CPAPI_ANSWER_CANCEL = -1,
};

// The event callback: message, argument (a pointer or a kind), a number, and a reserved value.
typedef int(SCAN_VENDOR_API *CpApiEventCallback)(unsigned int message, intptr_t argument,
                                                 int number, intptr_t reserved);

// Called once per probed device, before CPAPIListProbedDeviceW returns.
typedef int(SCAN_VENDOR_API *CpApiDeviceListCallback)(const wchar_t *deviceName);

// The scan-parameter block of CPAPISetScanParamW: twelve 32-bit words on a 32-bit build, word 9
// being the event callback. The comments give what the client puts there.
struct CpApiScanParam
{
    uint32_t size;                     // word 0: sizeof(CpApiScanParam), 48 on a 32-bit build
    uint32_t word1;                    // 1
    uint32_t word2;                    // 1
    uint32_t word3to8[6];              // 0
    CpApiEventCallback eventCallback;  // word 9
    uint32_t word10;                   // 0
    uint32_t word11;                   // 0
};

// The page record that comes with CPAPI_MSG_PAGE_SAVED. Nine 32-bit words, then four pointers to
// zero-terminated wide strings (bytes 36, 40, 44 and 48 on a 32-bit build), never null.
struct CpApiPageInfo
{
    uint32_t size;        // sizeof(CpApiPageInfo)
    uint32_t pageNumber;  // within the batch, from 1
    uint32_t side;        // 0 front, 1 back
    uint32_t width;       // pixels
    uint32_t height;      // pixels
    uint32_t resolution;  // dots per inch
    uint32_t reserved6to8[3];
    const wchar_t *imagePath;  // the image file the library wrote
    const wchar_t *barcode;    // the barcode read on the page, may be empty
    const wchar_t *reservedText1;
    const wchar_t *reservedText2;
};

#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(CpApiScanParam) == 48, "twelve 32-bit words");
static_assert(offsetof(CpApiScanParam, eventCallback) == 36, "the callback is word 9");
static_assert(offsetof(CpApiPageInfo, imagePath) == 36, "the path pointer is at byte 36");
static_assert(offsetof(CpApiPageInfo, barcode) == 40, "the barcode pointer is at byte 40");
#endif

// Parameter calls pass a parameter number, a value and zeros; the library takes its resolution
// from this one.
enum : int {
    CPAPI_PARAM_RESOLUTION = 282,
};

// The entry points, in the order the client resolves them.
typedef int(SCAN_VENDOR_API *CPAPIInitializeProc)(int reserved);
typedef int(SCAN_VENDOR_API *CPAPIDoneProc)(void);
typedef int(SCAN_VENDOR_API *CPAPISelectScannerProc)(void *parentWindow);
typedef int(SCAN_VENDOR_API *CPAPISetScannerWProc)(const wchar_t *deviceName);
typedef int(SCAN_VENDOR_API *CPAPISetScanParamWProc)(CpApiScanParam *block);
typedef int(SCAN_VENDOR_API *CPAPIScanPageProc)(void);
typedef int(SCAN_VENDOR_API *CPAPIScanBatchProc)(void);
typedef int(SCAN_VENDOR_API *CPAPIScanAppendProc)(void);
typedef int(SCAN_VENDOR_API *CPAPIScanInsertProc)(int position);
typedef int(SCAN_VENDOR_API *CPAPIScanReplaceProc)(int position);
typedef int(SCAN_VENDOR_API *CPAPIMakeProfileWProc)(const wchar_t *profilePath);
typedef int(SCAN_VENDOR_API *CPAPISetParamUIProc)(void *parentWindow, int flags);
typedef int(SCAN_VENDOR_API *CPAPISetParamLengthProc)(int param, int32_t value, int reserved);
typedef int(SCAN_VENDOR_API *CPAPIGetParamLengthProc)(int param, int32_t *value, int reserved);
typedef int(SCAN_VENDOR_API *CPAPISetParamLongProc)(int param, int32_t value, int reserved);
typedef int(SCAN_VENDOR_API *CPAPIGetParamLongProc)(int param, int32_t *value, int reserved);
typedef int(SCAN_VENDOR_API *CPAPISetParamStringWProc)(int param, const wchar_t *value,
                                                       int reserved);
typedef int(SCAN_VENDOR_API *CPAPIGetParamStringWProc)(int param, wchar_t *buffer, int length);
typedef int(SCAN_VENDOR_API *CPAPISetParamStringExWProc)(int param, int index, const wchar_t *value,
                                                         int reserved);
typedef int(SCAN_VENDOR_API *CPAPIGetParamStringExWProc)(int param, int index, wchar_t *buffer,
                                                         int length);
typedef int(SCAN_VENDOR_API *CPAPIGetParamTypeProc)(int param, int *type);
typedef int(SCAN_VENDOR_API *CPAPISetParamRationalProc)(int param, int32_t value, int32_t reserved1,
                                                        int32_t reserved2);
typedef int(SCAN_VENDOR_API *CPAPIGetParamRationalProc)(int param, int32_t *value,
                                                        int32_t *numerator, int32_t *denominator);
typedef int(SCAN_VENDOR_API *CPAPIDrawImageWProc)(void *deviceContext, const wchar_t *imagePath,
                                                  int x, int y, int width, int height);
typedef int(SCAN_VENDOR_API *CPAPIDrawImageExProc)(void *deviceContext, const void *image, int x,
                                                   int y, int width, int height);
typedef int(SCAN_VENDOR_API *CPAPIIsDeviceProbedWProc)(const wchar_t *deviceName);
typedef int(SCAN_VENDOR_API *CPAPIListProbedDeviceWProc)(CpApiDeviceListCallback callback);
typedef int(SCAN_VENDOR_API *CPAPIScannerSettingProc)(void *parentWindow);
typedef int(SCAN_VENDOR_API *CPAPIUnloadScannerDriverProc)(void);
typedef int(SCAN_VENDOR_API *CPAPIDrvSendProc)(int command, void *data, int length);

inline constexpr int cpApiEntryPointCount = 30;
inline constexpr const char *cpApiEntryPoints[cpApiEntryPointCount] = {
    "CPAPIInitialize",          "CPAPIDone",
    "CPAPISelectScanner",       "CPAPISetScannerW",
    "CPAPISetScanParamW",       "CPAPIScanPage",
    "CPAPIScanBatch",           "CPAPIScanAppend",
    "CPAPIScanInsert",          "CPAPIScanReplace",
    "CPAPIMakeProfileW",        "CPAPISetParamUI",
    "CPAPISetParamLength",      "CPAPIGetParamLength",
    "CPAPISetParamLong",        "CPAPIGetParamLong",
    "CPAPISetParamStringW",     "CPAPIGetParamStringW",
    "CPAPISetParamStringExW",   "CPAPIGetParamStringExW",
    "CPAPIGetParamType",        "CPAPISetParamRational",
    "CPAPIGetParamRational",    "CPAPIDrawImageW",
    "CPAPIDrawImageEx",         "CPAPIIsDeviceProbedW",
    "CPAPIListProbedDeviceW",   "CPAPIScannerSetting",
    "CPAPIUnloadScannerDriver", "CPAPIDrvSend",
};

// Result codes the library returns (the error table holds the rest).
enum : int {
    CPAPI_OK = 0,
    CPAPI_ERR_NOT_INITIALIZED = -4001,
    CPAPI_ERR_DRIVER_NOT_LOADED = -4003,
    CPAPI_ERR_BUSY = -4004,
    CPAPI_ERR_SCAN_PARAM = -4014,
};
