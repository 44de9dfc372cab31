// Trace-info blocks, written and read field by field in little-endian order.
#include "rtf/trace_info.h"

#include <algorithm>
#include <cstring>

#include "platform/mapi/buffer.h"

namespace {

// One text field: where it lies and how many characters it holds.
struct TextField {
  // Counted from the start of the entry, not of the block.
  ULONG offset;
  ULONG width;
  // Smaller than width in each field below, so a written field ends in at least one zero: 16 of
  // 20, 3 of 4, 32 of 36.
  ULONG limit;
};

constexpr ULONG kCount = 0;  // 4 bytes at the start of a block
// Entry i starts at 4 + width * i, with width 108 or 180.
constexpr ULONG kEntries = 4;
constexpr ULONG kAction = 0;
constexpr ULONG kArrivalLow = 4, kArrivalHigh = 8;
constexpr ULONG kDeferredLow = 12, kDeferredHigh = 16;
// The fields follow each other without gaps: 20 + 20 = 40, 40 + 4 = 44, and so on up to 88 + 20 =
// 108, the end of an external entry.
constexpr TextField kAdmd{20, 20, 16};
constexpr TextField kCountry{40, 4, 3};
constexpr TextField kPrmd{44, 20, 16};
constexpr TextField kAttemptedAdmd{64, 20, 16};
constexpr TextField kAttemptedCountry{84, 4, 3};
constexpr TextField kAttemptedPrmd{88, 20, 16};
// Starts where the external entry ends, so these two fields may be touched only in internal
// entries: 108 + 2 * 36 = 180.
constexpr TextField kMta{108, 36, 32};
constexpr TextField kAttemptedMta{144, 36, 32};

// Byte by byte, so neither the host's byte order nor the alignment of the address matters.
void PutU32(BYTE* at, ULONG value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
  at[2] = static_cast<BYTE>(value >> 16);
  at[3] = static_cast<BYTE>(value >> 24);
}
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
ULONG GetU32(const BYTE* at) {
  return static_cast<ULONG>(at[0]) | (static_cast<ULONG>(at[1]) << 8) | (static_cast<ULONG>(at[2]) << 16) |
         (static_cast<ULONG>(at[3]) << 24);
}

// Copies the text up to the field's limit and zeroes the rest of the field.
void PutText(BYTE* entry, const TextField& field, LPCSTR text) {
  BYTE* at = entry + field.offset;
  // Clearing the whole field first makes a null text an empty field and leaves no old bytes behind
  // a short one.
  std::memset(at, 0, field.width);
  if (text == nullptr) return;
  // The limit is tested before the character, so a text without a terminator is read no further
  // than the limit. "DEUX" in the country field stops at n = 3.
  ULONG n = 0;
  while (n < field.limit && text[n] != '\0') ++n;
  std::memcpy(at, text, n);
}
// Stops at the first zero or at the limit, so a field full of non-zero bytes doesn't run into the
// next one: 55 53 53 41 reads as "USS".
std::string GetText(const BYTE* entry, const TextField& field) {
  const BYTE* at = entry + field.offset;
  ULONG n = 0;
  while (n < field.limit && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

// The values of one entry, as the builders take them.
struct Values {
  // The texts are only pointed to and must live until Fill returns.
  LONG action;
  ULONG arrivalLow, arrivalHigh, deferredLow, deferredHigh;
  // The builders fill this struct by position, so the order here and in their brace lists must
  // agree. External builders pass null in both MTA places.
  LPCSTR admd, country, prmd, mta, attemptedAdmd, attemptedCountry, attemptedPrmd, attemptedMta;
};

// Writes each byte of the entry, so the memory needs no clearing beforehand. The flag must match
// the space available: 180 bytes when internal, else 108.
void Fill(BYTE* entry, const Values& v, bool internal) {
  // Negative actions are stored in two's complement: -2 becomes FE FF FF FF.
  PutU32(entry + kAction, static_cast<ULONG>(v.action));
  PutU32(entry + kArrivalLow, v.arrivalLow);
  PutU32(entry + kArrivalHigh, v.arrivalHigh);
  PutU32(entry + kDeferredLow, v.deferredLow);
  PutU32(entry + kDeferredHigh, v.deferredHigh);
  PutText(entry, kAdmd, v.admd);
  PutText(entry, kCountry, v.country);
  PutText(entry, kPrmd, v.prmd);
  PutText(entry, kAttemptedAdmd, v.attemptedAdmd);
  PutText(entry, kAttemptedCountry, v.attemptedCountry);
  PutText(entry, kAttemptedPrmd, v.attemptedPrmd);
  // In an external block the bytes from 108 on belong to the next entry or lie past the end.
  if (internal) {
    PutText(entry, kMta, v.mta);
    PutText(entry, kAttemptedMta, v.attemptedMta);
  }
}

// Does no length check of its own; ReadBlock makes sure beforehand that the entry lies within the
// data.
TraceEntry Read(const BYTE* entry, bool internal) {
  TraceEntry e;
  e.action = static_cast<LONG>(GetU32(entry + kAction));
  e.arrival = {GetU32(entry + kArrivalLow), GetU32(entry + kArrivalHigh)};
  e.deferred = {GetU32(entry + kDeferredLow), GetU32(entry + kDeferredHigh)};
  e.admd = GetText(entry, kAdmd);
  e.country = GetText(entry, kCountry);
  e.prmd = GetText(entry, kPrmd);
  e.attemptedAdmd = GetText(entry, kAttemptedAdmd);
  e.attemptedCountry = GetText(entry, kAttemptedCountry);
  e.attemptedPrmd = GetText(entry, kAttemptedPrmd);
  // For external entries both names stay empty strings.
  if (internal) {
    e.mta = GetText(entry, kMta);
    e.attemptedMta = GetText(entry, kAttemptedMta);
  }
  return e;
}

// Re-fills an entry from the fields read back, the texts passing the same cut.
void Refill(BYTE* to, const BYTE* from, bool internal) {
  // Must stay alive until Fill is done, since v points into its strings.
  TraceEntry e = Read(from, internal);
  Values v{e.action,
           e.arrival.dwLowDateTime,
           e.arrival.dwHighDateTime,
           e.deferred.dwLowDateTime,
           e.deferred.dwHighDateTime,
           e.admd.c_str(),
           e.country.c_str(),
           e.prmd.c_str(),
           e.mta.c_str(),
           e.attemptedAdmd.c_str(),
           e.attemptedCountry.c_str(),
           e.attemptedPrmd.c_str(),
           e.attemptedMta.c_str()};
  // Entries made by Fill come out unchanged. Others are tidied: bytes behind the first zero or
  // past the limit become zero, so a country of 55 53 53 41 turns into 55 53 53 00.
  Fill(to, v, internal);
}

// A new block with the old block's entries and the new one last; the old
// block is freed only once the new one is complete.
HRESULT Append(const Values& v, bool internal, LPBYTE* block) {
  if (block == nullptr) return E_INVALIDARG;
  // A block carries no mark of its kind, so the flag must be the one it was built with; otherwise
  // its entries would be read at the wrong distances.
  ULONG width = internal ? cbInternalTraceEntry : cbTraceEntry;
  // A null block counts as empty, which is how the create functions work. Otherwise the count
  // comes from the block, which must really hold that many entries, as no length is passed.
  ULONG n = *block ? GetU32(*block + kCount) : 0;
  // Computed in 64 bits, so a count of 0xFFFFFFFF can't wrap to a small size. Adding to a block
  // with one external entry gives 4 + 108 * 2 = 220.
  ULONGLONG size = kEntries + static_cast<ULONGLONG>(width) * (static_cast<ULONGLONG>(n) + 1);
  // The allocator takes a 32-bit size. External blocks reach this limit at 39768215 entries.
  if (size > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  LPVOID fresh = nullptr;
  // Nothing of the caller's has been changed yet, so a failed append leaves the old block valid.
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size), &fresh))) return E_OUTOFMEMORY;
  auto* out = static_cast<BYTE*>(fresh);
  std::memset(out, 0, static_cast<size_t>(size));
  PutU32(out + kCount, n + 1);
  // The 32-bit offsets can't overflow, because the total size was checked above.
  for (ULONG i = 0; i < n; ++i) Refill(out + kEntries + width * i, *block + kEntries + width * i, internal);
  Fill(out + kEntries + width * n, v, internal);
  // Must come after the loop, which reads from the old block. Pointers the caller kept into that
  // block are dead from here on.
  MAPIFreeBuffer(*block);
  *block = out;
  return S_OK;
}

