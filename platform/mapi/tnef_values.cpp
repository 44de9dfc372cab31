// Property values between SPropValue and their TNEF wire form, and tag
// selections.
#include <bit>
#include <cstring>

#include "platform/mapi/buffer.h"
#include "platform/mapi/tnef_bridge.h"
#include "platform/win32/time.h"

namespace zel::mapi::tnef {

// Decides which property tags a selection takes, and converts values between SPropValue and the
// little-endian byte strings of a WireProp. ValueToWire and WireToValue are the two directions,
// and the latter hangs all memory it needs on a parent block. In a rule, a tag of type
// PT_UNSPECIFIED matches its identifier in whatever type, so 0x00370000 matches 0x0037001E. An
// empty list selects nothing when including and everything when excluding. MakeProblemArray hands
// the problems gathered on the way to the caller.
bool TagRule::Selects(ULONG tag) const {
  bool listed = false;
  for (ULONG t : tags) {
    if (t == tag || (PROP_TYPE(t) == PT_UNSPECIFIED && PROP_ID(t) == PROP_ID(tag))) {
      listed = true;
      break;
    }
  }
  return include ? listed : !listed;
}

// Rules add up: a tag that one rule leaves out is still selected when another takes it, and no
// rules at all select nothing.
bool AnySelects(const std::vector<TagRule>& rules, ULONG tag) {
  for (const TagRule& r : rules)
    if (r.Selects(tag)) return true;
  return false;
}

namespace {

// Uses the same writer as the identifiers in a property list, so a GUID has one byte order
// everywhere.
std::string GuidBytes(const GUID& g) {
  std::string s;
  ByteWriter(s).Guid(g);
  return s;
}

// The pointer must be to the C type that belongs to the property type, as nothing here can check
// it. The result has the width ValueWidth gives, without padding, which EncodePropList adds.
std::string FixedBytes(ULONG type, const void* p) {
  switch (type) {
    case PT_I2:
      return StoreLE(static_cast<uint16_t>(*static_cast<const SHORT*>(p)), 2);
    case PT_BOOLEAN:
      // Whatever nonzero value the caller used for true is written as 1.
      return StoreLE(*static_cast<const USHORT*>(p) ? 1 : 0, 2);
    case PT_LONG:
      return StoreLE(*static_cast<const ULONG*>(p), 4);
    case PT_ERROR:
      return StoreLE(static_cast<ULONG>(*static_cast<const SCODE*>(p)), 4);
    case PT_R4:
      // The bits of the number are kept, not its value converted: 1.0f becomes 0x3F800000.
      return StoreLE(std::bit_cast<uint32_t>(*static_cast<const float*>(p)), 4);
    case PT_DOUBLE:
    case PT_APPTIME:
      return StoreLE(std::bit_cast<uint64_t>(*static_cast<const double*>(p)), 8);
    case PT_CURRENCY:
      return StoreLE(static_cast<uint64_t>(static_cast<const CURRENCY*>(p)->int64), 8);
    case PT_I8:
      return StoreLE(static_cast<uint64_t>(static_cast<const LARGE_INTEGER*>(p)->QuadPart), 8);
    case PT_SYSTIME:
      return StoreLE(zel::win32::ToTicks(*static_cast<const FILETIME*>(p)), 8);
    case PT_CLSID:
      return GuidBytes(*static_cast<const GUID*>(p));
    // The pointer is not read for this type, so ValueToWire may pass null.
    case PT_NULL:
      return StoreLE(0, 4);
    default:
      return {};
  }
}

// The terminator is part of the value and counts in its length, so "ab" takes 3 bytes. A null
// pointer becomes an empty string.
std::string Ansi(LPCSTR s) { return s ? std::string(s) + '\0' : std::string(1, '\0'); }

// Two bytes for each unit, low byte first, with the terminator counted: "A" gives 41 00 00 00.
// Null is treated as in Ansi.
std::string Wide(LPCWSTR s) {
  std::string out;
  ByteWriter w(out);
  if (s)
    for (; *s; ++s) w.U16(*s);
  w.U16(0);
  return out;
}

// A null pointer or a zero size gives an empty value.
std::string Binary(const SBinary& b) {
  return b.lpb && b.cb ? std::string(reinterpret_cast<const char*>(b.lpb), b.cb) : std::string();
}

}  // namespace

// Only the tag and the values are replaced; a name, identifier or embedded message already in out
// stays. False means the type has no form here, as with PT_OBJECT and PT_ERROR, or that a GUID
// pointer is null. The tag is set even then.
bool ValueToWire(const SPropValue& v, WireProp& out) {
  ULONG type = PROP_TYPE(v.ulPropTag);
  out.tag = v.ulPropTag;
  out.values.clear();
  const PV& pv = v.Value;
  switch (type) {
    case PT_I2:
      out.values.push_back(FixedBytes(type, &pv.i));
      return true;
    case PT_BOOLEAN:
      out.values.push_back(FixedBytes(type, &pv.b));
      return true;
    case PT_LONG:
      out.values.push_back(FixedBytes(type, &pv.l));
      return true;
    case PT_R4:
      out.values.push_back(FixedBytes(type, &pv.flt));
      return true;
    case PT_DOUBLE:
      out.values.push_back(FixedBytes(type, &pv.dbl));
      return true;
    case PT_APPTIME:
      out.values.push_back(FixedBytes(type, &pv.at));
      return true;
    case PT_CURRENCY:
      out.values.push_back(FixedBytes(type, &pv.cur));
      return true;
    case PT_I8:
      out.values.push_back(FixedBytes(type, &pv.li));
      return true;
    case PT_SYSTIME:
      out.values.push_back(FixedBytes(type, &pv.ft));
      return true;
    case PT_NULL:
      // A null property still needs one value, as its wire form is four zero bytes.
      out.values.push_back(FixedBytes(type, nullptr));
      return true;
    case PT_CLSID:
      if (!pv.lpguid) return false;
      out.values.push_back(FixedBytes(type, pv.lpguid));
      return true;
    case PT_STRING8:
      out.values.push_back(Ansi(pv.lpszA));
      return true;
    case PT_UNICODE:
      out.values.push_back(Wide(pv.lpszW));
      return true;
    case PT_BINARY:
      out.values.push_back(Binary(pv.bin));
      return true;
    default:
      break;
  }
  // A count of zero leaves values empty, which is valid for a multi-valued property and is written
  // as a count of 0.
  auto each = [&](ULONG count, auto&& one) {
    for (ULONG i = 0; i < count; ++i) out.values.push_back(one(i));
    return true;
  };
  // FixedBytes knows single types only, so the flag is taken off: 0x1003 (PT_MV_LONG) becomes
  // 0x0003 (PT_LONG).
  ULONG base = type & ~MV_FLAG;
  switch (type) {
    case PT_MV_I2:
      return each(pv.MVi.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVi.lpi[i]); });
    case PT_MV_LONG:
      return each(pv.MVl.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVl.lpl[i]); });
    case PT_MV_R4:
      return each(pv.MVflt.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVflt.lpflt[i]); });
    case PT_MV_DOUBLE:
      return each(pv.MVdbl.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVdbl.lpdbl[i]); });
    case PT_MV_APPTIME:
      return each(pv.MVat.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVat.lpat[i]); });
    case PT_MV_CURRENCY:
      return each(pv.MVcur.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVcur.lpcur[i]); });
    case PT_MV_I8:
      return each(pv.MVli.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVli.lpli[i]); });
    case PT_MV_SYSTIME:
      return each(pv.MVft.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVft.lpft[i]); });
    case PT_MV_CLSID:
      return each(pv.MVguid.cValues, [&](ULONG i) { return FixedBytes(base, &pv.MVguid.lpguid[i]); });
    case PT_MV_STRING8:
      return each(pv.MVszA.cValues, [&](ULONG i) { return Ansi(pv.MVszA.lppszA[i]); });
    case PT_MV_UNICODE:
      return each(pv.MVszW.cValues, [&](ULONG i) { return Wide(pv.MVszW.lppszW[i]); });
    case PT_MV_BINARY:
      return each(pv.MVbin.cValues, [&](ULONG i) { return Binary(pv.MVbin.lpbin[i]); });
    default:
      return false;
  }
}

