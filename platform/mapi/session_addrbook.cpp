// The session's address book: addrbook.h's one-off book, plus the
// directory's root container and the global address list.
//
// OpenEntry with no identifier opens the root container, whose hierarchy
// table has one row, the global address list: PR_ENTRYID, PR_DISPLAY_NAME_A
// "Global Address List", PR_OBJECT_TYPE MAPI_ABCONT, PR_DEPTH 1,
// PR_AB_PROVIDER_ID (the Exchange directory provider's identifier) and the
// directory container number 0xFFFD0003 = 0. The global address list opens
// as a container over the entries of gal.h (contents table, ResolveNames);
// PrepareRecips knows its entries and one-offs. Everything else goes to the
// one-off book.
#include <cstring>
#include <string>

#include "platform/mapi/gal.h"
#include "platform/mapi/read_only_prop.h"
#include "platform/mapi/session.h"
#include "platform/mapi/store_objects.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

namespace zel::mapi {
namespace {

constexpr BYTE kDirectoryProviderId[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                           0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
// The low word, 0x0003, is the property type PT_LONG, so the value has to be built with LongValue.
constexpr ULONG kContainerNumberTag = 0xFFFD0003;

// Container identifiers: flags (4 bytes, zero), the provider identifier, then
// one byte: 0 the root container, 1 the global address list.
std::string ContainerId(BYTE which) {
  // The parts add up to 4 + 16 + 1 = 21 bytes, the exact size WhichContainer insists on; change
  // both together. The string contains zero bytes, so its size() must be used and never a C string
  // length.
  std::string id(4, '\0');
  id.append(reinterpret_cast<const char*>(kDirectoryProviderId), 16);
  id.push_back(static_cast<char>(which));
  return id;
}

// The inverse of ContainerId: returns 0 or 1, or -1 for an identifier that is not one of ours. The
// size is tested first because the code reads up to p[20]. The four flag bytes are not compared. A
// last byte of 2 gives -1 even behind the right provider identifier.
int WhichContainer(ULONG size, LPENTRYID entryId) {
  if (entryId == nullptr || size != 21) return -1;
  const BYTE* p = reinterpret_cast<const BYTE*>(entryId);
  if (std::memcmp(p + 4, kDirectoryProviderId, 16) != 0 || p[20] > 1) return -1;
  return p[20];
}

// One class plays both containers, and which_ selects the behaviour. The root (0) offers a
// hierarchy row but no contents or name resolution; the global address list (1) offers those two
// through gal.h and has an empty hierarchy. Neither can be changed through this object.
class Container final : public ReadOnlyProp<IABContainer> {
 public:
  explicit Container(BYTE which) : which_(which), id_(ContainerId(which)) {}

  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    // Values() returns a temporary that lives until AnswerProps returns, and the identifier it
    // carries refers to id_, which lives as long as the container.
    return storeobj::AnswerProps(Values(), tags, flags, count, props);
  }
  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    return storeobj::AnswerPropList(Values(), flags, tags);
  }

