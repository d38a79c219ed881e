#pragma once

#include "twain.h"

#include <QList>
#include <QWidget>

#include <memory>

class NativeLibrary;

// The TWAIN session of start-up: it opens the data source manager on the main window and lists
// the installed data sources, whose product names tell which scanner brand is attached.
class CTwain
{
public:
    explicit CTwain(WId window);
    virtual ~CTwain();

    CTwain(const CTwain &) = delete;
    CTwain &operator=(const CTwain &) = delete;

    virtual void setAppIdentity();
    virtual bool selectSource();
    virtual bool openSource(const TW_IDENTITY *source);
    virtual TW_UINT32 hookWithResult(TW_UINT32 argument);
    virtual void hookWithoutResult(TW_UINT32 first, TW_UINT32 second);
    virtual bool disableSource();

    bool initTwain(WId window);
    bool dsmEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dataGroup,
                  TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data);
    void enumSources();
    bool getDefaultSource();
    void closeManager();
    void closeTwain();

    QList<TW_IDENTITY> sources;  // as the manager listed them, in its order
    TW_UINT16 lastReturnCode = TWRC_SUCCESS;

private:
    std::unique_ptr<NativeLibrary> twainLibrary;
    DSMENTRYPROC dsmEntryPoint = nullptr;
    TW_USERINTERFACE userInterface{};
    TW_IDENTITY appIdentity{};
    TW_IDENTITY sourceIdentity{};
    WId parentWindow = 0;
    bool hasSource = false;
    bool managerOpen = false;
    bool sourceOpen = false;
    bool sourceEnabled = false;
};

// The main window's native handle, owner of the source manager and of the scanner libraries'
// message boxes, and the TWAIN session of start-up; both set by the program's start.
extern WId mainWindowHandle;
extern CTwain *twainSession;
