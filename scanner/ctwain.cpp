/*
 * Loads the TWAIN source manager library at run time, opens the manager on a parent window and
 * lists the installed data sources in sources. initTwain loads the library, resolves the manager's
 * one entry point and opens the manager, and every later request goes through dsmEntry, which
 * keeps the result in lastReturnCode. The flags managerOpen, sourceOpen and sourceEnabled record
 * how far the session got, so closeManager and closeTwain undo only those steps, newest first.
 */
#include "ctwain.h"

#include "appconstants.h"
#include "nativelibrary.h"
#include "nativewindow.h"

#include <QDebug>
#include <QMessageBox>

#include <cstring>
#include <exception>

WId mainWindowHandle = 0;
CTwain *twainSession = nullptr;

namespace {

void copyText(TW_STR32 &field, const char *text)
{
    // strncpy adds no terminator when the text fills the count, so the last byte is set by hand;
    // longer text is cut short.
    std::strncpy(field, text, sizeof(TW_STR32) - 1);
    field[sizeof(TW_STR32) - 1] = '\0';
}

void showError(const QString &text)
{
    QMessageBox::about(nullptr, AppConstants::titleError, text);
}

}  // namespace

CTwain::CTwain(WId window)
{
    // A zero handle builds an unloaded session, and every request then fails in dsmEntry until
    // initTwain succeeds.
    if (window) {
        initTwain(window);
    }
}

CTwain::~CTwain()
{
    closeTwain();
}

void CTwain::setAppIdentity()
{
    appIdentity.Id = 0;
    appIdentity.Version.MajorNum = 1;
    appIdentity.Version.MinorNum = 0;
    appIdentity.Version.Language = TWLG_USA;
    appIdentity.Version.Country = TWCY_USA;
    copyText(appIdentity.Version.Info, "1.0");
    appIdentity.ProtocolMajor = TWON_PROTOCOLMAJOR;
    appIdentity.ProtocolMinor = TWON_PROTOCOLMINOR;
    appIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyText(appIdentity.Manufacturer, "Korvex");
    copyText(appIdentity.ProductFamily, "Generic");
    copyText(appIdentity.ProductName, "QV Twain");
}

bool CTwain::dsmEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dataGroup,
                      TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data)
{
    // Without a loaded library there is nothing to call, so the failure is recorded as if the
    // manager had returned it.
    if (!twainLibrary || !dsmEntryPoint) {
        lastReturnCode = TWRC_FAILURE;
        return false;
    }
    try {
        lastReturnCode =
            dsmEntryPoint(origin, destination, dataGroup, dataArgumentType, message, data);
    } catch (...) {
        // A C++ exception thrown through the entry point counts as a plain failure instead of
        // reaching the caller.
        lastReturnCode = TWRC_FAILURE;
    }
    // Any code other than success, such as end of list or cancel, gives false; the exact code
    // stays in lastReturnCode.
    return lastReturnCode == TWRC_SUCCESS;
}

bool CTwain::initTwain(WId window)
{
    if (twainLibrary && dsmEntryPoint) {
        return true;
    }
    appIdentity = TW_IDENTITY{};
    if (!NativeWindow::isWindow(window)) {
        return false;
    }
    parentWindow = window;

    // The library stays in a local owner until its entry point is found, so each early return
    // releases it.
    auto library = std::make_unique<NativeLibrary>(QStringLiteral("TWAIN_32.DLL"));
    if (!library->load()) {
        showError(QStringLiteral("不能载入TWAIN_32库！"));
        return false;
    }
    dsmEntryPoint = reinterpret_cast<DSMENTRYPROC>(library->resolveOrdinal(1, "DSM_Entry"));
    if (!dsmEntryPoint) {
        showError(QStringLiteral("获取数据源管理器入口失败"));
        library->unload();
        return false;
    }
    twainLibrary = std::move(library);

    setAppIdentity();
    // The manager takes the address of the window handle, as the TWAIN parent convention wants. On
    // failure the library stays loaded, and closeTwain unloads it.
    managerOpen = dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM,
                           reinterpret_cast<TW_MEMREF>(&parentWindow));
    if (!managerOpen) {
        showError(QStringLiteral("初始化Twain接口：打开数据源管理器失败！"));
        return false;
    }
    qDebug() << "初始化Twain接口：打开数据源管理器成功";
    enumSources();
    return true;
}

void CTwain::enumSources()
{
    sources.clear();
    if (!dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &sourceIdentity)) {
        hasSource = false;
        return;
    }
    // Each GETNEXT overwrites sourceIdentity, and the loop ends on the first call that does not
    // succeed; the selection is then reset to the first listed source.
    do {
        sources << sourceIdentity;
    } while (
        dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &sourceIdentity));
    sourceIdentity = sources.first();
    hasSource = true;
}

bool CTwain::getDefaultSource()
{
    hasSource =
        dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &sourceIdentity);
    qDebug() << (hasSource ? "使用默认的数据源成功" : "使用默认的数据源失败");
    return hasSource;
}

bool CTwain::selectSource()
{
    sourceIdentity = TW_IDENTITY{};
    if (!hasSource) {
        getDefaultSource();
    }
    // A cancelled dialog does not return success, so hasSource becomes false.
    hasSource =
        dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &sourceIdentity);
    return hasSource;
}

bool CTwain::openSource(const TW_IDENTITY *source)
{
    // The given identity is taken even when the open below is skipped.
    if (source) {
        sourceIdentity = *source;
    }
    if (!twainLibrary) {
        return false;
    }
    if (dsmEntryPoint && managerOpen) {
        if (!hasSource) {
            getDefaultSource();
        }
        sourceOpen =
            dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceIdentity);
    }
    return dsmEntryPoint && managerOpen && sourceOpen;
}

TW_UINT32 CTwain::hookWithResult(TW_UINT32 argument)
{
    Q_UNUSED(argument)
    return 0;
}

void CTwain::hookWithoutResult(TW_UINT32 first, TW_UINT32 second)
{
    Q_UNUSED(first)
    Q_UNUSED(second)
}

bool CTwain::disableSource()
{
    if (sourceEnabled && dsmEntry(&appIdentity, &sourceIdentity, DG_CONTROL, DAT_USERINTERFACE,
                                  MSG_DISABLEDS, &userInterface)) {
        sourceEnabled = false;
        return true;
    }
    return false;
}

void CTwain::closeManager()
{
    if (!twainLibrary || !dsmEntryPoint || !managerOpen) {
        return;
    }
    // Disable, then close the source, then close the manager, the reverse of the opening order.
    // Each flag is cleared whatever the call returned.
    if (sourceOpen) {
        disableSource();
        dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceIdentity);
        sourceOpen = false;
    }
    dsmEntry(&appIdentity, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM,
             reinterpret_cast<TW_MEMREF>(&parentWindow));
    managerOpen = false;
}

void CTwain::closeTwain()
{
    if (!twainLibrary || !dsmEntryPoint) {
        return;
    }
    closeManager();
    // Unloading comes after closeManager because the manager calls need the entry point, and
    // sources is cleared so it lists nothing from the old session.
    twainLibrary->unload();
    twainLibrary.reset();
    dsmEntryPoint = nullptr;
    sources.clear();
}
