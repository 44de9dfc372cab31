// The directory provider's objects: a property object filled from the
// directory when it is opened and written back by SaveChanges.
#include "platform/dapi/provider.h"

#include <cstring>

#include "platform/dapi/directory.h"
#include "platform/mapi/prop_object.h"
#include "platform/mapi/tags.h"

namespace zel::dapi {
namespace {

// Turns directory objects into MAPI property objects and writes changes back. HrDirOpenEntry takes
// the distinguished name out of an entry identifier, reads that object with DirGetObject and has
// Load copy it into the property bag of a new DirectoryObject. Property changes then go to the
// bag, and the directory is written only by SaveChanges, in one DirSetAttributes call. Load,
// SaveChanges and GetIDsFromNames all walk the table from DirSchema, so one row there gives an
// attribute its loading, its saving and its lid.
constexpr ULONG kFlagsField = 0;
constexpr ULONG kUidField = 4;
constexpr ULONG kVersionField = 20;
constexpr ULONG kTypeField = 24;
constexpr ULONG kNameField = 28;

// Puts the value together byte by byte, so p needs no alignment and the host's byte order does not
// matter: 01 00 00 00 reads as 1.
ULONG ReadLe32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
         (static_cast<ULONG>(p[3]) << 24);
}
void WriteLe32(char* p, ULONG v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

// Codes without a case of their own, ERROR_WRITE_FAULT among them, come out as MAPI_E_DISK_ERROR.
HRESULT FromDirectory(LONG rc) {
  switch (rc) {
    case ERROR_SUCCESS:
      return S_OK;
    case ERROR_FILE_NOT_FOUND:
      return MAPI_E_NOT_FOUND;
    case ERROR_INVALID_PARAMETER:
      return MAPI_E_INVALID_PARAMETER;
    default:
      return MAPI_E_DISK_ERROR;
  }
}

// The common name: the text after the last "/cn=".
std::string CommonName(const std::string& dn) {
  // The position found in the folded name is used in dn itself, which works because ASCII folding
  // keeps the length. For "/o=T/cn=ann" the match is at 4 and the result starts at 8: "ann". A
  // name without "/cn=" is returned whole.
  const std::string fold = DirFoldName(dn);
  auto at = fold.rfind("/cn=");
  return at == std::string::npos ? dn : dn.substr(at + 4);
}

class DirectoryObject : public mapi::MemoryPropObject<IMAPIProp> {
 public:
  DirectoryObject(std::string dn, bool writable) : dn_(std::move(dn)), writable_(writable) {}

  HRESULT Load(const DirObject& object) {
    std::string entryId = DirBuildEntryId(object.dn);
    std::string display = CommonName(object.dn);
    if (const DirAttribute* a = object.Find("Admin-Display-Name"); a && !a->values.empty())
      display = a->values.front().bytes;
    HRESULT hr = bag_.SetBytes(PR_ENTRYID, entryId);
    if (SUCCEEDED(hr)) hr = bag_.SetBytes(PR_EMAIL_ADDRESS_A, object.dn);
    if (SUCCEEDED(hr)) hr = bag_.SetBytes(PR_ADDRTYPE_A, "EX");
    if (SUCCEEDED(hr)) hr = bag_.SetBytes(PR_DISPLAY_NAME_A, display);
    SPropValue type{};
    type.ulPropTag = PR_OBJECT_TYPE;
    type.Value.l = MAPI_MAILUSER;
    if (SUCCEEDED(hr)) hr = bag_.Set(type);
    // After a failure the remaining rows are skipped, so hr keeps the first error. An attribute
    // the object lacks, or holds without values, gets no property at all.
    for (const DirSchemaAttribute& s : DirSchema()) {
      const DirAttribute* a = object.Find(s.name);
      if (FAILED(hr) || !a || a->values.empty()) continue;
      hr = SetFromValues(s.tag, a->values);
    }
    return hr;
  }

  // The access check comes before the bag is touched, so a read-only object keeps what it loaded.
  // An accepted change stays in the bag until SaveChanges.
  HRESULT SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) override {
    if (!writable_) return MAPI_E_NO_ACCESS;
    return SetPropsImpl(count, props, problems);
  }
  HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    if (!writable_) return MAPI_E_NO_ACCESS;
    return DeletePropsImpl(tags, problems);
  }

