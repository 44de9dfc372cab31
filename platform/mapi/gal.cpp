/*
 * Answers address book questions from the mail recipients stored in the directory. Lookups read
 * the directory objects through LoadEntries, turn them into GalEntry records and search those by
 * address or name; nothing is cached between calls. For a match, EntryValues makes the property
 * values and Rebuild merges them into the caller's row, replacing the row's old array. Entry
 * identifiers made here contain the address, so GalPrepareRecips can later find the entry from the
 * identifier alone. It sends identifiers of any other form to the one-off book, if the caller
 * supplies one.
 */
#include "platform/mapi/gal.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/unknown.h"
#include "platform/mapi/util.h"

namespace zel::mapi {
namespace {

// Fills bytes 4 to 19 of the entry identifiers made here; AddressOfEntryId compares them to tell
// its own identifiers from others. After a change, identifiers that clients have kept are no
// longer recognised.
constexpr BYTE kDirectoryProviderId[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                           0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
constexpr BYTE kMailboxKind = 2;

const std::vector<std::string> kRecipientClasses = {kGalMailboxClass, kGalCustomRecipientClass};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Lays out four zero bytes, the provider id, the kind byte, the address and a closing zero: an
// address of 5 bytes gives 4 + 16 + 1 + 5 + 1 = 27. The address type is not stored, so lookup goes
// by address alone.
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
  // 22 bytes is the length with an empty address, and the least at which the reads below and the
  // final cb - 22 stay in range. A 27-byte identifier gives back the 5 bytes from offset 21.
  if (bin.lpb == nullptr || bin.cb < 22) return std::nullopt;
  if (std::memcmp(bin.lpb + 4, kDirectoryProviderId, 16) != 0 || bin.lpb[20] != kMailboxKind) return std::nullopt;
  if (bin.lpb[bin.cb - 1] != 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bin.lpb + 21), bin.cb - 22);
}

std::string FirstText(const dapi::DirObject& o, const char* attribute) {
  const dapi::DirAttribute* a = o.Find(attribute);
  return a && !a->values.empty() && !a->values.front().binary ? a->values.front().bytes : std::string();
}

// A directory object as an entry; false for one that names no address.
bool EntryOf(const dapi::DirObject& o, GalEntry* e) {
  e->dn = o.dn;
  if (EqualNoCase(o.objectClass, kGalMailboxClass)) {
    e->addressType = "EX";
    e->address = o.dn;
  } else {
    std::string target = FirstText(o, "Target-Address");
    size_t colon = target.find(':');
    // Split at the first colon, with both sides required: SMTP:abc gives SMTP and abc, while :abc,
    // SMTP: and abc alone are refused. The entry is then only partly filled, so the caller must
    // drop it on false.
    if (colon == 0 || colon == std::string::npos || colon + 1 == target.size()) return false;
    e->addressType = target.substr(0, colon);
    e->address = target.substr(colon + 1);
  }
  e->displayName = FirstText(o, "Display-Name");
  if (e->displayName.empty()) e->displayName = FirstText(o, "Admin-Display-Name");
  if (e->displayName.empty()) {
    // The search runs on the folded name so that case does not matter, but the cut is made in the
    // original, which needs folding to keep positions unchanged. /cn=Recipients/cn=Desk gives
    // Desk; a name without the mark is used whole.
    size_t at = dapi::DirFoldName(o.dn).rfind("/cn=");
    e->displayName = at == std::string::npos ? o.dn : o.dn.substr(at + 4);
  }
  if (const dapi::DirAttribute* a = o.Find("Proxy-Addresses"))
    for (const dapi::DirValue& v : a->values)
      if (!v.binary) e->proxies.push_back(v.bytes);
  // Only an explicit 0 turns this off: a missing attribute reads as an empty string and counts as
  // yes.
  e->richInfo = FirstText(o, "Send-Rich-Info") != "0";
  return true;
}

// The directory's mail recipients as they stand now.
HRESULT LoadEntries(std::vector<GalEntry>* entries) {
  entries->clear();
  std::vector<dapi::DirObject> objects;
  if (dapi::DirGetObjectsOfClasses(kRecipientClasses, &objects) != ERROR_SUCCESS) return MAPI_E_DISK_ERROR;
  for (const dapi::DirObject& o : objects) {
    GalEntry e;
    if (EntryOf(o, &e)) entries->push_back(std::move(e));
  }
  return S_OK;
}

const GalEntry* FindByAddress(const std::vector<GalEntry>& entries, const std::string& address) {
  for (const GalEntry& e : entries)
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
      case PR_DISPLAY_NAME:
        v.Value.lpszA = Keep(entry_.displayName);
        return v;
      case PR_ADDRTYPE:
        v.Value.lpszA = Keep(entry_.addressType);
        return v;
      case PR_EMAIL_ADDRESS:
        v.Value.lpszA = Keep(entry_.address);
        return v;
      case PR_SEARCH_KEY:
        // The closing zero is part of the key and counted in its size: SMTP:abc becomes SMTP:ABC
        // and 9 bytes.
        return Binary(tag, Upper(entry_.addressType + ":" + entry_.address) + '\0');
      case PR_ENTRYID:
        return Binary(tag, EntryIdOf(entry_));
      case PR_SEND_RICH_INFO:
        v.Value.b = entry_.richInfo ? 1 : 0;
        return v;
      case PR_OBJECT_TYPE:
        v.Value.l = MAPI_MAILUSER;
        return v;
      case PR_EMS_AB_PROXY_ADDRESSES: {
        if (entry_.proxies.empty()) return std::nullopt;
        auto& ptrs = pointers_.emplace_back();
        for (const std::string& p : entry_.proxies) ptrs.push_back(Keep(p));
        v.Value.MVszA.cValues = static_cast<ULONG>(ptrs.size());
        // The pointer is taken only after the last push_back, since growth may move the array.
        v.Value.MVszA.lppszA = ptrs.data();
        return v;
      }
      default:
        return std::nullopt;
    }
  }

 private:
  // A deque does not move its elements when it grows at the end, so pointers handed out earlier
  // stay valid. In a vector, short texts held inside the string object itself would move with it.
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
  // Asked for PR_ENTRYID and PR_ADDRTYPE, with a source that knows both and a row that holds only
  // PR_DISPLAY_NAME, the new array has those three in that order.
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
  // out may still point into the old array, so it is duplicated before that array is freed. The
  // early return on failure leaves the row as it was.
  SCODE sc = ScDupPropset(static_cast<int>(out.size()), out.data(), MAPIAllocateBuffer, &copy);
  if (FAILED(sc)) return sc;
  if (row.rgPropVals) MAPIFreeBuffer(row.rgPropVals);
  row.rgPropVals = copy;
  row.cValues = static_cast<ULONG>(out.size());
  return S_OK;
}

