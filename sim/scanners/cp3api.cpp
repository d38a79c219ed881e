// The 30 exports of the Canon scanner library.

#include "cpapi.h"
#include "cpapiscanner.h"
#include "simexport.h"

#include <type_traits>

// Each export has C linkage, is marked with SIM_EXPORT and SCAN_VENDOR_API, and returns int, so
// its type can match the Proc typedefs checked at the end.
#define CPAPI_EXPORT extern "C" SIM_EXPORT int SCAN_VENDOR_API

namespace {

// Every export forwards to the one CpApiScanner that instance returns, so state set by one call,
// such as the chosen scanner, is seen by the next.
CpApiScanner &scanner()
{
    return CpApiScanner::instance();
}

}  // namespace

CPAPI_EXPORT CPAPIInitialize(int reserved)
{
    return scanner().initialize(reserved);
}

CPAPI_EXPORT CPAPIDone(void)
{
    return scanner().done();
}

// Exports the client never calls are only recorded under their own name, and they return whatever
// result unused is given.
CPAPI_EXPORT CPAPISelectScanner(void *)
{
    return scanner().unused("CPAPISelectScanner");
}

CPAPI_EXPORT CPAPISetScannerW(const wchar_t *deviceName)
{
    return scanner().setScanner(deviceName);
}

CPAPI_EXPORT CPAPISetScanParamW(CpApiScanParam *block)
{
    return scanner().setScanParam(block);
}

CPAPI_EXPORT CPAPIScanPage(void)
{
    return scanner().unused("CPAPIScanPage");
}

// Blocks until the whole batch has run; every page callback arrives before this call returns.
CPAPI_EXPORT CPAPIScanBatch(void)
{
    return scanner().scanBatch();
}

CPAPI_EXPORT CPAPIScanAppend(void)
{
    return scanner().unused("CPAPIScanAppend");
}

CPAPI_EXPORT CPAPIScanInsert(int)
{
    return scanner().unused("CPAPIScanInsert");
}

CPAPI_EXPORT CPAPIScanReplace(int)
{
    return scanner().unused("CPAPIScanReplace");
}

CPAPI_EXPORT CPAPIMakeProfileW(const wchar_t *)
{
    return scanner().unused("CPAPIMakeProfileW");
}

CPAPI_EXPORT CPAPISetParamUI(void *, int)
{
    return scanner().unused("CPAPISetParamUI");
}

CPAPI_EXPORT CPAPISetParamLength(int, int32_t, int)
{
    return scanner().unused("CPAPISetParamLength");
}

// The unused getters pass CPAPI_ERR_SCAN_PARAM, so a client that queries them sees a failure and
// leaves its output unread.
CPAPI_EXPORT CPAPIGetParamLength(int, int32_t *, int)
{
    return scanner().unused("CPAPIGetParamLength", CPAPI_ERR_SCAN_PARAM);
}

// Every pair is kept in order, so a later CPAPIGetParamLong for the same param reads back the last
// value set. The reserved argument is only recorded.
CPAPI_EXPORT CPAPISetParamLong(int param, int32_t value, int reserved)
{
    return scanner().setParamLong(param, value, reserved);
}

// The third argument is ignored and not recorded; only param and value reach the scanner.
CPAPI_EXPORT CPAPIGetParamLong(int param, int32_t *value, int)
{
    return scanner().getParamLong(param, value);
}

CPAPI_EXPORT CPAPISetParamStringW(int, const wchar_t *, int)
{
    return scanner().unused("CPAPISetParamStringW");
}

CPAPI_EXPORT CPAPIGetParamStringW(int, wchar_t *, int)
{
    return scanner().unused("CPAPIGetParamStringW", CPAPI_ERR_SCAN_PARAM);
}

CPAPI_EXPORT CPAPISetParamStringExW(int, int, const wchar_t *, int)
{
    return scanner().unused("CPAPISetParamStringExW");
}

CPAPI_EXPORT CPAPIGetParamStringExW(int, int, wchar_t *, int)
{
    return scanner().unused("CPAPIGetParamStringExW", CPAPI_ERR_SCAN_PARAM);
}

CPAPI_EXPORT CPAPIGetParamType(int, int *)
{
    return scanner().unused("CPAPIGetParamType", CPAPI_ERR_SCAN_PARAM);
}

