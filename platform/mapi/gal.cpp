#include "platform/mapi/gal.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/unknown.h"
#include "platform/mapi/util.h"

namespace zel::mapi {
namespace {

constexpr BYTE kDirectoryProviderId[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                           0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
constexpr BYTE kMailboxKind = 2;

std::mutex g_lock;
std::vector<GalEntry> g_entries;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string EntryIdOf(const GalEntry& e) {
  std::string id(4, '\0');
  id.append(reinterpret_cast<const char*>(kDirectoryProviderId), 16);
  id.push_back(static_cast<char>(kMailboxKind));
  id += e.address;
  id.push_back('\0');
  return id;
}

// The address inside a mailbox entry identifier, or nothing.
std::optional<std::string> AddressOfEntryId(const SBinary& bin) {
  if (bin.lpb == nullptr || bin.cb < 22) return std::nullopt;
  if (std::memcmp(bin.lpb + 4, kDirectoryProviderId, 16) != 0 || bin.lpb[20] != kMailboxKind) return std::nullopt;
  if (bin.lpb[bin.cb - 1] != 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bin.lpb + 21), bin.cb - 22);
}

const GalEntry* FindByAddress(const std::string& address) {
  for (const GalEntry& e : g_entries)
    if (EqualNoCase(e.address, address)) return &e;
  return nullptr;
}

// Values of one entry, pointing into storage that lives as long as the
// builder.
class EntryValues {
 public:
  explicit EntryValues(const GalEntry& e) : entry_(e) {}

  // The entry's value for the tag, or nothing.
  std::optional<SPropValue> Value(ULONG tag) {
    SPropValue v{};
    v.ulPropTag = tag;
    switch (tag) {
      case PR_DISPLAY_NAME: v.Value.lpszA = Keep(entry_.displayName); return v;
      case PR_ADDRTYPE: v.Value.lpszA = Keep(entry_.addressType); return v;
      case PR_EMAIL_ADDRESS: v.Value.lpszA = Keep(entry_.address); return v;
      case PR_SEARCH_KEY: return Binary(tag, Upper(entry_.addressType + ":" + entry_.address) + '\0');
      case PR_ENTRYID: return Binary(tag, EntryIdOf(entry_));
      case PR_SEND_RICH_INFO: v.Value.b = entry_.richInfo ? 1 : 0; return v;
      case PR_OBJECT_TYPE: v.Value.l = MAPI_MAILUSER; return v;
      case PR_EMS_AB_PROXY_ADDRESSES: {
        if (entry_.proxies.empty()) return std::nullopt;
        auto& ptrs = pointers_.emplace_back();
        for (const std::string& p : entry_.proxies) ptrs.push_back(Keep(p));
        v.Value.MVszA.cValues = static_cast<ULONG>(ptrs.size());
        v.Value.MVszA.lppszA = ptrs.data();
        return v;
      }
      default: return std::nullopt;
    }
  }

 private:
  LPSTR Keep(const std::string& s) { return strings_.emplace_back(s).data(); }
  SPropValue Binary(ULONG tag, std::string bytes) {
    std::string& kept = strings_.emplace_back(std::move(bytes));
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.bin.cb = static_cast<ULONG>(kept.size());
    v.Value.bin.lpb = reinterpret_cast<LPBYTE>(kept.data());
    return v;
  }

  const GalEntry& entry_;
  std::deque<std::string> strings_;
  std::deque<std::vector<LPSTR>> pointers_;
};

SPropValue NotFound(ULONG tag) {
  SPropValue v{};
  v.ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
  v.Value.err = MAPI_E_NOT_FOUND;
  return v;
}

bool TagAsked(LPSPropTagArray tags, ULONG tag) {
  for (ULONG i = 0; i < tags->cValues; ++i)
    if (PROP_ID(tags->aulPropTag[i]) == PROP_ID(tag)) return true;
  return false;
}

// The asked columns (from the source, else the row, else not found), then
// the row's other values, as the row's new array.
template <typename Source>
HRESULT Rebuild(LPSPropTagArray tags, ADRENTRY& row, Source source) {
  std::vector<SPropValue> out;
  for (ULONG i = 0; i < tags->cValues; ++i) {
    ULONG tag = tags->aulPropTag[i];
    std::optional<SPropValue> v = source(tag);
    if (!v && row.rgPropVals) {
      LPSPropValue own = PpropFindProp(row.rgPropVals, row.cValues, CHANGE_PROP_TYPE(tag, PT_UNSPECIFIED));
      if (own && PROP_TYPE(own->ulPropTag) != PT_ERROR) v = *own;
    }
    out.push_back(v ? *v : NotFound(tag));
  }
  for (ULONG i = 0; row.rgPropVals && i < row.cValues; ++i)
    if (!TagAsked(tags, row.rgPropVals[i].ulPropTag)) out.push_back(row.rgPropVals[i]);
  LPSPropValue copy = nullptr;
  SCODE sc = ScDupPropset(static_cast<int>(out.size()), out.data(), MAPIAllocateBuffer, &copy);
  if (FAILED(sc)) return sc;
  if (row.rgPropVals) MAPIFreeBuffer(row.rgPropVals);
  row.rgPropVals = copy;
  row.cValues = static_cast<ULONG>(out.size());
  return S_OK;
}

bool Matches(const GalEntry& e, std::string_view name, bool asAddress) {
  if (!asAddress) return EqualNoCase(e.displayName, name);
  if (EqualNoCase(e.addressType + ":" + e.address, name)) return true;
  for (const std::string& p : e.proxies)
    if (EqualNoCase(p, name)) return true;
  return false;
}

}  // namespace

HRESULT HrAddGalEntry(const GalEntry& entry) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (entry.address.empty() || entry.addressType.empty()) return MAPI_E_INVALID_PARAMETER;
  if (FindByAddress(entry.address)) return MAPI_E_COLLISION;
  g_entries.push_back(entry);
  return S_OK;
}