bool Matches(const GalEntry& e, std::string_view name, bool asAddress) {
  // Whole names only, with no prefix matching. In address mode the type must be given too, as in
  // SMTP:abc, and the display name is not tried.
  if (!asAddress) return EqualNoCase(e.displayName, name);
  if (EqualNoCase(e.addressType + ":" + e.address, name)) return true;
  for (const std::string& p : e.proxies)
    if (EqualNoCase(p, name)) return true;
  return false;
}

}  // namespace

HRESULT HrAddGalEntry(const GalEntry& entry) {
  if (entry.address.empty() || entry.addressType.empty()) return MAPI_E_INVALID_PARAMETER;
  std::vector<GalEntry> entries;
  HRESULT hr = LoadEntries(&entries);
  if (FAILED(hr)) return hr;
  if (FindByAddress(entries, entry.address)) return MAPI_E_COLLISION;
  const bool mailbox = EqualNoCase(entry.addressType, "EX");
  std::string dn = entry.dn;
  // A mailbox is stored under its address by default, because EntryOf reads the address back from
  // the name. Another recipient gets a name such as /cn=Recipients/cn=SMTP:abc and carries its
  // address in Target-Address.
  if (dn.empty()) dn = mailbox ? entry.address : "/cn=Recipients/cn=" + entry.addressType + ":" + entry.address;
  LONG rc = dapi::DirCreateObject(dn, mailbox ? kGalMailboxClass : kGalCustomRecipientClass);
  if (rc == ERROR_ALREADY_EXISTS) return MAPI_E_COLLISION;
  if (rc != ERROR_SUCCESS) return rc == ERROR_INVALID_PARAMETER ? MAPI_E_INVALID_PARAMETER : MAPI_E_DISK_ERROR;
  std::vector<dapi::DirAttribute> attributes = {{"Display-Name", {dapi::DirValue::Text(entry.displayName)}},
                                                {"Send-Rich-Info", {dapi::DirValue::Text(entry.richInfo ? "1" : "0")}}};
  if (!mailbox)
    attributes.push_back({"Target-Address", {dapi::DirValue::Text(entry.addressType + ":" + entry.address)}});
  dapi::DirAttribute proxies{"Proxy-Addresses", {}};
  for (const std::string& p : entry.proxies) proxies.values.push_back(dapi::DirValue::Text(p));
  if (!proxies.values.empty()) attributes.push_back(proxies);
  return dapi::DirSetAttributes(dn, attributes) == ERROR_SUCCESS ? S_OK : MAPI_E_DISK_ERROR;
}

