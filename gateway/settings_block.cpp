// Settings block reader: checks the header, measures every value against
// the bytes behind the count, and only then copies the values out with
// their offsets turned into pointers.
#include "gateway/settings_block.h"

#include <cstring>
#include <vector>

#include "gateway/settings_block_layout.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/win32/codepage.h"

namespace sb = zel::settings_block;

namespace {

using std::uint64_t;

// The bytes behind the count; every offset counts from their start.
struct Region {
  const BYTE* base;
  uint64_t size;

  // Subtracts instead of adding, so no offset and length can wrap past the end. With size 100,
  // offset 96 holds a length of 4 but not 5, and offset 100 holds only length 0.
  bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  ULONG U32(uint64_t at) const { return sb::ReadLe32(base + at); }
};

// Length in units of the NUL-terminated string at offset, or false when
// there is no NUL before the end of the region.
bool MeasureString8(const Region& r, uint64_t offset, uint64_t* length) {
  if (offset >= r.size) return false;
  const void* nul = std::memchr(r.base + offset, 0, static_cast<size_t>(r.size - offset));
  if (!nul) return false;
  *length = static_cast<const BYTE*>(nul) - (r.base + offset);
  return true;
}

// Length in units, not bytes, as for the 8-bit string. The walk goes two bytes at a time from
// offset and reads bytewise, so an odd offset works too. The bytes 41 00 00 00 give length 1, and
// a lone last byte ends the search with false.
bool MeasureUnicode(const Region& r, uint64_t offset, uint64_t* length) {
  for (uint64_t at = offset; r.Holds(at, 2); at += 2) {
    if (sb::ReadLe16(r.base + at) == 0) {
      *length = (at - offset) / 2;
      return true;
    }
  }
  return false;
}

// Checks one value's out-of-line data against the region and returns the
// bytes it occupies, rounded as the writer packs them.
bool MeasureValue(const Region& r, uint64_t at, uint64_t* occupied) {
  // The reads at at are not checked here: the caller must already know that the whole 16-byte
  // record lies in the region.
  const ULONG type = PROP_TYPE(r.U32(at + sb::kValueTag));
  const sb::TypeShape shape = sb::ShapeOf(type);
  // Both are read for every type but mean something only for binary and multi-valued kinds. A
  // string or CLSID keeps its offset at +8, where the count is read here. They are 64 bits wide so
  // that the products below cannot wrap.
  const uint64_t count = r.U32(at + sb::kValueCount);
  const uint64_t offset = r.U32(at + sb::kValueOffset);
  uint64_t length = 0;
  uint64_t total = 0;
  switch (shape.kind) {
    case sb::DataKind::None:
      break;
    case sb::DataKind::String8:
      if (!MeasureString8(r, r.U32(at + sb::kValueData), &length)) return false;
      // The NUL counts too: "ab" takes 3 bytes and occupies 8.
      total = sb::RoundUp8(length + 1);
      break;
    case sb::DataKind::Unicode:
      if (!MeasureUnicode(r, r.U32(at + sb::kValueData), &length)) return false;
      total = sb::RoundUp8(2 * length + 2);
      break;
    case sb::DataKind::Clsid:
      if (!r.Holds(r.U32(at + sb::kValueData), sb::kClsidSize)) return false;
      total = sb::kClsidSize;
      break;
    case sb::DataKind::Binary:
      // An empty binary passes whatever its offset says, because no byte is read through it.
      if (count != 0 && !r.Holds(offset, count)) return false;
      total = sb::RoundUp8(count);
      break;
    case sb::DataKind::MvFixed:
      if (count != 0 && !r.Holds(offset, count * shape.elementSize)) return false;
      total = sb::RoundUp8(count * shape.elementSize);
      break;
    case sb::DataKind::MvString8:
    case sb::DataKind::MvUnicode: {
      if (count == 0) break;
      // The offset array itself must lie in the region before the loop reads entries from it.
      if (!r.Holds(offset, count * sb::kMvStringEntrySize)) return false;
      // The strings are packed without padding between them and only the sum is rounded. "a" and
      // "bc" as 8-bit strings take 8 bytes of offsets, then 2 and 3, so 13, which occupies 16.
      total = count * sb::kMvStringEntrySize;
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t item = r.U32(offset + i * sb::kMvStringEntrySize);
        if (shape.kind == sb::DataKind::MvString8) {
          if (!MeasureString8(r, item, &length)) return false;
          total += length + 1;
        } else {
          if (!MeasureUnicode(r, item, &length)) return false;
          total += 2 * length + 2;
        }
        if (total > r.size) return false;  // cannot fit; also stops a huge walk
      }
      total = sb::RoundUp8(total);
      break;
    }
    case sb::DataKind::MvBinary:
      if (count == 0) break;
      if (!r.Holds(offset, count * sb::kMvBinaryEntrySize)) return false;
      // Here each item is rounded on its own, so the sum needs no rounding at the end. Items of 3
      // and 9 bytes take 16 bytes of pairs, then 8 and 16, together 40.
      total = count * sb::kMvBinaryEntrySize;
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t pair = offset + i * sb::kMvBinaryEntrySize;
        const uint64_t cb = r.U32(pair + sb::kMvBinaryCount);
        if (cb != 0 && !r.Holds(r.U32(pair + sb::kMvBinaryOffset), cb)) return false;
        total += sb::RoundUp8(cb);
        if (total > r.size) return false;
      }
      break;
    case sb::DataKind::Unknown:
      // Without a known shape the size of the data cannot be told, so one such value refuses the
      // whole block.
      return false;
  }
  *occupied = total;
  return true;
}

