/*
 * Simulates the TWAIN source manager as a small state machine behind DSM_Entry. entry takes a
 * mutex, reloads the scenario when a closed manager is asked to open, and sends control-group
 * calls to control. It then records every call together with its return code. control tracks
 * whether the manager is open, identity lists and opens the scenario's sources, and userInterface
 * toggles the open source between enabled and disabled. Closing must unwind in reverse order: a
 * source is disabled before it closes, and closed before the manager closes. Each source is known
 * by its index in the scenario list, and its TWAIN Id is that index plus 100.
 */
#include "twainsourcemanager.h"

#include <QJsonObject>
#include <QMutexLocker>

#include <cstring>

namespace {

const TW_UINT32 applicationId = 1;
const TW_UINT32 firstSourceId = 100;

// The field is zero-filled and receives at most one byte less than its size, so it always ends
// with a terminator; longer text is cut.
void copyString(TW_STR32 target, const QByteArray &text)
{
    std::memset(target, 0, sizeof(TW_STR32));
    std::memcpy(target, text.constData(), qMin<size_t>(text.size(), sizeof(TW_STR32) - 1));
}

// Reading stops at the terminator or at the field's end, whichever comes first, so an unterminated
// field stays bounded.
QString stringOf(const TW_STR32 text)
{
    return QString::fromLatin1(text, static_cast<int>(qstrnlen(text, sizeof(TW_STR32))));
}

// A null identity is recorded as an empty object.
QJsonObject identityObject(const TW_IDENTITY *identity)
{
    if (!identity) {
        return QJsonObject();
    }
    return QJsonObject{
        {"Id", static_cast<qint64>(identity->Id)},
        {"MajorNum", identity->Version.MajorNum},
        {"MinorNum", identity->Version.MinorNum},
        {"Language", identity->Version.Language},
        {"Country", identity->Version.Country},
        {"Info", stringOf(identity->Version.Info)},
        {"ProtocolMajor", identity->ProtocolMajor},
        {"ProtocolMinor", identity->ProtocolMinor},
        {"SupportedGroups", static_cast<qint64>(identity->SupportedGroups)},
        {"Manufacturer", stringOf(identity->Manufacturer)},
        {"ProductFamily", stringOf(identity->ProductFamily)},
        {"ProductName", stringOf(identity->ProductName)},
    };
}

}  // namespace

TwainSourceManager &TwainSourceManager::instance()
{
    // A function-local static is built on the first call and initialised only once, even when
    // threads race.
    static TwainSourceManager manager;
    return manager;
}

TwainSourceManager::TwainSourceManager() : recorder(QStringLiteral("twain")) {}

TW_UINT16 TwainSourceManager::entry(pTW_IDENTITY origin, pTW_IDENTITY destination,
                                    TW_UINT32 dataGroup, TW_UINT16 dataArgumentType,
                                    TW_UINT16 message, TW_MEMREF data)
{
    QMutexLocker lock(&mutex);
    // The scenario is reloaded only on an open request while the manager is closed, before control
    // runs, so each session sees the current file. A second open while the manager is open keeps
    // the old scenario and then fails.
    if (dataArgumentType == DAT_PARENT && message == MSG_OPENDSM && !managerOpen) {
        scenario = Scenario::load();
        recorder.setDirectory(scenario.recordDir);
    }
    // Calls without an origin, or outside the control group, fail without changing state but are
    // still recorded.
    const TW_UINT16 rc = origin && dataGroup == DG_CONTROL
                             ? control(origin, destination, dataArgumentType, message, data)
                             : TW_UINT16(TWRC_FAILURE);
    QJsonObject entry{{"call", "DSM_Entry"},
                      {"dataGroup", static_cast<qint64>(dataGroup)},
                      {"dataArgumentType", dataArgumentType},
                      {"message", message},
                      {"rc", rc}};
    // For an open request, only whether a window handle was passed is recorded. The identity is
    // read back from data after control has filled it.
    if (message == MSG_OPENDSM) {
        entry.insert("origin", identityObject(origin));
        entry.insert("window", data != nullptr);
    }
    if (dataArgumentType == DAT_IDENTITY && rc == TWRC_SUCCESS) {
        entry.insert("identity", identityObject(static_cast<pTW_IDENTITY>(data)));
    }
    recorder.record(entry);
    return rc;
}

