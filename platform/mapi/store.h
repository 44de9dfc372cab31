// The message store: IMsgStore and IMAPIFolder, and the machine's store.
//
// One store per machine, in $ZEL_MACHINE/store.db (SQLite, WAL, busy
// timeout), shared by the gateway service, the MTA stand-in (zelmta) and
// tests across processes. A fresh store holds a root folder with the
// gateway folders MTS-IN and MTS-OUT; the store answers their entry
// identifiers as PR_GW_MTSIN_ENTRYID and PR_GW_MTSOUT_ENTRYID, and the root
// folder's hierarchy table lists them (and any folder made with
// CreateFolder, such as ARCHIVE).
//
// Messages: an opened or created message is an in-memory message (message.h)
// used as the working copy, so GetProps, OpenProperty, recipients,
// attachments and embedded messages behave as there; SaveChanges writes the
// whole message (values, recipients, attachments, embedded messages) in one
// transaction, and only then do other objects and processes see it. A
// message that cannot be written whole leaves the stored one as it was.
// Computed values: PR_ENTRYID and PR_RECORD_KEY (after the first save),
// PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_OBJECT_TYPE. Every save sets
// PR_LAST_MODIFICATION_TIME; the first sets PR_CREATION_TIME unless the
// message holds one.
// SubmitMessage saves the message and marks it submitted (PR_MESSAGE_FLAGS
// gets MSGFLAG_SUBMIT); nothing moves it on, so a test sees it where it was.
//
// Contents tables follow the folder: a table re-reads the folder when it has
// changed, so a reader that returns to the beginning sees new messages; rows
// are in the order the messages first came into the folder and carry the
// messages' own values plus the computed ones. Hierarchy tables are
// snapshots.
//
// Advise(folder entry id, fnevNewMail) calls the sink on a notification
// thread whenever a message comes into that folder (first save, copy or
// move), from this process or another one; see notify.h.
//
// Not supported (MAPI_E_NO_SUPPORT): search folders, associated contents,
// receive folders, the outgoing queue, folder copy and delete, read flags.
#pragma once

#include "platform/mapi/addrbook.h"

// Property tags of the gateway folders (answered by the store object).
constexpr ULONG PR_GW_MTSIN_ENTRYID = 0x66280102;
constexpr ULONG PR_GW_MTSOUT_ENTRYID = 0x66290102;

// OpenMsgStore flags.
constexpr ULONG MDB_NO_DIALOG = 0x00000001;
constexpr ULONG MDB_WRITE = 0x00000004;
constexpr ULONG MDB_TEMPORARY = 0x00000020;
constexpr ULONG MDB_NO_MAIL = 0x00000080;

// CreateFolder.
constexpr ULONG FOLDER_ROOT = 0;
constexpr ULONG FOLDER_GENERIC = 1;
constexpr ULONG FOLDER_SEARCH = 2;
constexpr ULONG OPEN_IF_EXISTS = 0x00000001;

// CopyMessages.
constexpr ULONG MESSAGE_MOVE = 0x00000001;
constexpr ULONG MESSAGE_DIALOG = 0x00000002;

// SubmitMessage.
constexpr ULONG FORCE_SUBMIT = 0x00000001;

class IMAPIFolder : public IMAPIContainer {
 public:
  virtual HRESULT CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) = 0;
  virtual HRESULT CopyMessages(LPENTRYLIST messages, LPCIID iid, LPVOID destinationFolder, ULONG_PTR uiParam,
                               LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT DeleteMessages(LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT CreateFolder(ULONG folderType, LPSTR folderName, LPSTR folderComment, LPCIID iid, ULONG flags,
                               IMAPIFolder** folder) = 0;
  virtual HRESULT CopyFolder(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, LPVOID destinationFolder,
                             LPSTR newFolderName, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT DeleteFolder(ULONG entryIdSize, LPENTRYID entryId, ULONG_PTR uiParam, LPMAPIPROGRESS progress,
                               ULONG flags) = 0;
  virtual HRESULT SetReadFlags(LPENTRYLIST messages, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT GetMessageStatus(ULONG entryIdSize, LPENTRYID entryId, ULONG flags, ULONG* status) = 0;
  virtual HRESULT SetMessageStatus(ULONG entryIdSize, LPENTRYID entryId, ULONG newStatus, ULONG newStatusMask,
                                   ULONG* oldStatus) = 0;
  virtual HRESULT SaveContentsSort(LPSSortOrderSet sortOrder, ULONG flags) = 0;
  virtual HRESULT EmptyFolder(ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
};
using LPMAPIFOLDER = IMAPIFolder*;

class IMsgStore : public IMAPIProp {
 public:
  virtual HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                         ULONG* connection) = 0;
  virtual HRESULT Unadvise(ULONG connection) = 0;
  virtual HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG flags,
                                  ULONG* result) = 0;
  virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            LPUNKNOWN* object) = 0;
  virtual HRESULT SetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
  virtual HRESULT GetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG* entryIdSize, LPENTRYID* entryId,
                                   LPSTR* explicitClass) = 0;
  virtual HRESULT GetReceiveFolderTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT StoreLogoff(ULONG* flags) = 0;
  virtual HRESULT AbortSubmit(ULONG entryIdSize, LPENTRYID entryId, ULONG flags) = 0;
  virtual HRESULT GetOutgoingQueue(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT SetLockState(LPMESSAGE message, ULONG lockState) = 0;
  virtual HRESULT FinishedMsg(ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
  virtual HRESULT NotifyNewMail(LPNOTIFICATION notification) = 0;
};
using LPMDB = IMsgStore*;

namespace zel::mapi {

// Opens the machine's store (creating store.db with its folders on first
// use); the session's OpenMsgStore comes here.
HRESULT OpenMachineStore(IMsgStore** store);

}  // namespace zel::mapi