namespace {

// The memory is chained to parent and is released with it by MAPIFreeBuffer, so callers need not
// undo earlier allocations when a later one fails. On failure out is left untouched.
template <typename T>
HRESULT Allocate(LPVOID parent, size_t count, T*& out) {
  LPVOID p = nullptr;
  size_t bytes = count * sizeof(T);
  // An empty array or binary still gets a block, so its pointer is not null.
  if (bytes == 0) bytes = 1;
  // The allocator takes a 32-bit size; a larger one would be cut by the cast below and give too
  // small a block.
  if (bytes > 0xFFFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(bytes), parent, &p);
  if (FAILED(hr)) return hr;
  out = static_cast<T*>(p);
  return S_OK;
}

// 8-bit string with a NUL whether or not the stream gave one.
HRESULT ToAnsi(const std::string& v, LPVOID parent, LPSTR& out) {
  // Without a NUL find returns npos and the whole value is taken. A value of "ab", NUL, "cd" ends
  // at 2 characters and needs 3 bytes.
  std::string_view text(v.data(), std::min(v.size(), v.find('\0')));
  char* p;
  if (HRESULT hr = Allocate(parent, text.size() + 1, p); FAILED(hr)) return hr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  out = p;
  return S_OK;
}

HRESULT ToWide(const std::string& v, LPVOID parent, LPWSTR& out) {
  // Counts units up to the first NUL or the end of the data. Both bytes of a unit must be there,
  // so 5 bytes without a NUL give 2 units and the odd byte is dropped.
  size_t n = 0;
  while (2 * n + 1 < v.size() && LoadLE(std::string_view(v).substr(2 * n, 2), 2) != 0) ++n;
  char16_t* p;
  if (HRESULT hr = Allocate(parent, n + 1, p); FAILED(hr)) return hr;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<char16_t>(LoadLE(std::string_view(v).substr(2 * i, 2), 2));
  p[n] = 0;
  out = p;
  return S_OK;
}

// All bytes are kept, zeros included. An empty value has a size of 0 and a pointer to a one-byte
// block.
HRESULT ToBinary(const std::string& v, LPVOID parent, SBinary& out) {
  BYTE* p;
  if (HRESULT hr = Allocate(parent, v.size(), p); FAILED(hr)) return hr;
  if (!v.empty()) std::memcpy(p, v.data(), v.size());
  out.cb = static_cast<ULONG>(v.size());
  out.lpb = p;
  return S_OK;
}

GUID ToGuid(const std::string& v) {
  GUID g{};
  ByteReader r(v);
  r.Guid(g);
  return g;
}

// Strings and binaries in the array are chained to parent by the callback rather than to the
// array, since MAPIAllocateMore links blocks to the one the caller will free.
template <typename T, typename F>
HRESULT ToArray(const std::vector<std::string>& values, LPVOID parent, ULONG& count, T*& items, F&& one) {
  if (HRESULT hr = Allocate(parent, values.size(), items); FAILED(hr)) return hr;
  // Set before the items are filled, so after a failure the count may include items that were
  // never written.
  count = static_cast<ULONG>(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    if (HRESULT hr = one(values[i], items[i]); FAILED(hr)) return hr;
  return S_OK;
}

}  // namespace

// The tag comes from the caller and may have another identifier than prop.tag, as a named property
// can need when it moves to another message. The type in this tag decides how the bytes are read.
HRESULT WireToValue(const WireProp& prop, ULONG tag, LPVOID parent, SPropValue& out) {
  out = SPropValue{};
  out.ulPropTag = tag;
  ULONG type = PROP_TYPE(tag);
  // A single value must exist because the cases below read the first one; a multi-valued property
  // may have none and becomes an empty array.
  if (prop.values.empty() && !(type & MV_FLAG)) return MAPI_E_CORRUPT_DATA;
  PV& pv = out.Value;
  auto u = [](const std::string& v, size_t n) { return LoadLE(v, n); };
  // Null only for an empty multi-valued property, whose cases do not use it.
  const std::string* first = prop.values.empty() ? nullptr : &prop.values[0];
  switch (type) {
    case PT_I2:
      pv.i = static_cast<SHORT>(u(*first, 2));
      return S_OK;
    case PT_BOOLEAN:
      // Nonzero values from the stream all become 1, as on the way out.
      pv.b = u(*first, 2) ? 1 : 0;
      return S_OK;
    case PT_LONG:
      pv.ul = static_cast<ULONG>(u(*first, 4));
      return S_OK;
    // An error value is accepted from a stream although ValueToWire does not produce one.
    case PT_ERROR:
      pv.err = static_cast<SCODE>(u(*first, 4));
      return S_OK;
    case PT_R4:
      pv.flt = std::bit_cast<float>(static_cast<uint32_t>(u(*first, 4)));
      return S_OK;
    case PT_DOUBLE:
      pv.dbl = std::bit_cast<double>(u(*first, 8));
      return S_OK;
    case PT_APPTIME:
      pv.at = std::bit_cast<double>(u(*first, 8));
      return S_OK;
    case PT_CURRENCY:
      pv.cur.int64 = static_cast<LONGLONG>(u(*first, 8));
      return S_OK;
    case PT_I8:
      pv.li.QuadPart = static_cast<LONGLONG>(u(*first, 8));
      return S_OK;
    case PT_SYSTIME:
      pv.ft = zel::win32::FromTicks(u(*first, 8));
      return S_OK;
    case PT_NULL:
      pv.l = 0;
      return S_OK;
    case PT_CLSID:
      // SPropValue holds a GUID by pointer, so even a single one needs its own block.
      if (HRESULT hr = Allocate(parent, 1, pv.lpguid); FAILED(hr)) return hr;
      *pv.lpguid = ToGuid(*first);
      return S_OK;
    case PT_STRING8:
      return ToAnsi(*first, parent, pv.lpszA);
    case PT_UNICODE:
      return ToWide(*first, parent, pv.lpszW);
    case PT_BINARY:
      return ToBinary(*first, parent, pv.bin);
    // The multi-valued cases convert each element as the single case does; ToArray supplies the
    // array and its count.
    case PT_MV_I2:
      return ToArray(prop.values, parent, pv.MVi.cValues, pv.MVi.lpi, [&](const std::string& v, SHORT& x) {
        x = static_cast<SHORT>(u(v, 2));
        return S_OK;
      });
    case PT_MV_LONG:
      return ToArray(prop.values, parent, pv.MVl.cValues, pv.MVl.lpl, [&](const std::string& v, LONG& x) {
        x = static_cast<LONG>(u(v, 4));
        return S_OK;
      });
    case PT_MV_R4:
      return ToArray(prop.values, parent, pv.MVflt.cValues, pv.MVflt.lpflt, [&](const std::string& v, float& x) {
        x = std::bit_cast<float>(static_cast<uint32_t>(u(v, 4)));
        return S_OK;
      });
    case PT_MV_DOUBLE:
      return ToArray(prop.values, parent, pv.MVdbl.cValues, pv.MVdbl.lpdbl, [&](const std::string& v, double& x) {
        x = std::bit_cast<double>(u(v, 8));
        return S_OK;
      });
    case PT_MV_APPTIME:
      return ToArray(prop.values, parent, pv.MVat.cValues, pv.MVat.lpat, [&](const std::string& v, double& x) {
        x = std::bit_cast<double>(u(v, 8));
        return S_OK;
      });
    case PT_MV_CURRENCY:
      return ToArray(prop.values, parent, pv.MVcur.cValues, pv.MVcur.lpcur, [&](const std::string& v, CURRENCY& x) {
        x.int64 = static_cast<LONGLONG>(u(v, 8));
        return S_OK;
      });
    case PT_MV_I8:
      return ToArray(prop.values, parent, pv.MVli.cValues, pv.MVli.lpli, [&](const std::string& v, LARGE_INTEGER& x) {
        x.QuadPart = static_cast<LONGLONG>(u(v, 8));
        return S_OK;
      });
    case PT_MV_SYSTIME:
      return ToArray(prop.values, parent, pv.MVft.cValues, pv.MVft.lpft, [&](const std::string& v, FILETIME& x) {
        x = zel::win32::FromTicks(u(v, 8));
        return S_OK;
      });
    case PT_MV_CLSID:
      return ToArray(prop.values, parent, pv.MVguid.cValues, pv.MVguid.lpguid, [&](const std::string& v, GUID& x) {
        x = ToGuid(v);
        return S_OK;
      });
    case PT_MV_STRING8:
      return ToArray(prop.values, parent, pv.MVszA.cValues, pv.MVszA.lppszA,
                     [&](const std::string& v, LPSTR& x) { return ToAnsi(v, parent, x); });
    case PT_MV_UNICODE:
      return ToArray(prop.values, parent, pv.MVszW.cValues, pv.MVszW.lppszW,
                     [&](const std::string& v, LPWSTR& x) { return ToWide(v, parent, x); });
    case PT_MV_BINARY:
      return ToArray(prop.values, parent, pv.MVbin.cValues, pv.MVbin.lpbin,
                     [&](const std::string& v, SBinary& x) { return ToBinary(v, parent, x); });
    // PT_OBJECT ends here, since an object has no value that fits in an SPropValue.
    default:
      return MAPI_E_INVALID_TYPE;
  }
}

// A caller that passes no place for the array gives up the details and still gets success. With no
// problems the result is null rather than an empty array.
HRESULT MakeProblemArray(const Problems& problems, LPSTnefProblemArray* out) {
  if (!out) return S_OK;
  *out = nullptr;
  if (problems.empty()) return S_OK;
  LPVOID p = nullptr;
  // A block of its own, not chained to another, so the caller frees it with MAPIFreeBuffer.
  HRESULT hr = MAPIAllocateBuffer(CbNewSTnefProblemArray(static_cast<ULONG>(problems.size())), &p);
  if (FAILED(hr)) return hr;
  auto* array = static_cast<LPSTnefProblemArray>(p);
  array->cProblem = static_cast<ULONG>(problems.size());
  for (size_t i = 0; i < problems.size(); ++i) array->aProblem[i] = problems[i];
  *out = array;
  return S_OK;
}

}  // namespace zel::mapi::tnef