// Copies data out of the region into a buffer chained to the value array.
HRESULT CopyOut(LPVOID parent, const BYTE* source, uint64_t size, LPVOID* out) {
  *out = nullptr;
  // An empty item succeeds with a null pointer and no allocation.
  if (size == 0) return S_OK;
  // The cast loses nothing: the sizes passed in were measured against a region that is no larger
  // than the ULONG block size.
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(size), parent, out);
  if (FAILED(hr)) return hr;
  std::memcpy(*out, source, static_cast<size_t>(size));
  return S_OK;
}

// The NUL is copied along with the text. CopyOut clears its pointer before it can fail, so on
// failure out becomes null.
HRESULT CopyString8(const Region& r, uint64_t offset, LPVOID parent, LPSTR* out) {
  uint64_t length = 0;
  MeasureString8(r, offset, &length);  // measured before
  LPVOID p = nullptr;
  HRESULT hr = CopyOut(parent, r.base + offset, length + 1, &p);
  *out = static_cast<LPSTR>(p);
  return hr;
}

// Builds each unit from its two stored bytes instead of copying the block's bytes, so the result
// does not depend on the host's byte order. On an allocation failure out is left as it was.
HRESULT CopyUnicode(const Region& r, uint64_t offset, LPVOID parent, LPWSTR* out) {
  uint64_t length = 0;
  MeasureUnicode(r, offset, &length);
  LPVOID p = nullptr;
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(2 * length + 2), parent, &p);
  if (FAILED(hr)) return hr;
  auto* w = static_cast<char16_t*>(p);
  // The bound is inclusive so that the NUL at index length is copied as well.
  for (uint64_t i = 0; i <= length; ++i) w[i] = sb::ReadLe16(r.base + offset + 2 * i);
  *out = w;
  return S_OK;
}