HRESULT ReadBlock(std::span<const BYTE> block, bool internal, std::vector<TraceEntry>& entries) {
  // Done before the checks, so each failure leaves the vector empty instead of holding an earlier
  // result.
  entries.clear();
  ULONG width = internal ? cbInternalTraceEntry : cbTraceEntry;
  // Must precede the subtraction below, which would wrap for a block shorter than 4 bytes.
  if (block.size() < kEntries) return MAPI_E_CORRUPT_DATA;
  ULONGLONG n = GetU32(block.data() + kCount);
  // Dividing avoids a product that could overflow, and the check also bounds the reserve below. A
  // block of 222 bytes gives 218 / 108 = 2, so counts up to 2 pass and the odd bytes are ignored.
  if (n > (block.size() - kEntries) / width) return MAPI_E_CORRUPT_DATA;
  entries.reserve(static_cast<size_t>(n));
  for (ULONGLONG i = 0; i < n; ++i) entries.push_back(Read(block.data() + kEntries + width * i, internal));
  return S_OK;
}

}  // namespace

// The entry must have room for 108 bytes; no count is written, so it can be a slot within a larger
// block.
HRESULT FillTraceEntry(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                       LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                       LPCSTR attemptedPrmd, LPBYTE entry) {
  if (entry == nullptr) return E_INVALIDARG;
  Fill(entry,
       {action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd, nullptr, attemptedAdmd,
        attemptedCountry, attemptedPrmd, nullptr},
       false);
  return S_OK;
}

