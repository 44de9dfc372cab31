// The address book stand-in: one-off entry identifiers and their mail users.
#include "platform/mapi/addrbook.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/read_only_prop.h"
#include "platform/mapi/tags.h"
#include "platform/win32/registry_text.h"

namespace zel::mapi {
namespace {

namespace text = win32::text;

// Offsets of the one-off layout (addrbook.h).
constexpr std::size_t kUidOffset = 4;
// Also the least length Decode needs before it can look at the UID: 4 + 16 = 20 bytes.
constexpr std::size_t kVersionOffset = 20;
constexpr std::size_t kFlagsOffset = 22;
constexpr std::size_t kStringsOffset = 24;

// Puts the low byte first by hand, so the result depends neither on the host's byte order nor on p
// being aligned: bytes 01 80 read as 0x8001. PutWord is the exact inverse.
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
void PutWord(std::string* out, WORD w) {
  out->push_back(static_cast<char>(w & 0xFF));
  out->push_back(static_cast<char>(w >> 8));
}

// The decoded form of an identifier. The strings are UTF-16 whichever encoding the identifier
// used, while entryId keeps the bytes as they came in, so PR_ENTRYID gives back exactly what was
// opened and not a re-encoding.
struct OneOff {
  std::u16string name, addressType, address;
  WORD flags = 0;
  std::string entryId;

  bool unicode() const { return (flags & MAPI_ONE_OFF_UNICODE) != 0; }
  // ADDRTYPE ":" ADDRESS upper-cased, with its NUL.
  std::string SearchKey() const {
    std::string key = text::UpperCp1252(text::Utf16ToCp1252(addressType + u":" + address));
    key.push_back('\0');
    return key;
  }
};

// Reads up to offset 20; the caller must have checked that many bytes are there.
bool IsOneOffUid(const BYTE* entryId) {
  return std::memcmp(entryId + kUidOffset, MAPI_ONE_OFF_UID.ab, sizeof MAPI_ONE_OFF_UID.ab) == 0;
}

// Writes the layout that Decode reads, so the two must change together. The flags choose the
// string encoding: name "A", type "SMTP" and address "a@b" take 24 + 2 + 5 + 4 = 35 bytes in 8-bit
// form and 24 + 22 = 46 in Unicode.
std::string Encode(const std::u16string& name, const std::u16string& type, const std::u16string& address, WORD flags) {
  std::string out(4, '\0');
  out.append(reinterpret_cast<const char*>(MAPI_ONE_OFF_UID.ab), sizeof MAPI_ONE_OFF_UID.ab);
  PutWord(&out, 0);
  PutWord(&out, flags);
  for (const auto* s : {&name, &type, &address}) {
    if (flags & MAPI_ONE_OFF_UNICODE) {
      for (char16_t c : *s) PutWord(&out, c);
      PutWord(&out, 0);
    } else {
      out += text::Utf16ToCp1252(*s);
      out.push_back('\0');
    }
  }
  return out;
}

// Parses a one-off identifier; the error for anything else.
HRESULT Decode(ULONG size, const ENTRYID* entryId, OneOff* out) {
  // The order of these checks decides the error. Too short to hold a UID is invalid, a different
  // UID is unknown, and only a one-off is held to the rest of the header: 22 bytes with a foreign
  // UID are unknown, 22 bytes with the one-off UID are invalid. CompareEntryIDs relies on the
  // difference.
  if (entryId == nullptr || size < kVersionOffset) return MAPI_E_INVALID_ENTRYID;
  const BYTE* p = reinterpret_cast<const BYTE*>(entryId);
  if (!IsOneOffUid(p)) return MAPI_E_UNKNOWN_ENTRYID;
  if (size < kStringsOffset || ReadWord(p + kVersionOffset) != 0) return MAPI_E_INVALID_ENTRYID;
  out->flags = ReadWord(p + kFlagsOffset);
  std::size_t at = kStringsOffset;
  // The list follows the order of the strings in the layout, and each pass leaves the offset just
  // past the NUL it found. Bytes after the third NUL do not fail the parse and stay in entryId.
  for (auto* s : {&out->name, &out->addressType, &out->address}) {
    s->clear();
    if (out->unicode()) {
      for (;;) {
        // A unit needs two whole bytes, so a missing terminator or an odd last byte ends here
        // instead of reading past the identifier.
        if (at + 2 > size) return MAPI_E_INVALID_ENTRYID;
        char16_t c = ReadWord(p + at);
        at += 2;
        if (c == 0) break;
        s->push_back(c);
      }
    } else {
      // The offset never exceeds size, so the subtraction cannot wrap. When the previous string
      // used up the last byte the length is 0, nothing is found and the identifier is invalid.
      const void* nul = std::memchr(p + at, 0, size - at);
      if (nul == nullptr) return MAPI_E_INVALID_ENTRYID;
      std::size_t length = static_cast<const BYTE*>(nul) - (p + at);
      *s = text::Cp1252ToUtf16(std::string(reinterpret_cast<const char*>(p + at), length));
      at += length + 1;
    }
  }
  // Copied because the mail user outlives the call, and with it possibly the caller's buffer. On
  // an error the output may be half filled, so callers use it only after S_OK.
  out->entryId.assign(reinterpret_cast<const char*>(p), size);
  return S_OK;
}

// Copies bytes into a buffer chained to parent.
HRESULT More(const void* data, std::size_t size, LPVOID parent, LPVOID* out) {
  // The new block is freed with its parent, so on success the caller has nothing extra to release.
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(size), parent, out);
  if (FAILED(hr)) return hr;
  if (size) std::memcpy(*out, data, size);
  return S_OK;
}

// A mail user that answers from its own copy of the decoded identifier; it needs neither the
// caller's bytes nor the address book once it is open.
class MailUser final : public ReadOnlyProp<IMailUser> {
 public:
  explicit MailUser(OneOff entry) : entry_(std::move(entry)) {}