// Fills one host value from its measured record.
HRESULT DecodeValue(const Region& r, uint64_t at, LPVOID parent, SPropValue* v) {
  v->ulPropTag = r.U32(at + sb::kValueTag);
  v->dwAlignPad = r.U32(at + sb::kValuePad);
  // Must choose the same shape as MeasureValue did for this record, since the cases below read
  // offsets and counts without checking them again.
  const sb::TypeShape shape = sb::ShapeOf(PROP_TYPE(v->ulPropTag));
  const ULONG count = r.U32(at + sb::kValueCount);
  const uint64_t offset = r.U32(at + sb::kValueOffset);
  LPVOID p = nullptr;
  HRESULT hr = S_OK;
  switch (shape.kind) {
    case sb::DataKind::None:
      // The value exactly as stored; a 16-bit value sits in the low bytes.
      v->Value.li.QuadPart = static_cast<LONGLONG>(sb::ReadLe64(r.base + at + sb::kValueData));
      return S_OK;
    case sb::DataKind::String8:
      return CopyString8(r, r.U32(at + sb::kValueData), parent, &v->Value.lpszA);
    case sb::DataKind::Unicode:
      return CopyUnicode(r, r.U32(at + sb::kValueData), parent, &v->Value.lpszW);
    case sb::DataKind::Clsid:
      hr = CopyOut(parent, r.base + r.U32(at + sb::kValueData), sb::kClsidSize, &p);
      v->Value.lpguid = static_cast<LPGUID>(p);
      return hr;
    case sb::DataKind::Binary:
      v->Value.bin.cb = count;
      hr = CopyOut(parent, r.base + offset, count, &p);
      v->Value.bin.lpb = static_cast<LPBYTE>(p);
      return hr;
    case sb::DataKind::MvFixed: {
      // Elements are little-endian like the host; copied whole.
      v->Value.MVl.cValues = count;
      hr = CopyOut(parent, r.base + offset, static_cast<uint64_t>(count) * shape.elementSize, &p);
      // One union member serves every fixed element size, because the multi-valued members share
      // the layout of a count followed by a pointer.
      v->Value.MVl.lpl = static_cast<LONG*>(p);
      return hr;
    }
    case sb::DataKind::MvString8:
    case sb::DataKind::MvUnicode: {
      // The Unicode case goes through the same member: only the type of the pointer differs.
      v->Value.MVszA.cValues = count;
      if (count == 0) return S_OK;
      hr = MAPIAllocateMore(count * static_cast<ULONG>(sizeof(LPVOID)), parent, &p);
      if (FAILED(hr)) return hr;
      // Stops at the first failed copy. The strings copied so far are chained to parent, so
      // freeing parent releases them and nothing is undone here.
      for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        const uint64_t item = r.U32(offset + static_cast<uint64_t>(i) * sb::kMvStringEntrySize);
        if (shape.kind == sb::DataKind::MvString8)
          hr = CopyString8(r, item, parent, &static_cast<LPSTR*>(p)[i]);
        else
          hr = CopyUnicode(r, item, parent, &static_cast<LPWSTR*>(p)[i]);
      }
      v->Value.MVszA.lppszA = static_cast<LPSTR*>(p);
      return hr;
    }
    case sb::DataKind::MvBinary: {
      v->Value.MVbin.cValues = count;
      if (count == 0) return S_OK;
      hr = MAPIAllocateMore(count * static_cast<ULONG>(sizeof(SBinary)), parent, &p);
      if (FAILED(hr)) return hr;
      auto* items = static_cast<SBinary*>(p);
      for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        const uint64_t pair = offset + static_cast<uint64_t>(i) * sb::kMvBinaryEntrySize;
        // The pairs cannot be copied whole, because each stored 32-bit offset has to become a host
        // pointer.
        items[i].cb = r.U32(pair + sb::kMvBinaryCount);
        LPVOID bytes = nullptr;
        hr = CopyOut(parent, r.base + r.U32(pair + sb::kMvBinaryOffset), items[i].cb, &bytes);
        items[i].lpb = static_cast<LPBYTE>(bytes);
      }
      v->Value.MVbin.lpbin = items;
      return hr;
    }
    case sb::DataKind::Unknown:
      // MeasureValue has already refused such a type, so a measured block does not get here.
      break;
  }
  return E_FAIL;
}

}  // namespace