  HRESULT GetContentsTable(ULONG, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    // The root holds only a container, no entries of its own, so it has no contents table.
    if (which_ == 0) return MAPI_E_NO_SUPPORT;
    return GalContentsTable(table);
  }
  HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    // CONVENIENT_DEPTH is accepted but needs no handling: there is just one level below the root,
    // so the shallow and the deep table are the same.
    if (flags & ~(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS | MAPI_UNICODE)) return MAPI_E_UNKNOWN_FLAGS;
    std::vector<TableRow> rows;
    // For the global address list the block is skipped, and the caller gets a table without rows
    // instead of an error.
    if (which_ == 0) {
      // An SPropValue does not own its bytes, so both identifiers are kept in named strings that
      // outlive the MakeTableRow call below. Temporaries inside the initialiser would be gone by
      // then.
      std::string gal = ContainerId(1);
      std::string provider(reinterpret_cast<const char*>(kDirectoryProviderId), 16);
      SPropValue name{};
      name.ulPropTag = PR_DISPLAY_NAME_A;
      name.Value.lpszA = const_cast<LPSTR>("Global Address List");
      // The first value closes the loop for clients: passed back to SessionAddrBook::OpenEntry, it
      // is recognised by WhichContainer as 1 and opens the global address list.
      SPropValue v[] = {BinaryValue(PR_ENTRYID, gal),
                        name,
                        LongValue(PR_OBJECT_TYPE, MAPI_ABCONT),
                        LongValue(PR_DEPTH, 1),
                        BinaryValue(PR_AB_PROVIDER_ID, provider),
                        LongValue(kContainerNumberTag, 0)};
      TableRow row;
      // The count must equal the number of initialisers in v; adding a column means changing both.
      HRESULT hr = MakeTableRow(v, 6, row);
      if (FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(std::move(rows), table);
  }
  HRESULT OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN* object) override {
    if (object) *object = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CreateEntry(ULONG, LPENTRYID, ULONG, LPMAPIPROP* object) override {
    if (object) *object = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CopyEntries(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT DeleteEntries(LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT ResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST list, LPFlagList flagList) override {
    // Names can be resolved only against the list of entries, so a client has to open container 1
    // first.
    if (which_ == 0) return MAPI_E_NO_SUPPORT;
    return GalResolveNames(tags, flags, list, flagList);
  }

 protected:
  // These are the interfaces that SessionAddrBook::OpenEntry accepts by name, apart from
  // IID_IUnknown. Keep the two lists in step, or a caller could open the object under an interface
  // it does not answer.
  bool Answers(REFIID iid) const override {
    return iid == IID_IABContainer || iid == IID_IMAPIContainer || iid == IID_IMAPIProp;
  }

 private:
  // Built anew on each call. The result must not outlive this container, since the identifier's
  // bytes stay in id_.
  std::vector<SPropValue> Values() const {
    SPropValue name{};
    name.ulPropTag = PR_DISPLAY_NAME_A;
    name.Value.lpszA = const_cast<LPSTR>(which_ == 0 ? "" : "Global Address List");
    return {BinaryValue(PR_ENTRYID, id_), name, LongValue(PR_OBJECT_TYPE, MAPI_ABCONT)};
  }

  BYTE which_;
  std::string id_;
};

// Wraps the one-off book and forwards to it, keeping just two calls for itself: OpenEntry, to
// recognise the two containers, and PrepareRecips, to bring in the global address list. The
// wrapper has no property or address state of its own, so results and error codes of forwarded
// calls are the inner book's.
class SessionAddrBook final : public RefCounted<IAddrBook> {
 public:
  // inner must not be null: the methods use it without a test. CreateSessionAddressBook meets this
  // by constructing the wrapper only after CreateAddressBook has succeeded.
  explicit SessionAddrBook(ComPtr<IAddrBook> inner) : inner_(std::move(inner)) {}

  HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return inner_->GetLastError(hr, flags, error);
  }
  HRESULT SaveChanges(ULONG flags) override { return inner_->SaveChanges(flags); }
  // Property calls describe the inner book; the two added containers do not show up in them.
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    return inner_->GetProps(tags, flags, count, props);
  }
  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override { return inner_->GetPropList(flags, tags); }
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) override {
    return inner_->OpenProperty(tag, iid, options, flags, object);
  }
  HRESULT SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) override {
    return inner_->SetProps(count, props, problems);
  }
  HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    return inner_->DeleteProps(tags, problems);
  }
  HRESULT CopyTo(ULONG a, LPCIID b, LPSPropTagArray c, ULONG_PTR d, LPMAPIPROGRESS e, LPCIID f, LPVOID g, ULONG h,
                 LPSPropProblemArray* i) override {
    return inner_->CopyTo(a, b, c, d, e, f, g, h, i);
  }
  HRESULT CopyProps(LPSPropTagArray a, ULONG_PTR b, LPMAPIPROGRESS c, LPCIID d, LPVOID e, ULONG f,
                    LPSPropProblemArray* g) override {
    return inner_->CopyProps(a, b, c, d, e, f, g);
  }
  HRESULT GetNamesFromIDs(LPSPropTagArray* a, LPGUID b, ULONG c, ULONG* d, LPMAPINAMEID** e) override {
    return inner_->GetNamesFromIDs(a, b, c, d, e);
  }
  HRESULT GetIDsFromNames(ULONG a, LPMAPINAMEID* b, ULONG c, LPSPropTagArray* d) override {
    return inner_->GetIDsFromNames(a, b, c, d);
  }

  HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    LPUNKNOWN* object) override {
    // Either a zero size or a null pointer means the root, so an empty identifier never reaches
    // the inner book. Otherwise 0 and 1 name our containers and -1 means that the identifier
    // belongs elsewhere.
    int which = (entryIdSize == 0 || entryId == nullptr) ? 0 : WhichContainer(entryIdSize, entryId);
    // Forwarded before any argument is checked or any output touched, so that the inner book
    // applies its own rules to interface, flags and pointers.
    if (which < 0) return inner_->OpenEntry(entryIdSize, entryId, iid, flags, objectType, object);
    if (object == nullptr) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    if (iid && *iid != IID_IABContainer && *iid != IID_IMAPIContainer && *iid != IID_IMAPIProp && *iid != IID_IUnknown)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    // Only an explicit request for write access is refused. Other flags are ignored, so
    // MAPI_BEST_ACCESS succeeds and yields the read-only container.
    if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
    *object = static_cast<IABContainer*>(new Container(static_cast<BYTE>(which)));
    // The type is optional for the caller and is written only on success.
    if (objectType) *objectType = MAPI_ABCONT;
    return S_OK;
  }
  HRESULT CompareEntryIDs(ULONG a, LPENTRYID b, ULONG c, LPENTRYID d, ULONG e, ULONG* f) override {
    return inner_->CompareEntryIDs(a, b, c, d, e, f);
  }
  HRESULT Advise(ULONG a, LPENTRYID b, ULONG c, LPMAPIADVISESINK d, ULONG* e) override {
    return inner_->Advise(a, b, c, d, e);
  }
  HRESULT Unadvise(ULONG a) override { return inner_->Unadvise(a); }
  HRESULT CreateOneOff(LPSTR a, LPSTR b, LPSTR c, ULONG d, ULONG* e, LPENTRYID* f) override {
    return inner_->CreateOneOff(a, b, c, d, e, f);
  }
  HRESULT NewEntry(ULONG_PTR a, ULONG b, ULONG c, LPENTRYID d, ULONG e, LPENTRYID f, ULONG* g, LPENTRYID* h) override {
    return inner_->NewEntry(a, b, c, d, e, f, g, h);
  }
  // Asks the inner book alone; a lookup in the global address list goes through ResolveNames on
  // its container.
  HRESULT ResolveName(ULONG_PTR a, ULONG b, LPSTR c, LPADRLIST d) override { return inner_->ResolveName(a, b, c, d); }
  HRESULT Address(ULONG_PTR* a, LPADRPARM b, LPADRLIST* c) override { return inner_->Address(a, b, c); }
  HRESULT Details(ULONG_PTR* a, LPFNDISMISS b, LPVOID c, ULONG d, LPENTRYID e, LPFNBUTTON f, LPVOID g, LPSTR h,
                  ULONG i) override {
    return inner_->Details(a, b, c, d, e, f, g, h, i);
  }
  HRESULT RecipOptions(ULONG_PTR a, ULONG b, LPADRENTRY c) override { return inner_->RecipOptions(a, b, c); }
  HRESULT QueryDefaultRecipOpt(LPSTR a, ULONG b, ULONG* c, LPSPropValue* d) override {
    return inner_->QueryDefaultRecipOpt(a, b, c, d);
  }
  HRESULT GetPAB(ULONG* a, LPENTRYID* b) override { return inner_->GetPAB(a, b); }
  HRESULT SetPAB(ULONG a, LPENTRYID b) override { return inner_->SetPAB(a, b); }
  HRESULT GetDefaultDir(ULONG* a, LPENTRYID* b) override { return inner_->GetDefaultDir(a, b); }
  HRESULT SetDefaultDir(ULONG a, LPENTRYID b) override { return inner_->SetDefaultDir(a, b); }
  HRESULT GetSearchPath(ULONG a, LPSRowSet* b) override { return inner_->GetSearchPath(a, b); }
  HRESULT SetSearchPath(ULONG a, LPSRowSet b) override { return inner_->SetSearchPath(a, b); }
  HRESULT PrepareRecips(ULONG flags, LPSPropTagArray tags, LPADRLIST list) override {
    // The helper gets the inner book, not this wrapper: a PrepareRecips call made on the wrapper
    // would come straight back here. The pointer is lent for the call, and inner_ keeps the
    // ownership.
    return GalPrepareRecips(inner_.get(), flags, tags, list);
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IAddrBook || iid == IID_IMAPIProp; }

 private:
  ComPtr<IAddrBook> inner_;
};

}  // namespace

// Each call builds a new pair of inner book and wrapper. If the inner book cannot be created, its
// error is returned and *addrBook stays null.
HRESULT CreateSessionAddressBook(IAddrBook** addrBook) {
  if (addrBook == nullptr) return MAPI_E_INVALID_PARAMETER;
  *addrBook = nullptr;
  ComPtr<IAddrBook> inner;
  HRESULT hr = CreateAddressBook(inner.put());
  if (FAILED(hr)) return hr;
  *addrBook = new SessionAddrBook(std::move(inner));
  return S_OK;
}

}  // namespace zel::mapi