void ClearGalEntries() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_entries.clear();
}

HRESULT HrGetGalEntryId(const std::string& address, std::string& entryId) {
  std::lock_guard<std::mutex> lock(g_lock);
  const GalEntry* e = FindByAddress(address);
  if (e == nullptr) return MAPI_E_NOT_FOUND;
  entryId = EntryIdOf(*e);
  return S_OK;
}

HRESULT GalResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST list, LPFlagList flagList) {
  if (tags == nullptr || list == nullptr || flagList == nullptr || flagList->cFlags != list->cEntries)
    return MAPI_E_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_lock);
  for (ULONG i = 0; i < list->cEntries; ++i) {
    if (flagList->ulFlag[i] != MAPI_UNRESOLVED) continue;
    ADRENTRY& row = list->aEntries[i];
    LPSPropValue name = row.rgPropVals ? PpropFindProp(row.rgPropVals, row.cValues, PR_DISPLAY_NAME) : nullptr;
    if (name == nullptr || name->Value.lpszA == nullptr) continue;
    const GalEntry* found = nullptr;
    int matches = 0;
    for (const GalEntry& e : g_entries)
      if (Matches(e, name->Value.lpszA, (flags & EMS_AB_ADDRESS_LOOKUP) != 0)) {
        found = &e;
        ++matches;
      }
    if (matches > 1) {
      flagList->ulFlag[i] = MAPI_AMBIGUOUS;
    } else if (matches == 1) {
      EntryValues values(*found);
      // The row's own values do not stand in for what the entry lacks.
      HRESULT hr = Rebuild(tags, row, [&values](ULONG tag) {
        std::optional<SPropValue> v = values.Value(tag);
        return v ? v : std::optional<SPropValue>(NotFound(tag));
      });
      if (FAILED(hr)) return hr;
      flagList->ulFlag[i] = MAPI_RESOLVED;
    }
  }
  return S_OK;
}

HRESULT GalContentsTable(LPMAPITABLE* table) {
  if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::vector<TableRow> rows;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const GalEntry& e : g_entries) {
      EntryValues values(e);
      std::vector<SPropValue> v;
      for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_OBJECT_TYPE})
        v.push_back(*values.Value(tag));
      TableRow row;
      HRESULT hr = MakeTableRow(v.data(), static_cast<ULONG>(v.size()), row);
      if (FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
  }
  return CreateMemoryTable(std::move(rows), table);
}

HRESULT GalPrepareRecips(IAddrBook* oneOffBook, ULONG flags, LPSPropTagArray tags, LPADRLIST list) {
  if (tags == nullptr || list == nullptr) return MAPI_E_INVALID_PARAMETER;
  if (flags & ~MAPI_CACHE_ONLY) return MAPI_E_UNKNOWN_FLAGS;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    LPSPropValue id = row.rgPropVals ? PpropFindProp(row.rgPropVals, row.cValues, PR_ENTRYID) : nullptr;
    if (id == nullptr) continue;
    HRESULT hr = S_OK;
    if (std::optional<std::string> address = AddressOfEntryId(id->Value.bin)) {
      std::unique_lock<std::mutex> lock(g_lock);
      const GalEntry* e = FindByAddress(*address);
      if (e == nullptr) continue;
      GalEntry copy = *e;
      lock.unlock();
      EntryValues values(copy);
      hr = Rebuild(tags, row, [&values](ULONG tag) { return values.Value(tag); });
    } else if (oneOffBook != nullptr) {
      ComPtr<IUnknown> object;
      ULONG type = 0;
      if (FAILED(oneOffBook->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb),
                                       &IID_IMailUser, 0, &type, object.put())))
        continue;
      auto* user = static_cast<IMailUser*>(object.get());
      ULONG count = 0;
      LPSPropValue got = nullptr;
      if (FAILED(user->GetProps(tags, 0, &count, &got)) || got == nullptr) continue;
      PropArray owned(got);
      hr = Rebuild(tags, row, [&](ULONG tag) -> std::optional<SPropValue> {
        for (ULONG k = 0; k < count; ++k)
          if (PROP_ID(got[k].ulPropTag) == PROP_ID(tag) && PROP_TYPE(got[k].ulPropTag) != PT_ERROR) return got[k];
        return std::nullopt;
      });
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace zel::mapi
