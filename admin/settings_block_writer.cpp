// Settings block writer. Counting and packing walk the values the same way,
// so the packed size always equals the counted one; the writer still checks
// it, since a block that claims more than it holds would be refused by
// every reader.
#include "admin/settings_block_writer.h"

#include <cstring>

#include "gateway/settings_block_layout.h"
#include "platform/mapi/buffer.h"

namespace sb = zel::settings_block;

namespace {

using std::uint64_t;

// Turns a property array into a settings block: name, fixed header fields, one record per value,
// then the data those records point to by offset. Each entry point first runs CountAll, which
// checks every value through MeasureValue and adds up the bytes; only then does PackValue write,
// moving one Packer cursor through the data area. MeasureValue and PackValue are two halves of one
// rule: a change to the size, padding or order of a kind in one must be made in the other, or the
// offsets and the allocated size no longer agree.
uint64_t WideLength(const char16_t* s) {
  uint64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

HRESULT CheckIdentifier(ULONG tag) {
  const ULONG id = PROP_ID(tag);
  if (id == PROP_ID_INVALID) return E_INVALIDARG;
  // Refuses when just one of the two holds: PT_NULL with identifier 0 passes, PT_LONG with
  // identifier 0 does not.
  if ((PROP_TYPE(tag) == PT_NULL) != (id == PROP_ID_NULL)) return E_INVALIDARG;
  return S_OK;
}

// Checks one value and gives the bytes its data occupies in the block.
HRESULT MeasureValue(const SPropValue& v, uint64_t* data) {
  HRESULT hr = CheckIdentifier(v.ulPropTag);
  if (FAILED(hr)) return hr;
  const sb::TypeShape shape = sb::ShapeOf(PROP_TYPE(v.ulPropTag));
  // For other types these bits belong to some other value, so count may be used in the
  // multi-valued cases only.
  const ULONG count = v.Value.MVl.cValues;  // every MV array and SBinary start with the count
  uint64_t total = 0;
  switch (shape.kind) {
    case sb::DataKind::None:
      break;
    case sb::DataKind::String8:
      if (!v.Value.lpszA) return E_INVALIDARG;
      // The NUL is stored and counted: "ZEL" takes 4 bytes, rounded to 8.
      total = sb::RoundUp8(std::strlen(v.Value.lpszA) + 1);
      break;
    case sb::DataKind::Unicode:
      if (!v.Value.lpszW) return E_INVALIDARG;
      total = sb::RoundUp8(2 * WideLength(v.Value.lpszW) + 2);
      break;
    case sb::DataKind::Clsid:
      if (!v.Value.lpguid) return E_INVALIDARG;
      total = sb::kClsidSize;
      break;
    case sb::DataKind::Binary:
      // An empty binary may have a null pointer; it adds no data bytes.
      if (v.Value.bin.cb != 0 && !v.Value.bin.lpb) return E_INVALIDARG;
      total = sb::RoundUp8(v.Value.bin.cb);
      break;
    case sb::DataKind::MvFixed:
      // The array pointer sits at the same place for every fixed-size element type, so the long
      // member serves them all.
      if (count == 0 || !v.Value.MVl.lpl) return E_INVALIDARG;
      // Widened before the multiplication, which could otherwise wrap in 32 bits and pass the
      // limit in CountAll.
      total = sb::RoundUp8(static_cast<uint64_t>(count) * shape.elementSize);
      break;
    case sb::DataKind::MvString8:
      if (count == 0 || !v.Value.MVszA.lppszA) return E_INVALIDARG;
      // The offset table comes first, then the strings back to back. "A" and "BC" add 2 + 3 bytes,
      // and only the sum of table and text is rounded.
      total = static_cast<uint64_t>(count) * sb::kMvStringEntrySize;
      for (ULONG i = 0; i < count; ++i) {
        if (!v.Value.MVszA.lppszA[i]) return E_INVALIDARG;
        total += std::strlen(v.Value.MVszA.lppszA[i]) + 1;
      }
      total = sb::RoundUp8(total);
      break;
    case sb::DataKind::MvUnicode:
      if (count == 0 || !v.Value.MVszW.lppszW) return E_INVALIDARG;
      total = static_cast<uint64_t>(count) * sb::kMvStringEntrySize;
      for (ULONG i = 0; i < count; ++i) {
        if (!v.Value.MVszW.lppszW[i]) return E_INVALIDARG;
        total += 2 * WideLength(v.Value.MVszW.lppszW[i]) + 2;
      }
      total = sb::RoundUp8(total);
      break;
    case sb::DataKind::MvBinary:
      if (count == 0 || !v.Value.MVbin.lpbin) return E_INVALIDARG;
      total = static_cast<uint64_t>(count) * sb::kMvBinaryEntrySize;
      for (ULONG i = 0; i < count; ++i) {
        const SBinary& item = v.Value.MVbin.lpbin[i];
        if (item.cb != 0 && !item.lpb) return E_INVALIDARG;
        // Here each item is padded by itself: items of 3 and 9 bytes take 8 + 16. The sum is not
        // rounded again, just as PackValue returns for this kind without its closing Align.
        total += sb::RoundUp8(item.cb);
      }
      break;
    case sb::DataKind::Unknown:
      // Refusing here keeps unknown types away from PackValue, which has no way to report an
      // error.
      return E_INVALIDARG;
  }
  *data = total;
  return S_OK;
}

HRESULT CountAll(ULONG cValues, const SPropValue* lpProps, uint64_t* size) {
  if (cValues != 0 && !lpProps) return E_INVALIDARG;
  uint64_t total = static_cast<uint64_t>(cValues) * sb::kValueSize;
  for (ULONG i = 0; i < cValues; ++i) {
    uint64_t data = 0;
    HRESULT hr = MeasureValue(lpProps[i], &data);
    if (FAILED(hr)) return hr;
    total += data;
    // Offsets and sizes in the block are 32-bit fields. Checking after each value also keeps the
    // 64-bit sum far from wrapping.
    if (total > 0xFFFFFFFFu) return E_INVALIDARG;
  }
  *size = total;
  return S_OK;
}

// Packs data behind the array; offsets count from the destination's start.
class Packer {
 public:
  // The cursor is both the write position and the next offset. Nothing here checks a bound, so the
  // destination must have the size CountAll found.
  Packer(BYTE* base, uint64_t cursor) : base_(base), cursor_(cursor) {}

  uint64_t cursor() const { return cursor_; }
  ULONG Offset() const { return static_cast<ULONG>(cursor_); }
  void Put(const void* data, uint64_t size) {
    // An empty binary may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (size) std::memcpy(base_ + cursor_, data, static_cast<size_t>(size));
    cursor_ += size;
  }
  void PutWide(const char16_t* s) {
    for (uint64_t i = 0;; ++i) {
      sb::WriteLe16(base_ + cursor_, s[i]);
      cursor_ += 2;
      if (s[i] == 0) break;
    }
  }
  // Leaves room and gives its start (offset arrays filled in later).
  uint64_t Reserve(uint64_t size) {
    uint64_t at = cursor_;
    cursor_ += size;
    return at;
  }
  // Rounds the length of the group, not the position itself: a group begun at 48 with the cursor
  // at 50 moves on to 56.
  void Align(uint64_t groupStart) { cursor_ = groupStart + sb::RoundUp8(cursor_ - groupStart); }
  BYTE* At(uint64_t offset) { return base_ + offset; }

 private:
  BYTE* base_;
  uint64_t cursor_;
};

// Expects a value MeasureValue has accepted. The fixed-size record goes into the array and the
// data to the cursor, so each offset has to be written before Put moves the cursor on.
void PackValue(const SPropValue& v, BYTE* record, Packer& data) {
  sb::WriteLe32(record + sb::kValueTag, v.ulPropTag);
  sb::WriteLe32(record + sb::kValuePad, v.dwAlignPad);
  const sb::TypeShape shape = sb::ShapeOf(PROP_TYPE(v.ulPropTag));
  const ULONG count = v.Value.MVl.cValues;
  const uint64_t start = data.cursor();
  switch (shape.kind) {
    case sb::DataKind::None:
      // The value field as given; 16-bit values sit in its low bytes.
      sb::WriteLe64(record + sb::kValueData, static_cast<uint64_t>(v.Value.li.QuadPart));
      return;
    case sb::DataKind::String8:
      // Single-pointer kinds store the offset as a 64-bit field; counted kinds split the same
      // space into a 32-bit count and a 32-bit offset.
      sb::WriteLe64(record + sb::kValueData, data.Offset());
      data.Put(v.Value.lpszA, std::strlen(v.Value.lpszA) + 1);
      break;
    case sb::DataKind::Unicode:
      sb::WriteLe64(record + sb::kValueData, data.Offset());
      data.PutWide(v.Value.lpszW);
      break;
    case sb::DataKind::Clsid:
      sb::WriteLe64(record + sb::kValueData, data.Offset());
      data.Put(v.Value.lpguid, sb::kClsidSize);  // GUID fields are little-endian, as on the platform
      break;
    case sb::DataKind::Binary:
      sb::WriteLe32(record + sb::kValueCount, v.Value.bin.cb);
      sb::WriteLe32(record + sb::kValueOffset, data.Offset());
      data.Put(v.Value.bin.lpb, v.Value.bin.cb);
      break;
    case sb::DataKind::MvFixed:
      sb::WriteLe32(record + sb::kValueCount, count);
      sb::WriteLe32(record + sb::kValueOffset, data.Offset());
      data.Put(v.Value.MVl.lpl, static_cast<uint64_t>(count) * shape.elementSize);
      break;
    case sb::DataKind::MvString8:
    case sb::DataKind::MvUnicode: {
      sb::WriteLe32(record + sb::kValueCount, count);
      sb::WriteLe32(record + sb::kValueOffset, data.Offset());
      // The record points at this table and the table at the strings, so its room is taken before
      // the first string is placed.
      const uint64_t table = data.Reserve(static_cast<uint64_t>(count) * sb::kMvStringEntrySize);
      for (ULONG i = 0; i < count; ++i) {
        sb::WriteLe32(data.At(table + static_cast<uint64_t>(i) * sb::kMvStringEntrySize), data.Offset());
        if (shape.kind == sb::DataKind::MvString8)
          data.Put(v.Value.MVszA.lppszA[i], std::strlen(v.Value.MVszA.lppszA[i]) + 1);
        else
          data.PutWide(v.Value.MVszW.lppszW[i]);
      }
      break;  // the whole group is rounded once
    }
    case sb::DataKind::MvBinary: {
      sb::WriteLe32(record + sb::kValueCount, count);
      sb::WriteLe32(record + sb::kValueOffset, data.Offset());
      const uint64_t pairs = data.Reserve(static_cast<uint64_t>(count) * sb::kMvBinaryEntrySize);
      for (ULONG i = 0; i < count; ++i) {
        const SBinary& item = v.Value.MVbin.lpbin[i];
        BYTE* pair = data.At(pairs + static_cast<uint64_t>(i) * sb::kMvBinaryEntrySize);
        sb::WriteLe32(pair + sb::kMvBinaryCount, item.cb);
        sb::WriteLe32(pair + sb::kMvBinaryOffset, data.Offset());
        const uint64_t itemStart = data.cursor();
        // Padding follows every item, so the next pair's offset is again a multiple of 8 from this
        // item's start.
        data.Put(item.lpb, item.cb);
        data.Align(itemStart);
      }
      return;
    }
    case sb::DataKind::Unknown:
      return;
  }
  data.Align(start);
}

}  // namespace

// With a null lpcbSize this is a pure check of the values. On failure the size is left untouched.
HRESULT HrCountPropBytes(ULONG cValues, const SPropValue* lpProps, ULONG* lpcbSize) {
  uint64_t size = 0;
  HRESULT hr = CountAll(cValues, lpProps, &size);
  if (SUCCEEDED(hr) && lpcbSize) *lpcbSize = static_cast<ULONG>(size);
  return hr;
}

HRESULT HrCopyPropsToBuffer(ULONG cValues, const SPropValue* lpProps, LPBYTE lpDestination, ULONG* lpcbUsed) {
  if (lpcbUsed) *lpcbUsed = 0;
  uint64_t size = 0;
  // The whole array is checked before the first byte is written, so a bad last value leaves the
  // destination as it was.
  HRESULT hr = CountAll(cValues, lpProps, &size);
  if (FAILED(hr)) return hr;
  if (cValues != 0 && !lpDestination) return E_INVALIDARG;
  // Data starts right behind the records: at offset 48 for three values of 16 bytes.
  Packer data(lpDestination, static_cast<uint64_t>(cValues) * sb::kValueSize);
  for (ULONG i = 0; i < cValues; ++i) PackValue(lpProps[i], lpDestination + i * sb::kValueSize, data);
  if (lpcbUsed) *lpcbUsed = static_cast<ULONG>(data.cursor());
  return S_OK;
}

HRESULT HrWriteExtensionData(LPCWSTR lpwszName, ULONG cValues, const SPropValue* lpProps, ULONG* lpcbBlock,
                             LPBYTE* lppBlock) {
  // Both outputs are cleared before either is checked, so a caller never sees an old size or
  // pointer after a failure.
  if (lpcbBlock) *lpcbBlock = 0;
  if (lppBlock) *lppBlock = nullptr;
  if (!lpcbBlock || !lppBlock) return E_INVALIDARG;
  const char16_t* name = lpwszName ? lpwszName : u"";
  const uint64_t nameUnits = WideLength(name);
  // For "ZEL3Data" this is 30: nine 16-bit units with the NUL, then three 32-bit fields.
  const uint64_t header = sb::HeaderSize(nameUnits);

  uint64_t s = 0;
  // With no values lpProps is not looked at, and the block is the header alone.
  if (cValues != 0) {
    HRESULT hr = CountAll(cValues, lpProps, &s);
    if (FAILED(hr)) return hr;
  }
  if (header + s > 0xFFFFFFFFu) return E_INVALIDARG;
  const ULONG total = static_cast<ULONG>(header + s);

  // Owns the buffer until release, so every early return below frees it.
  zel::mapi::MapiBuffer<BYTE> block;
  HRESULT hr = zel::mapi::AllocateBuffer(total, block);
  if (FAILED(hr)) return hr;
  BYTE* b = block.get();

  // The packed form already holds offsets from the array's first byte, so
  // it is packed straight to its place behind the header.
  if (cValues != 0) {
    ULONG used = 0;
    hr = HrCopyPropsToBuffer(cValues, lpProps, b + header, &used);
    if (FAILED(hr)) return hr;
    if (used > s) return E_FAIL;
  }
  // The bound is inclusive so that the terminating zero is written too; the fixed fields start
  // right after it.
  for (uint64_t i = 0; i <= nameUnits; ++i) sb::WriteLe16(b + 2 * i, name[i]);
  BYTE* fixed = b + 2 * nameUnits + 2;
  sb::WriteLe32(fixed + sb::kSignatureField, sb::kSignature);
  sb::WriteLe32(fixed + sb::kVersionField, sb::kVersion);
  sb::WriteLe32(fixed + sb::kCountField, cValues);

  *lpcbBlock = total;
  *lppBlock = block.release();
  return S_OK;
}