// Only the resolution param is stored, and it is used when the scenario gives no dpi. The two
// reserved words are only recorded.
CPAPI_EXPORT CPAPISetParamRational(int param, int32_t value, int32_t reserved1, int32_t reserved2)
{
    return scanner().setParamRational(param, value, reserved1, reserved2);
}

CPAPI_EXPORT CPAPIGetParamRational(int, int32_t *, int32_t *, int32_t *)
{
    return scanner().unused("CPAPIGetParamRational", CPAPI_ERR_SCAN_PARAM);
}

CPAPI_EXPORT CPAPIDrawImageW(void *, const wchar_t *, int, int, int, int)
{
    return scanner().unused("CPAPIDrawImageW");
}

CPAPI_EXPORT CPAPIDrawImageEx(void *, const void *, int, int, int, int)
{
    return scanner().unused("CPAPIDrawImageEx");
}

// Answers 1 or 0 from the scenario's device list. The call does not check initialisation and is
// not recorded.
CPAPI_EXPORT CPAPIIsDeviceProbedW(const wchar_t *deviceName)
{
    return scanner().isDeviceProbed(deviceName);
}

// The callback runs once for each scenario device, on the calling thread, before this call
// returns.
CPAPI_EXPORT CPAPIListProbedDeviceW(CpApiDeviceListCallback callback)
{
    return scanner().listProbedDevices(callback);
}

CPAPI_EXPORT CPAPIScannerSetting(void *)
{
    return scanner().unused("CPAPIScannerSetting");
}

CPAPI_EXPORT CPAPIUnloadScannerDriver(void)
{
    return scanner().unloadScannerDriver();
}

CPAPI_EXPORT CPAPIDrvSend(int, void *, int)
{
    return scanner().unused("CPAPIDrvSend");
}

// The exports keep the shapes the client binds them with.
#define CPAPI_SAME_SHAPE(name) static_assert(std::is_same_v<decltype(&name), name##Proc>, #name)
// Each assertion stops the build if an export's signature differs from its Proc typedef, for
// example CPAPIDone against CPAPIDoneProc.
CPAPI_SAME_SHAPE(CPAPIInitialize);
CPAPI_SAME_SHAPE(CPAPIDone);
CPAPI_SAME_SHAPE(CPAPISelectScanner);
CPAPI_SAME_SHAPE(CPAPISetScannerW);
CPAPI_SAME_SHAPE(CPAPISetScanParamW);
CPAPI_SAME_SHAPE(CPAPIScanPage);
CPAPI_SAME_SHAPE(CPAPIScanBatch);
CPAPI_SAME_SHAPE(CPAPIScanAppend);
CPAPI_SAME_SHAPE(CPAPIScanInsert);
CPAPI_SAME_SHAPE(CPAPIScanReplace);
CPAPI_SAME_SHAPE(CPAPIMakeProfileW);
CPAPI_SAME_SHAPE(CPAPISetParamUI);
CPAPI_SAME_SHAPE(CPAPISetParamLength);
CPAPI_SAME_SHAPE(CPAPIGetParamLength);
CPAPI_SAME_SHAPE(CPAPISetParamLong);
CPAPI_SAME_SHAPE(CPAPIGetParamLong);
CPAPI_SAME_SHAPE(CPAPISetParamStringW);
CPAPI_SAME_SHAPE(CPAPIGetParamStringW);
CPAPI_SAME_SHAPE(CPAPISetParamStringExW);
CPAPI_SAME_SHAPE(CPAPIGetParamStringExW);
CPAPI_SAME_SHAPE(CPAPIGetParamType);
CPAPI_SAME_SHAPE(CPAPISetParamRational);
CPAPI_SAME_SHAPE(CPAPIGetParamRational);
CPAPI_SAME_SHAPE(CPAPIDrawImageW);
CPAPI_SAME_SHAPE(CPAPIDrawImageEx);
CPAPI_SAME_SHAPE(CPAPIIsDeviceProbedW);
CPAPI_SAME_SHAPE(CPAPIListProbedDeviceW);
CPAPI_SAME_SHAPE(CPAPIScannerSetting);
CPAPI_SAME_SHAPE(CPAPIUnloadScannerDriver);
CPAPI_SAME_SHAPE(CPAPIDrvSend);