  // Writes every schema attribute as the object now holds it.
  HRESULT SaveChanges(ULONG flags) override {
    if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    if (!writable_) return MAPI_E_NO_ACCESS;
    std::vector<DirAttribute> attributes;
    // Each row of the schema yields an entry, even when the bag has no such property. An entry
    // without values makes DirSetAttributes remove the attribute, which is how a DeleteProps
    // reaches the directory. Attributes outside the schema are not in the list and stay as they
    // are.
    for (const DirSchemaAttribute& s : DirSchema()) {
      DirAttribute a{s.name, {}};
      if (const SPropValue* v = bag_.Find(s.tag); v && PROP_TYPE(v->ulPropTag) == PROP_TYPE(s.tag)) ToValues(*v, &a);
      attributes.push_back(std::move(a));
    }
    return FromDirectory(DirSetAttributes(dn_, attributes));
  }

  HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    if (count == 0 || !names) return MAPI_E_NO_SUPPORT;  // listing every name is not offered
    LPVOID buffer = nullptr;
    HRESULT hr = MAPIAllocateBuffer(CbNewSPropTagArray(count), &buffer);
    if (FAILED(hr)) return hr;
    auto* out = static_cast<LPSPropTagArray>(buffer);
    out->cValues = count;
    bool missing = false;
    // Every slot starts as a PT_ERROR tag and only a matching schema row replaces it, so null
    // names, other sets and unknown lids need no branch of their own. The kind is tested before
    // Kind.lID is read because Kind is a union. One unmatched name is enough for the warning, yet
    // the whole array is still returned in the order of names.
    for (ULONG i = 0; i < count; ++i) {
      out->aulPropTag[i] = PROP_TAG(PT_ERROR, PROP_ID_NULL);
      const MAPINAMEID* n = names[i];
      if (n && n->lpguid && *n->lpguid == PS_DIRECTORY_ATTRIBUTES && n->ulKind == MNID_ID)
        for (const DirSchemaAttribute& s : DirSchema())
          if (s.lid == n->Kind.lID) out->aulPropTag[i] = s.tag;
      missing = missing || PROP_TYPE(out->aulPropTag[i]) == PT_ERROR;
    }
    *tags = out;
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp; }

 private:
  // The type in the tag decides how values are laid out. A single-valued tag takes the first value
  // only; the caller guarantees that there is one, since front() on an empty vector is undefined.
  HRESULT SetFromValues(ULONG tag, const std::vector<DirValue>& values) {
    switch (PROP_TYPE(tag)) {
      case PT_BINARY:
      case PT_STRING8:
        return bag_.SetBytes(tag, values.front().bytes);
      case PT_MV_BINARY: {
        // The items borrow the bytes of values and the array lives only until this case returns.
        // The const_cast is there because SBinary holds a non-const pointer.
        std::vector<SBinary> items;
        for (const DirValue& v : values)
          items.push_back(
              {static_cast<ULONG>(v.bytes.size()), reinterpret_cast<LPBYTE>(const_cast<char*>(v.bytes.data()))});
        SPropValue p{};
        p.ulPropTag = tag;
        p.Value.MVbin = {static_cast<ULONG>(items.size()), items.data()};
        return bag_.Set(p);
      }
      case PT_MV_STRING8: {
        std::vector<LPSTR> strings;
        for (const DirValue& v : values) strings.push_back(const_cast<LPSTR>(v.bytes.c_str()));
        SPropValue p{};
        p.ulPropTag = tag;
        p.Value.MVszA = {static_cast<ULONG>(strings.size()), strings.data()};
        return bag_.Set(p);
      }
      default:
        return MAPI_E_NO_SUPPORT;
    }
  }

  // The reverse of SetFromValues: binary values are taken by their length, text up to its NUL,
  // both in order. A multi-valued property with no items adds nothing, which SaveChanges passes on
  // as a removal.
  static void ToValues(const SPropValue& v, DirAttribute* a) {
    switch (PROP_TYPE(v.ulPropTag)) {
      case PT_BINARY:
        a->values.push_back(DirValue::Bytes({reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb}));
        break;
      case PT_STRING8:
        a->values.push_back(DirValue::Text(v.Value.lpszA));
        break;
      case PT_MV_BINARY:
        for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) {
          const SBinary& b = v.Value.MVbin.lpbin[i];
          a->values.push_back(DirValue::Bytes({reinterpret_cast<const char*>(b.lpb), b.cb}));
        }
        break;
      case PT_MV_STRING8:
        for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i) a->values.push_back(DirValue::Text(v.Value.MVszA.lppszA[i]));
        break;
    }
  }

  std::string dn_;
  bool writable_;
};

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the reference.
// A new row needs a tag type that both SetFromValues and ToValues handle; with another type,
// opening an object that holds the attribute fails with MAPI_E_NO_SUPPORT.
const std::vector<DirSchemaAttribute>& DirSchema() {
  static const std::vector<DirSchemaAttribute> schema = {
      {"Extension-Data", DIR_LID_EXTENSION_DATA, PROP_TAG(PT_MV_BINARY, 0x8001)},
      {"Gateway-Proxy", DIR_LID_GATEWAY_PROXY, PROP_TAG(PT_MV_STRING8, 0x8002)},
  };
  return schema;
}

