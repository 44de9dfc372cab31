// The character-set and ANSI family tables and the conversion through UTF-16.
#include "rtf/codepage.h"

#include <cstring>
#include <string>

#include "platform/mapi/buffer.h"
#include "platform/win32/codepage.h"

namespace {

// Answers lookups from two small tables and converts text between code pages by way of UTF-16.
// HrConvertCodePage runs ToWide, FromWide or both, depending on which side is already UTF-16, and
// Deliver copies the result into a MAPI buffer for the caller. Each step reports a replaced code
// page as S_FALSE, which travels up as a warning beside a usable result. The tables are constant
// and no state is kept between calls.
struct CharsetRow {
  LONG charset;
  FontCodePage font;
};

constexpr CharsetRow kCharsets[] = {
    {0, {1252, kFontKindText}},        {2, {0, kFontKindSymbolCharset}},  {128, {932, kFontKindDoubleByte}},
    {129, {949, kFontKindDoubleByte}}, {134, {936, kFontKindDoubleByte}}, {136, {950, kFontKindDoubleByte}},
    {161, {1253, kFontKindText}},      {162, {1254, kFontKindText}},      {177, {1255, kFontKindText}},
    {178, {1256, kFontKindText}},      {186, {1257, kFontKindText}},      {204, {1251, kFontKindText}},
    {222, {874, kFontKindText}},       {238, {1250, kFontKindText}},
};

struct FamilyRow {
  UINT codePage;
  UINT family;
};

// Every family page is also listed as its own member, so looking up a result again gives the same
// page. A page missing here, such as 65001, yields 0.
constexpr FamilyRow kFamilies[] = {
    {437, 1252},   {850, 1252},   {860, 1252},  {861, 1252},   {863, 1252},  {865, 1252},   {1252, 1252},
    {10000, 1252}, {10079, 1252}, {708, 1256},  {709, 1256},   {710, 1256},  {720, 1256},   {864, 1256},
    {1256, 1256},  {737, 1253},   {851, 1253},  {869, 1253},   {1253, 1253}, {10006, 1253}, {775, 1257},
    {1257, 1257},  {852, 1250},   {1250, 1250}, {10029, 1250}, {855, 1251},  {866, 1251},   {1251, 1251},
    {10007, 1251}, {857, 1254},   {1254, 1254}, {10081, 1254}, {862, 1255},  {1255, 1255},  {874, 874},
    {932, 932},    {942, 932},    {10001, 932}, {936, 936},    {949, 949},   {1361, 949},   {950, 950},
};

// Converts 8-bit text to UTF-16 units; S_FALSE when the page was replaced.
HRESULT ToWide(UINT codePage, const BYTE* source, ULONG count, DWORD flags, std::u16string& wide) {
  HRESULT result = S_OK;
  if (!IsValidCodePage(codePage)) {
    codePage = GetACP();
    result = S_FALSE;
  }
  wide.clear();
  // MultiByteToWideChar fails on a length of zero, so empty text has to return before the call.
  if (count == 0) return result;
  const auto* text = reinterpret_cast<const char*>(source);
  // The first call only measures; the second fills a string of exactly that size. With flags that
  // forbid invalid characters, bad input gives 0 here and so E_FAIL.
  const int n = MultiByteToWideChar(codePage, flags, text, static_cast<int>(count), nullptr, 0);
  if (n <= 0) return E_FAIL;
  wide.resize(static_cast<size_t>(n));
  if (MultiByteToWideChar(codePage, flags, text, static_cast<int>(count), wide.data(), n) != n) return E_FAIL;
  return result;
}

HRESULT FromWide(UINT codePage, const char16_t* wide, size_t units, DWORD flags, std::string& bytes) {
  HRESULT result = S_OK;
  if (!IsValidCodePage(codePage)) {
    codePage = GetACP();
    result = S_FALSE;
  }
  bytes.clear();
  if (units == 0) return result;
  // The Windows call takes its length as an int, so a larger count can't be passed on.
  if (units > 0x7FFFFFFF) return E_FAIL;
  // With no default character given, one that the page lacks becomes the system's replacement and
  // is not reported.
  const int n = WideCharToMultiByte(codePage, flags, wide, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return E_FAIL;
  bytes.resize(static_cast<size_t>(n));
  if (WideCharToMultiByte(codePage, flags, wide, static_cast<int>(units), bytes.data(), n, nullptr, nullptr) != n)
    return E_FAIL;
  return result;
}

HRESULT Deliver(const void* bytes, size_t count, LPBYTE* out, ULONG* outCount) {
  // Keeps count + 2 within a ULONG: the largest accepted count needs 0xFFFFFFF2 bytes.
  if (count > 0xFFFFFFF0u) return E_OUTOFMEMORY;
  LPVOID buffer = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(count + 2), &buffer);
  if (FAILED(hr)) return hr;
  if (count) std::memcpy(buffer, bytes, count);
  // Two zeros end the text whether the caller reads it as bytes or as UTF-16 units.
  static_cast<BYTE*>(buffer)[count] = 0;
  static_cast<BYTE*>(buffer)[count + 1] = 0;
  *out = static_cast<LPBYTE>(buffer);
  *outCount = static_cast<ULONG>(count);
  return S_OK;
}

}  // namespace