TW_UINT16 TwainSourceManager::control(pTW_IDENTITY origin, pTW_IDENTITY destination,
                                      TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data)
{
    switch (dataArgumentType) {
        case DAT_PARENT:
            if (message == MSG_OPENDSM) {
                // Opening needs a closed manager, a scenario that allows the manager, and a
                // non-null window handle in data.
                if (managerOpen || !scenario.twainManager || !data) {
                    return TWRC_FAILURE;
                }
                managerOpen = true;
                // Resetting the counter makes a GETNEXT right after opening start at the first
                // source.
                nextSource = 0;
                origin->Id = applicationId;  // the manager names the application
                return TWRC_SUCCESS;
            }
            if (message == MSG_CLOSEDSM) {
                // The manager refuses to close while a source is still open.
                if (!managerOpen || openSource >= 0) {
                    return TWRC_FAILURE;
                }
                managerOpen = false;
                return TWRC_SUCCESS;
            }
            return TWRC_FAILURE;
        case DAT_IDENTITY:
            return managerOpen ? identity(origin, message, static_cast<pTW_IDENTITY>(data))
                               : TW_UINT16(TWRC_FAILURE);
        case DAT_USERINTERFACE:
            return managerOpen ? userInterface(destination, message) : TW_UINT16(TWRC_FAILURE);
        default:
            return TWRC_FAILURE;
    }
}

TW_UINT16 TwainSourceManager::identity(pTW_IDENTITY, TW_UINT16 message, pTW_IDENTITY data)
{
    if (!data) {
        return TWRC_FAILURE;
    }
    const int count = scenario.twainSources.size();
    switch (message) {
        case MSG_GETFIRST:
            // GETFIRST rewinds and then acts as GETNEXT. With two sources, FIRST gives index 0,
            // NEXT gives index 1, and the following NEXT gives ENDOFLIST.
            nextSource = 0;
            Q_FALLTHROUGH();
        case MSG_GETNEXT:
            if (nextSource >= count) {
                return TWRC_ENDOFLIST;
            }
            fillSource(nextSource++, data);
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
        // Both requests answer with the first source; no selection dialog is shown.
        case MSG_USERSELECT:
            if (count == 0) {
                return TWRC_FAILURE;
            }
            fillSource(0, data);
            return TWRC_SUCCESS;
        case MSG_OPENDS: {
            // A non-empty requested product name must match a source, while an empty one takes the
            // first source or fails when there are none. Only one source may be open at a time. On
            // success, data is overwritten with the full identity, including its Id.
            const int index = data->ProductName[0] ? sourceNamed(data) : (count ? 0 : -1);
            if (index < 0 || openSource >= 0) {
                return TWRC_FAILURE;
            }
            fillSource(index, data);
            openSource = index;
            sourceEnabled = false;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            // An enabled source must be disabled before it can close.
            if (openSource < 0 || sourceEnabled) {
                return TWRC_FAILURE;
            }
            openSource = -1;
            return TWRC_SUCCESS;
        default:
            return TWRC_FAILURE;
    }
}

TW_UINT16 TwainSourceManager::userInterface(pTW_IDENTITY destination, TW_UINT16 message)
{
    // The destination is matched by product name, not by Id. Enable and disable succeed only when
    // they change the state, so repeating either one fails.
    if (openSource < 0 || !destination || sourceNamed(destination) != openSource) {
        return TWRC_FAILURE;
    }
    if (message == MSG_ENABLEDS && !sourceEnabled) {
        sourceEnabled = true;
        return TWRC_SUCCESS;
    }
    if (message == MSG_DISABLEDS && sourceEnabled) {
        sourceEnabled = false;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

void TwainSourceManager::fillSource(int index, pTW_IDENTITY identity) const
{
    const Scenario::TwainSource &source = scenario.twainSources.at(index);
    std::memset(identity, 0, sizeof(TW_IDENTITY));
    // Sources at index 0, 1, 2 get the Ids 100, 101, 102.
    identity->Id = firstSourceId + static_cast<TW_UINT32>(index);
    identity->Version.MajorNum = 1;
    identity->Version.MinorNum = 0;
    identity->Version.Language = TWLG_USA;
    identity->Version.Country = TWCY_USA;
    copyString(identity->Version.Info, "1.0");
    identity->ProtocolMajor = TWON_PROTOCOLMAJOR;
    identity->ProtocolMinor = TWON_PROTOCOLMINOR;
    identity->SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyString(identity->Manufacturer, source.manufacturer);
    copyString(identity->ProductFamily, source.productFamily);
    copyString(identity->ProductName, source.productName);
}

int TwainSourceManager::sourceNamed(const TW_IDENTITY *identity) const
{
    const QByteArray name(identity->ProductName,
                          static_cast<int>(qstrnlen(identity->ProductName, sizeof(TW_STR32))));
    for (int index = 0; index < scenario.twainSources.size(); ++index) {
        // The scenario name is cut to the same length that copyString stores, so a long name still
        // matches what fillSource wrote back. Among duplicate names, the first one wins.
        if (scenario.twainSources.at(index).productName.left(sizeof(TW_STR32) - 1) == name) {
            return index;
        }
    }
    return -1;
}