  // No extended error details are kept, so a null error with S_OK means there is nothing to add to
  // the HRESULT.
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error == nullptr) return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    return S_OK;
  }
  HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }

  // Values come back in the order of the tags asked for, one for each, duplicates included. No tag
  // array means the full list from Tags. Asking for a known and an unknown tag gives a count of 2
  // and the warning, not a failure.
  HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override {
    if (count == nullptr || props == nullptr) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *props = nullptr;
    std::vector<ULONG> wanted =
        tags ? std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues) : Tags(flags);
    MapiBuffer<SPropValue> array;
    // At least one element is allocated, so an empty tag array still yields a real buffer for the
    // caller to free, with a count of 0.
    HRESULT hr =
        AllocateBuffer(static_cast<ULONG>(std::max<std::size_t>(wanted.size(), 1) * sizeof(SPropValue)), array);
    if (FAILED(hr)) return hr;
    bool errors = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      // The array is passed as parent, so strings and binaries are chained to it and one
      // MAPIFreeBuffer on the array releases them all.
      hr = Fill(wanted[i], flags, array.get(), &array.get()[i]);
      // Leaving here frees the array and what was chained so far, and the caller's outputs are
      // still 0 and null.
      if (FAILED(hr)) return hr;
      errors = errors || PROP_TYPE(array.get()[i].ulPropTag) == PT_ERROR;
    }
    *count = static_cast<ULONG>(wanted.size());
    *props = array.release();
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

  HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) override {
    if (tags == nullptr) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    // The same list GetProps uses when given no tags, so the two agree for equal flags.
    std::vector<ULONG> list = Tags(flags);
    MapiBuffer<SPropTagArray> array;
    HRESULT hr = AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(list.size())), array);
    if (FAILED(hr)) return hr;
    array->cValues = static_cast<ULONG>(list.size());
    std::copy(list.begin(), list.end(), array->aulPropTag);
    *tags = array.release();
    return S_OK;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMailUser || iid == IID_IMAPIProp; }

 private:
  // MAPI_UNICODE changes only the type of the three string tags. A tag added here also needs a
  // branch in Fill, or GetProps without tags would return it as PT_ERROR.
  static std::vector<ULONG> Tags(ULONG flags) {
    ULONG string = (flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8;
    return {PROP_TAG(string, 0x3001), PROP_TAG(string, 0x3002),
            PROP_TAG(string, 0x3003), PR_ENTRYID,
            PR_OBJECT_TYPE,           PR_SEARCH_KEY,
            PR_SEND_RICH_INFO};
  }

  // One value; a tag the entry does not have becomes PT_ERROR.
  HRESULT Fill(ULONG tag, ULONG flags, LPVOID parent, SPropValue* value) const {
    ULONG type = PROP_TYPE(tag);
    const std::u16string* text = nullptr;
    // Strings are matched by identifier alone, because their type may be 8-bit, Unicode or
    // unspecified; the type is settled below.
    switch (PROP_ID(tag)) {
      case PROP_ID(PR_DISPLAY_NAME):
        text = &entry_.name;
        break;
      case PROP_ID(PR_ADDRTYPE):
        text = &entry_.addressType;
        break;
      case PROP_ID(PR_EMAIL_ADDRESS):
        text = &entry_.address;
        break;
      default:
        break;
    }
    if (text != nullptr) {
      // The flag decides only when the tag leaves the type open. A tag that says PT_STRING8 stays
      // 8-bit even under MAPI_UNICODE.
      if (type == PT_UNSPECIFIED) type = (flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8;
      if (type == PT_STRING8) {
        std::string s = text::Utf16ToCp1252(*text);
        value->ulPropTag = CHANGE_PROP_TYPE(tag, PT_STRING8);
        return More(s.c_str(), s.size() + 1, parent, reinterpret_cast<LPVOID*>(&value->Value.lpszA));
      }
      if (type == PT_UNICODE) {
        value->ulPropTag = CHANGE_PROP_TYPE(tag, PT_UNICODE);
        // The size is in bytes and includes the terminator: "Ann" takes (3 + 1) * 2 = 8.
        return More(text->c_str(), (text->size() + 1) * sizeof(char16_t), parent,
                    reinterpret_cast<LPVOID*>(&value->Value.lpszW));
      }
    } else if (tag == PR_ENTRYID || tag == CHANGE_PROP_TYPE(PR_ENTRYID, PT_UNSPECIFIED) || tag == PR_SEARCH_KEY ||
               tag == CHANGE_PROP_TYPE(PR_SEARCH_KEY, PT_UNSPECIFIED)) {
      // The count stored in cb includes the search key's closing NUL, since SearchKey makes it
      // part of the key.
      std::string bytes = PROP_ID(tag) == PROP_ID(PR_ENTRYID) ? entry_.entryId : entry_.SearchKey();
      value->ulPropTag = CHANGE_PROP_TYPE(tag, PT_BINARY);
      value->Value.bin.cb = static_cast<ULONG>(bytes.size());
      return More(bytes.data(), bytes.size(), parent, reinterpret_cast<LPVOID*>(&value->Value.bin.lpb));
    } else if (tag == PR_OBJECT_TYPE || tag == CHANGE_PROP_TYPE(PR_OBJECT_TYPE, PT_UNSPECIFIED)) {
      value->ulPropTag = PR_OBJECT_TYPE;
      value->Value.l = MAPI_MAILUSER;
      return S_OK;
    } else if (tag == PR_SEND_RICH_INFO || tag == CHANGE_PROP_TYPE(PR_SEND_RICH_INFO, PT_UNSPECIFIED)) {
      value->ulPropTag = PR_SEND_RICH_INFO;
      // The stored flag is negative, so the property is its inverse: flag set gives 0, flag clear
      // gives 1.
      value->Value.b = (entry_.flags & MAPI_ONE_OFF_NO_RICH_INFO) ? 0 : 1;
      return S_OK;
    }
    // Reached by unknown identifiers and also by known ones asked for in a type not handled above,
    // such as a display name as a number. It is S_OK so that GetProps goes on with the other tags.
    value->ulPropTag = CHANGE_PROP_TYPE(tag, PT_ERROR);
    value->Value.err = MAPI_E_NOT_FOUND;
    return S_OK;
  }

  // Not changed after construction, so repeated GetProps calls answer alike.
  OneOff entry_;
};

// Has no data members of its own: a one-off identifier carries everything needed to open or
// compare it, so one made by one address book works in another.
class AddrBook final : public RefCounted<IAddrBook> {
 public:
  // IMAPIProp: the address book's own properties are not kept.
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error == nullptr) return MAPI_E_INVALID_PARAMETER;
    *error = nullptr;
    return S_OK;
  }
  HRESULT SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                 LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }

  // Both outputs are cleared before the identifier is looked at, so a failure past the null check
  // leaves a null object and type 0.
  HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                    LPUNKNOWN* object) override {
    if (object == nullptr) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    if (objectType) *objectType = 0;
    // The root container and the directory come with the global address list.
    if (entryIdSize == 0 || entryId == nullptr) return MAPI_E_NO_SUPPORT;
    OneOff entry;
    HRESULT hr = Decode(entryIdSize, entryId, &entry);
    if (FAILED(hr)) return hr;
    // A null iid means the default, IMailUser. The accepted interfaces are IMailUser and its
    // bases, so the one pointer returned below serves them all.
    if (iid != nullptr && *iid != IID_IMailUser && *iid != IID_IMAPIProp && *iid != IID_IUnknown)
      return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
    *object = static_cast<IMailUser*>(new MailUser(std::move(entry)));
    if (objectType) *objectType = MAPI_MAILUSER;
    return S_OK;
  }

  HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG,
                          ULONG* result) override {
    if (result == nullptr) return MAPI_E_INVALID_PARAMETER;
    *result = FALSE;
    OneOff a, b;
    HRESULT hrA = Decode(size1, entryId1, &a), hrB = Decode(size2, entryId2, &b);
    // A malformed identifier wins over an unknown one, whichever side it is on. Two foreign
    // identifiers are not compared at all, so even identical bytes give MAPI_E_UNKNOWN_ENTRYID.
    if (hrA == MAPI_E_INVALID_ENTRYID || hrB == MAPI_E_INVALID_ENTRYID) return MAPI_E_INVALID_ENTRYID;
    if (FAILED(hrA) && FAILED(hrB)) return MAPI_E_UNKNOWN_ENTRYID;
    // A one-off never names the same recipient as another provider's entry.
    if (FAILED(hrA) || FAILED(hrB)) return S_OK;
    *result = a.SearchKey() == b.SearchKey() ? TRUE : FALSE;
    return S_OK;
  }

  // No sink is ever registered, so there is no connection for Unadvise to end.
  HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }

  HRESULT CreateOneOff(LPSTR name, LPSTR addressType, LPSTR address, ULONG flags, ULONG* entryIdSize,
                       LPENTRYID* entryId) override {
    if (entryIdSize == nullptr || entryId == nullptr) return MAPI_E_INVALID_PARAMETER;
    *entryIdSize = 0;
    *entryId = nullptr;
    if (name == nullptr || addressType == nullptr || address == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(MAPI_UNICODE | MAPI_SEND_NO_RICH_INFO)) return MAPI_E_UNKNOWN_FLAGS;
    // Under MAPI_UNICODE the LPSTR parameters really point to UTF-16 text, so the flag must match
    // what the caller passes. Both forms are read up to their NUL, which keeps embedded NULs out
    // of the encoded strings.
    auto in = [&](LPSTR s) {
      return (flags & MAPI_UNICODE) ? std::u16string(reinterpret_cast<const char16_t*>(s)) : text::Cp1252ToUtf16(s);
    };
    std::u16string type = in(addressType);
    // Only the address type must be non-empty; an empty name or address is stored as a bare
    // terminator.
    if (type.empty()) return MAPI_E_INVALID_PARAMETER;
    // The call's flags are translated one by one into the 16-bit word of the layout: both set give
    // 0x8001.
    WORD oneOffFlags = static_cast<WORD>(((flags & MAPI_UNICODE) ? MAPI_ONE_OFF_UNICODE : 0) |
                                         ((flags & MAPI_SEND_NO_RICH_INFO) ? MAPI_ONE_OFF_NO_RICH_INFO : 0));
    std::string bytes = Encode(in(name), type, in(address), oneOffFlags);
    LPVOID out = nullptr;
    // A top-level buffer, which the caller releases with MAPIFreeBuffer. The outputs are set only
    // once it is filled.
    HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(bytes.size()), &out);
    if (FAILED(hr)) return hr;
    std::memcpy(out, bytes.data(), bytes.size());
    *entryIdSize = static_cast<ULONG>(bytes.size());
    *entryId = static_cast<LPENTRYID>(out);
    return S_OK;
  }

  HRESULT NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT ResolveName(ULONG_PTR, ULONG, LPSTR, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPSTR, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override { return MAPI_E_NO_SUPPORT; }
  HRESULT QueryDefaultRecipOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetPAB(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetPAB(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetDefaultDir(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetDefaultDir(ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetSearchPath(ULONG, LPSRowSet*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetSearchPath(ULONG, LPSRowSet) override { return MAPI_E_NO_SUPPORT; }
  HRESULT PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IAddrBook || iid == IID_IMAPIProp; }
};

}  // namespace

HRESULT CreateAddressBook(IAddrBook** addrBook) {
  if (addrBook == nullptr) return MAPI_E_INVALID_PARAMETER;
  *addrBook = new AddrBook();
  return S_OK;
}

}  // namespace zel::mapi