FontCodePage FontForCharset(LONG charset) {
  for (const auto& row : kCharsets)
    if (row.charset == charset) return row.font;
  return {0, kFontKindText};
}

UINT AnsiFamilyCodePage(UINT codePage) {
  for (const auto& row : kFamilies)
    if (row.codePage == codePage) return row.family;
  return 0;
}

// Knows the ANSI pages only: 942 gives false, although its family page 932 gives true.
bool IsDoubleByteCodePage(UINT codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

HRESULT HrConvertCodePage(UINT targetCodePage, LPBYTE* out, ULONG* outCount, UINT sourceCodePage, const BYTE* source,
                          ULONG count, DWORD flags) {
  if (out == nullptr || outCount == nullptr) return E_INVALIDARG;
  *out = nullptr;
  *outCount = 0;
  if (source == nullptr && count > 0) return E_INVALIDARG;
  // The strings may throw when memory runs out; callers get an error code instead of an exception.
  try {
    std::u16string wide;
    std::string bytes;
    HRESULT hr;
    if (targetCodePage == kCodePageUnicode) {
      hr = ToWide(sourceCodePage, source, count, flags, wide);
      if (FAILED(hr)) return hr;
      std::string le;
      le.reserve(wide.size() * 2);
      // Low byte first, whatever the machine's own order: 0x20AC becomes AC 20.
      for (char16_t unit : wide) {
        le.push_back(static_cast<char>(unit & 0xFF));
        le.push_back(static_cast<char>(unit >> 8));
      }
      HRESULT delivered = Deliver(le.data(), le.size(), out, outCount);
      return FAILED(delivered) ? delivered : hr;
    }
    if (sourceCodePage == kCodePageUnicode) {
      // An odd last byte is half a unit and is dropped: 5 bytes give 2 units.
      wide.resize(count / 2);
      for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(source[2 * i] | (source[2 * i + 1] << 8));
      hr = FromWide(targetCodePage, wide.data(), wide.size(), flags, bytes);
      if (FAILED(hr)) return hr;
    } else {
      hr = ToWide(sourceCodePage, source, count, flags, wide);
      if (FAILED(hr)) return hr;
      // The caller's flags are meant for the step into UTF-16, so this second step gets none.
      HRESULT second = FromWide(targetCodePage, wide.data(), wide.size(), 0, bytes);
      if (FAILED(second)) return second;
      // A warning from the first step is kept; otherwise the second step's result counts.
      if (hr == S_OK) hr = second;
    }
    HRESULT delivered = Deliver(bytes.data(), bytes.size(), out, outCount);
    return FAILED(delivered) ? delivered : hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