// Works in two passes. The first measures the name, the header and every value without allocating
// anything, and the second allocates and copies. The out parameters receive their results only at
// the end, after the last step that can fail.
HRESULT HrParseExtensionData(ULONG cbBlock, const BYTE* lpBlock, LPWSTR* lppwszName, ULONG* lpcValues,
                             LPSPropValue* lppValues) {
  // Cleared before the arguments are checked, so a caller that gets E_INVALIDARG finds null and 0
  // as well.
  if (lppwszName) *lppwszName = nullptr;
  if (lpcValues) *lpcValues = 0;
  if (lppValues) *lppValues = nullptr;
  if (!lpBlock || !lpcValues || !lppValues) return E_INVALIDARG;

  // The name: UTF-16 units up to the first NUL, which must lie in the block.
  uint64_t nameUnits = 0;
  while (true) {
    // Both bytes of the next unit must lie in the block before they are read. A block of 0 or 1
    // bytes fails in the first round.
    if (2 * nameUnits + 2 > cbBlock) return E_FAIL;
    if (sb::ReadLe16(lpBlock + 2 * nameUnits) == 0) break;
    ++nameUnits;
  }
  // For the 8 units of "ZEL3Data" this is 16 + 2 + 12 = 30 bytes. The check below must come before
  // the field reads, and it also keeps cbBlock - header from going below zero.
  const uint64_t header = sb::HeaderSize(nameUnits);
  if (header > cbBlock) return E_FAIL;
  const BYTE* fixed = lpBlock + 2 * nameUnits + 2;
  if (sb::ReadLe32(fixed + sb::kSignatureField) != sb::kSignature) return E_FAIL;
  if (sb::ReadLe32(fixed + sb::kVersionField) != sb::kVersion) return E_FAIL;
  const ULONG count = sb::ReadLe32(fixed + sb::kCountField);

  const Region region{lpBlock + header, cbBlock - header};
  // Multiplied in 64 bits: a count of 0xFFFFFFFF gives almost 64 GB and is refused, where a 32-bit
  // product would wrap to a small number. Once this passes, every record can be read.
  const uint64_t arraySize = static_cast<uint64_t>(count) * sb::kValueSize;
  if (arraySize > region.size) return E_FAIL;
  // The running total starts with the array itself, 272 bytes for 17 values.
  uint64_t occupied = arraySize;
  for (ULONG i = 0; i < count; ++i) {
    uint64_t data = 0;
    if (!MeasureValue(region, static_cast<uint64_t>(i) * sb::kValueSize, &data)) return E_FAIL;
    // Each value is charged for its own data, even where two offsets point at the same bytes. In a
    // region of 40 bytes, two values that share one 8-byte string come to 32 + 8 + 8 = 48 and are
    // refused.
    occupied += data;
    if (occupied > region.size) return E_FAIL;
  }

  // Holds the name until the release at the end, so that the early returns below free it.
  zel::mapi::MapiBuffer<char16_t> name;
  if (lppwszName) {
    HRESULT hr = zel::mapi::AllocateBuffer(static_cast<ULONG>(2 * nameUnits + 2), name);
    if (FAILED(hr)) return hr;
    for (uint64_t i = 0; i <= nameUnits; ++i) name.get()[i] = sb::ReadLe16(lpBlock + 2 * i);
  }

  zel::mapi::MapiBuffer<SPropValue> values;
  // With no values nothing is allocated, and the release below hands out null.
  if (count != 0) {
    // Sized by the host's own SPropValue, which can be larger than the stored 16 bytes, so the
    // product needs its own check against the 32-bit allocation size.
    const uint64_t hostSize = static_cast<uint64_t>(count) * sizeof(SPropValue);
    if (hostSize > 0xFFFFFFFFu) return MAPI_E_NOT_ENOUGH_MEMORY;
    HRESULT hr = zel::mapi::AllocateBuffer(static_cast<ULONG>(hostSize), values);
    if (FAILED(hr)) return hr;
    for (ULONG i = 0; i < count; ++i) {
      // The array is the parent of every copy, so a failure in any value frees the array and all
      // that was chained to it.
      hr = DecodeValue(region, static_cast<uint64_t>(i) * sb::kValueSize, values.get(), &values.get()[i]);
      if (FAILED(hr)) return hr;
    }
  }

  *lpcValues = count;
  *lppValues = values.release();
  if (lppwszName) *lppwszName = name.release();
  return S_OK;
}

HRESULT HrReadExtensionData(ULONG cbBlock, const BYTE* lpBlock, LPSTR* lppszName, ULONG* lpcValues,
                            LPSPropValue* lppValues) {
  if (lppszName) *lppszName = nullptr;
  LPWSTR wide = nullptr;
  // The wide name is asked for only when the caller wants a name, which spares the copy and the
  // conversion.
  HRESULT hr = HrParseExtensionData(cbBlock, lpBlock, lppszName ? &wide : nullptr, lpcValues, lppValues);
  // On failure the parser has already cleared the count and the values, so they need no clean-up
  // here.
  if (FAILED(hr) || !lppszName) return hr;
  // Takes over the wide name at once, so it is freed on success and on failure.
  zel::mapi::MapiBuffer<char16_t> wideOwner(wide);

  // The system code page, as the platform's wide-to-ANSI conversion of the
  // service does it; a name the page cannot take fails the read.
  constexpr DWORD kFlags = WC_COMPOSITECHECK | WC_SEPCHARS;
  // The length -1 makes the conversion include the NUL, so size is the full buffer size in bytes
  // and an empty name gives 1.
  int size = WideCharToMultiByte(CP_ACP, kFlags, wide, -1, nullptr, 0, nullptr, nullptr);
  zel::mapi::MapiBuffer<char> ansi;
  if (size > 0 && SUCCEEDED(hr = zel::mapi::AllocateBuffer(static_cast<ULONG>(size), ansi)) &&
      WideCharToMultiByte(CP_ACP, kFlags, wide, -1, ansi.get(), size, nullptr, nullptr) == size) {
    *lppszName = ansi.release();
    return S_OK;
  }
  // The parser has already handed over the values, so they must be freed and cleared here to
  // return nothing with the failure.
  MAPIFreeBuffer(*lppValues);
  *lppValues = nullptr;
  *lpcValues = 0;
  return E_FAIL;
}