std::string DirBuildEntryId(std::string_view dn) {
  // The zero fill already supplies the flags and the object type, so only the identifier and the
  // version are written. "/o=T" gives 28 + 4 + 1 = 33 bytes.
  std::string id(kNameField, '\0');
  std::memcpy(id.data() + kUidField, MUID_DIRECTORY_PROVIDER.ab, sizeof(MUID_DIRECTORY_PROVIDER.ab));
  WriteLe32(id.data() + kVersionField, DIR_ENTRYID_VERSION);
  id.append(dn);
  id.push_back('\0');
  return id;
}

bool DirParseEntryId(ULONG size, const ENTRYID* entryId, std::string* dn) {
  // The fixed fields end at byte 28, so this one test covers all the fixed reads below and leaves
  // at least one byte for the name.
  if (!entryId || size <= kNameField) return false;
  const auto* p = reinterpret_cast<const BYTE*>(entryId);
  if (ReadLe32(p + kFlagsField) != 0) return false;
  if (std::memcmp(p + kUidField, MUID_DIRECTORY_PROVIDER.ab, sizeof(MUID_DIRECTORY_PROVIDER.ab)) != 0) return false;
  if (ReadLe32(p + kVersionField) != DIR_ENTRYID_VERSION || ReadLe32(p + kTypeField) != 0) return false;
  // The search stops at size, so a name without a NUL is refused rather than read past its end. A
  // NUL at offset 28 means an empty name and is refused too; bytes after the first NUL are
  // ignored.
  const void* nul = std::memchr(p + kNameField, 0, size - kNameField);
  if (!nul || nul == p + kNameField) return false;
  if (dn) dn->assign(reinterpret_cast<const char*>(p + kNameField), static_cast<const BYTE*>(nul) - (p + kNameField));
  return true;
}

}  // namespace zel::dapi

HRESULT HrDirOpenEntry(ULONG cbEntryId, const ENTRYID* lpEntryId, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
                       LPUNKNOWN* lppUnk) {
  // The outputs are cleared before the other checks, so a failed call leaves type 0 and a null
  // pointer.
  if (lpulObjType) *lpulObjType = 0;
  if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
  *lppUnk = nullptr;
  if (ulFlags & ~(MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS)) return MAPI_E_UNKNOWN_FLAGS;
  if (lpInterface && *lpInterface != IID_IMAPIProp && *lpInterface != IID_IUnknown)
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
  std::string dn;
  if (!zel::dapi::DirParseEntryId(cbEntryId, lpEntryId, &dn)) return MAPI_E_INVALID_ENTRYID;
  zel::dapi::DirObject object;
  HRESULT hr = zel::dapi::FromDirectory(zel::dapi::DirGetObject(dn, &object));
  if (FAILED(hr)) return hr;
  const bool writable = (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
  // Uses the name as the directory returned it, not as the identifier spelled it, since lookup
  // ignores case.
  zel::mapi::ComPtr<zel::dapi::DirectoryObject> made(new zel::dapi::DirectoryObject(object.dn, writable));
  hr = made->Load(object);
  if (FAILED(hr)) return hr;
  if (lpulObjType) *lpulObjType = MAPI_MAILUSER;
  *lppUnk = static_cast<IMAPIProp*>(made.release());
  return S_OK;
}