// An append to an empty block. A pointer already stored in *block is overwritten, not freed, and
// stays null if the allocation fails.
HRESULT HrCreateTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                          LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                          LPCSTR attemptedPrmd, LPBYTE* block) {
  if (block == nullptr) return E_INVALIDARG;
  *block = nullptr;
  return HrAppendTraceInfo(action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd,
                           attemptedAdmd, attemptedCountry, attemptedPrmd, block);
}

// Accepts a null *block and then starts a new one. On success *block has a new address, which the
// caller must free with MAPIFreeBuffer.
HRESULT HrAppendTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                          LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                          LPCSTR attemptedPrmd, LPBYTE* block) {
  return Append({action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd, nullptr,
                 attemptedAdmd, attemptedCountry, attemptedPrmd, nullptr},
                false, block);
}

// Needs room for 180 bytes, as both MTA fields are written even when their texts are null.
HRESULT FillInternalTraceEntry(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                               LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta, LPCSTR attemptedAdmd,
                               LPCSTR attemptedCountry, LPCSTR attemptedPrmd, LPCSTR attemptedMta, LPBYTE entry) {
  if (entry == nullptr) return E_INVALIDARG;
  Fill(entry,
       {action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd, mta, attemptedAdmd,
        attemptedCountry, attemptedPrmd, attemptedMta},
       true);
  return S_OK;
}

HRESULT HrCreateInternalTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow,
                                  ULONG deferredHigh, LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta,
                                  LPCSTR attemptedAdmd, LPCSTR attemptedCountry, LPCSTR attemptedPrmd,
                                  LPCSTR attemptedMta, LPBYTE* block) {
  if (block == nullptr) return E_INVALIDARG;
  *block = nullptr;
  return HrAppendInternalTraceInfo(action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd, mta,
                                   attemptedAdmd, attemptedCountry, attemptedPrmd, attemptedMta, block);
}

// Only for null or internal blocks; on an external one the old entries would be read 180 bytes
// apart and past its end.
HRESULT HrAppendInternalTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow,
                                  ULONG deferredHigh, LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta,
                                  LPCSTR attemptedAdmd, LPCSTR attemptedCountry, LPCSTR attemptedPrmd,
                                  LPCSTR attemptedMta, LPBYTE* block) {
  return Append({action, arrivalLow, arrivalHigh, deferredLow, deferredHigh, admd, country, prmd, mta, attemptedAdmd,
                 attemptedCountry, attemptedPrmd, attemptedMta},
                true, block);
}

// Derived from the stored count alone, so it is right only for a complete external block: a count
// of 2 gives 4 + 2 * 108 = 220.
ULONG CbTraceInfo(const BYTE* block) { return block ? kEntries + cbTraceEntry * GetU32(block + kCount) : 0; }
// The same count of 2 gives 364 here.
ULONG CbInternalTraceInfo(const BYTE* block) {
  return block ? kEntries + cbInternalTraceEntry * GetU32(block + kCount) : 0;
}

// The caller must know the kind. An internal block passes the length check here too, but from its
// second entry on the fields would be taken from the wrong places.
HRESULT HrReadTraceInfo(std::span<const BYTE> block, std::vector<TraceEntry>& entries) {
  return ReadBlock(block, false, entries);
}
HRESULT HrReadInternalTraceInfo(std::span<const BYTE> block, std::vector<TraceEntry>& entries) {
  return ReadBlock(block, true, entries);
}