const SBinary* FindSettingsBlock(const SBinaryArray& values, std::u16string_view name) {
  const SBinary* found = nullptr;
  // Bytes of the name with its NUL: 18 for "ZEL3Data". Shorter values are skipped before anything
  // is read from them.
  const size_t prefix = 2 * (name.size() + 1);
  for (ULONG i = 0; i < values.cValues; ++i) {
    const SBinary& value = values.lpbin[i];
    if (value.cb < prefix || value.lpb == nullptr) continue;
    // The NUL is tested first: a longer name with the same beginning, such as "ZEL3Data2", has
    // another unit there and is rejected without comparing the rest.
    bool same = sb::ReadLe16(value.lpb + 2 * name.size()) == 0;
    for (size_t k = 0; same && k < name.size(); ++k) same = sb::ReadLe16(value.lpb + 2 * k) == name[k];
    // The search goes on after a match so that a later one replaces it. The result points into
    // values and is valid only as long as they are.
    if (same) found = &value;
  }
  return found;
}

HRESULT HrGetGatewaySettings(ULONG cValues, const SPropValue* lpValues, GatewaySettings* settings) {
  if (!settings || (cValues != 0 && !lpValues)) return E_INVALIDARG;
  // Values after the seventeenth are ignored.
  if (cValues < kGatewaySettingCount) return E_FAIL;
  for (ULONG i = kSettingAddressType; i <= kSettingOutboundPoint; ++i)
    if (PROP_TYPE(lpValues[i].ulPropTag) != PT_STRING8 || lpValues[i].Value.lpszA == nullptr) return E_FAIL;
  GatewaySettings s;
  // The order must follow GatewaySettingPosition from 0 to 9, because the loop pairs the two by
  // index alone.
  LONG* numbers[] = {&s.fInboundEnabled, &s.fOutboundEnabled, &s.cInboundThreads, &s.cOutboundThreads,
                     &s.cInboundBatch,   &s.cOutboundBatch,   &s.msInboundPacing, &s.msOutboundPacing,
                     &s.msInboundIdle,   &s.msOutboundIdle};
  for (ULONG i = 0; i < 10; ++i) *numbers[i] = lpValues[i].Value.l;
  LPSTR* strings[] = {&s.lpszAddressType,      &s.lpszPostmasterName,    &s.lpszPostmasterAddress,
                      &s.lpszInboundDirectory, &s.lpszOutboundDirectory, &s.lpszInboundPoint,
                      &s.lpszOutboundPoint};
  // Takes the pointers, not the text. Index 0 is position 10, the address type, and index 6 is
  // position 16, the outbound point.
  for (ULONG i = 0; i < 7; ++i) *strings[i] = lpValues[kSettingAddressType + i].Value.lpszA;
  *settings = s;
  return S_OK;
}

// Problem must not be null. It is written only on failure and keeps its content when all numbers
// are in range.
HRESULT HrValidateGatewaySettings(const GatewaySettings& s, std::string* problem) {
  struct Range {
    const char* name;
    ULONG position;
    LONG value;
    ULONG low, high;  // compared unsigned, as the page compares
  };
  // The idle intervals (settings 8 and 9) take any value, as the page does:
  // -1 waits for notification, anything else is slept as unsigned
  // milliseconds, and every idle wait ends at once on the stop.
  const Range ranges[] = {
      {"inbound pool threads", kSettingInboundThreads, s.cInboundThreads, 1, 20},
      {"outbound pool threads", kSettingOutboundThreads, s.cOutboundThreads, 1, 20},
      {"inbound files per batch", kSettingInboundBatch, s.cInboundBatch, 1, 0xFFFFFFFF},
      {"outbound messages per batch", kSettingOutboundBatch, s.cOutboundBatch, 1, 0xFFFFFFFF},
      {"inbound pacing", kSettingInboundPacing, s.msInboundPacing, 0, 300000},
      {"outbound pacing", kSettingOutboundPacing, s.msOutboundPacing, 0, 300000},
  };
  for (const Range& r : ranges) {
    // As unsigned, -1 becomes 4294967295: far above 20 for a thread count, but within the range of
    // a batch size, where only 0 is refused. The message shows the signed value.
    ULONG v = static_cast<ULONG>(r.value);
    if (v < r.low || v > r.high) {
      *problem = std::string("setting ") + std::to_string(r.position) + " (" + r.name + ") is " +
                 std::to_string(r.value) + ", not " + std::to_string(r.low) + " to " + std::to_string(r.high);
      return E_INVALIDARG;
    }
  }
  return S_OK;
}