// Deletes the objects of both recipient classes, including those without a usable address that
// LoadEntries passes over. A failed listing ends the call with no sign to the caller.
void ClearGalEntries() {
  std::vector<dapi::DirObject> objects;
  if (dapi::DirGetObjectsOfClasses(kRecipientClasses, &objects) != ERROR_SUCCESS) return;
  for (const dapi::DirObject& o : objects) dapi::DirDeleteObject(o.dn);
}

HRESULT HrGetGalEntryId(const std::string& address, std::string& entryId) {
  std::vector<GalEntry> entries;
  HRESULT hr = LoadEntries(&entries);
  if (FAILED(hr)) return hr;
  const GalEntry* e = FindByAddress(entries, address);
  if (e == nullptr) return MAPI_E_NOT_FOUND;
  entryId = EntryIdOf(*e);
  return S_OK;
}

HRESULT GalResolveNames(LPSPropTagArray tags, ULONG flags, LPADRLIST list, LPFlagList flagList) {
  if (tags == nullptr || list == nullptr || flagList == nullptr || flagList->cFlags != list->cEntries)
    return MAPI_E_INVALID_PARAMETER;
  std::vector<GalEntry> entries;
  HRESULT loaded = LoadEntries(&entries);
  if (FAILED(loaded)) return loaded;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    // Rows settled earlier are left alone. Those without a display name also keep their flag, with
    // no error.
    if (flagList->ulFlag[i] != MAPI_UNRESOLVED) continue;
    ADRENTRY& row = list->aEntries[i];
    LPSPropValue name = row.rgPropVals ? PpropFindProp(row.rgPropVals, row.cValues, PR_DISPLAY_NAME) : nullptr;
    if (name == nullptr || name->Value.lpszA == nullptr) continue;
    const GalEntry* found = nullptr;
    int matches = 0;
    // The scan does not stop at a match, since a second entry makes the name ambiguous. An entry
    // counts once even if several of its proxies match.
    for (const GalEntry& e : entries)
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
        // An error value is still a value to Rebuild, so its fallback to the row is not taken.
        // GalPrepareRecips returns nothing instead, and so lets the row fill the gaps.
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
  std::vector<GalEntry> entries;
  HRESULT loaded = LoadEntries(&entries);
  if (FAILED(loaded)) return loaded;
  {
    for (const GalEntry& e : entries) {
      EntryValues values(e);
      std::vector<SPropValue> v;
      // These five tags have a value for every entry, which the unchecked dereference relies on;
      // PR_EMS_AB_PROXY_ADDRESSES, for one, may have none.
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
  std::vector<GalEntry> entries;
  bool loaded = false;  // read once, when the first row names an entry
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    LPSPropValue id = row.rgPropVals ? PpropFindProp(row.rgPropVals, row.cValues, PR_ENTRYID) : nullptr;
    if (id == nullptr) continue;
    HRESULT hr = S_OK;
    if (std::optional<std::string> address = AddressOfEntryId(id->Value.bin)) {
      if (!loaded) {
        if (FAILED(hr = LoadEntries(&entries))) return hr;
        loaded = true;
      }
      const GalEntry* e = FindByAddress(entries, *address);
      // An entry that is no longer in the directory leaves the row as it came, and the call can
      // still succeed.
      if (e == nullptr) continue;
      EntryValues values(*e);
      hr = Rebuild(tags, row, [&values](ULONG tag) { return values.Value(tag); });
    } else if (oneOffBook != nullptr) {
      ComPtr<IUnknown> object;
      ULONG type = 0;
      if (FAILED(oneOffBook->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), &IID_IMailUser,
                                       0, &type, object.put())))
        continue;
      // The cast relies on OpenEntry having been asked for IID_IMailUser.
      auto* user = static_cast<IMailUser*>(object.get());
      ULONG count = 0;
      LPSPropValue got = nullptr;
      if (FAILED(user->GetProps(tags, 0, &count, &got)) || got == nullptr) continue;
      // Frees the values when the branch ends, after Rebuild has made its own copy.
      PropArray owned(got);
      hr = Rebuild(tags, row, [&](ULONG tag) -> std::optional<SPropValue> {
        // GetProps can succeed with error entries for tags the object lacks; passing over them
        // lets Rebuild try the row's own value.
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
