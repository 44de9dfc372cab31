// The store's objects as the store, its folders and its messages make them.
//
// Used by store.cpp, folder.cpp, folder_table.cpp and store_message.cpp
// only; callers outside reach them through OpenMachineStore (store.h).
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/prop_values.h"
#include "platform/mapi/store.h"
#include "platform/mapi/store_db.h"

namespace zel::mapi::storeobj {

// GetProps and GetPropList of a read-only object whose values are computed
// at each call, with the platform's rules for missing values.
HRESULT AnswerProps(const std::vector<SPropValue>& values, LPSPropTagArray tags, ULONG flags, ULONG* count,
                    LPSPropValue* props);
HRESULT AnswerPropList(const std::vector<SPropValue>& values, ULONG flags, LPSPropTagArray* tags);

// A new message in the folder (id 0), or a stored one read whole.
HRESULT OpenMessage(storedb::ObjectId folder, storedb::ObjectId id, IMessage** message);
HRESULT OpenFolder(storedb::ObjectId id, IMAPIFolder** folder);
// The folder number behind a folder object of this store, or 0.
storedb::ObjectId FolderNumber(IMAPIFolder* folder);
// OpenEntry of the store and its folders.
HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType, LPUNKNOWN* object);
// The live contents table of a folder.
HRESULT CreateContentsTable(storedb::ObjectId folder, IMAPITable** table);

// The entry identifier of the store object.
std::string StoreEntryId();

}  // namespace zel::mapi::storeobj
