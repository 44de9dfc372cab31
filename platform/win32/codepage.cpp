// Code-page conversions on iconv. Each thread keeps its own converters
// (an iconv descriptor is not safe to share); the lead-byte tables are
// computed once per page for the whole process.
#include "platform/win32/codepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Converts between 8-bit code pages and UTF-16LE by driving iconv, and answers which pages and
// lead bytes exist. A conversion resolves the symbolic page, refuses flags the page does not take,
// gets the calling thread's converter and pushes the whole input through RunIconv into a growing
// string. Only then is the result measured and copied, so a size query costs as much as the
// conversion itself. Each direction passes RunIconv a callback that chooses the substitute for
// what cannot be converted. Converters belong to one thread; the lead-byte tables are shared under
// a mutex.
constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;
constexpr UINT kMacCodePage = 10000;
constexpr char16_t kReplacementChar = 0xFFFD;

// Other numbers pass through unchecked; an unknown page shows up only when no converter can be
// opened for it.
UINT ResolveCodePage(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return kAnsiCodePage;
    case CP_OEMCP:
      return kOemCodePage;
    case CP_MACCP:
      return kMacCodePage;
    default:
      return codePage;
  }
}

bool IsUtfPage(UINT codePage) { return codePage == CP_UTF8 || codePage == CP_UTF7; }

// The iconv name of a page; most are "CP" and the number. The UTF-16 and
// UTF-32 pages are not 8-bit pages and have no name here.
std::string IconvName(UINT codePage) {
  static const std::map<UINT, const char*> kNames = {
      {708, "ASMO-708"},
      {1361, "JOHAB"},
      {10000, "MACINTOSH"},
      {10007, "MAC-CYRILLIC"},
      {10029, "MAC-CENTRALEUROPE"},
      {10079, "MAC-IS"},
      {20127, "ASCII"},
      {20866, "KOI8-R"},
      {21866, "KOI8-U"},
      {28591, "ISO-8859-1"},
      {28592, "ISO-8859-2"},
      {28593, "ISO-8859-3"},
      {28594, "ISO-8859-4"},
      {28595, "ISO-8859-5"},
      {28596, "ISO-8859-6"},
      {28597, "ISO-8859-7"},
      {28598, "ISO-8859-8"},
      {28599, "ISO-8859-9"},
      {28605, "ISO-8859-15"},
      {54936, "GB18030"},
      {CP_UTF7, "UTF-7"},
      {CP_UTF8, "UTF-8"},
  };
  // An empty name makes callers treat the page as unknown. Without this line the fallback would
  // build names such as "CP1200" and leave the answer to iconv.
  if (codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001) return {};
  auto it = kNames.find(codePage);
  if (it != kNames.end()) return it->second;
  return "CP" + std::to_string(codePage);
}

// The value iconv_open returns on failure. It is const, not constexpr, because a reinterpret_cast
// is not allowed in a constant expression.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One thread's open converters, closed when the thread ends.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [key, cd] : converters_)
      if (cd != kNoConverter) iconv_close(cd);
  }
  // toWide: page to UTF-16LE; otherwise UTF-16LE to page. kNoConverter for
  // a page iconv does not know.
  iconv_t Get(UINT codePage, bool toWide) {
    // The direction sits in bit 0: page 1252 has key 2505 to wide and 2504 from wide. Widening
    // before the shift keeps the page's top bit.
    const ULONGLONG key = (static_cast<ULONGLONG>(codePage) << 1) | (toWide ? 1 : 0);
    auto it = converters_.find(key);
    if (it != converters_.end()) return it->second;
    iconv_t cd = kNoConverter;
    const std::string name = IconvName(codePage);
    if (!name.empty()) cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    // Failures are stored as well, so a thread asks iconv about an unknown page once per
    // direction. The destructor has to skip those entries.
    converters_.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<ULONGLONG, iconv_t> converters_;
};

// The descriptor stays owned by the cache, so callers must not close it. It may hold shift state
// from an earlier conversion, which RunIconv clears before use.
iconv_t Converter(UINT codePage, bool toWide) {
  thread_local ConverterCache cache;
  return cache.Get(codePage, toWide);
}

using LeadTable = std::array<bool, 256>;

// A byte is a lead byte when iconv, given it alone, waits for more input.
LeadTable ProbeLeadBytes(UINT codePage) {
  // All false until proved otherwise: UTF pages, nameless pages and pages iconv cannot open return
  // the table in this state.
  LeadTable table{};
  if (IsUtfPage(codePage)) return table;
  const std::string name = IconvName(codePage);
  if (name.empty()) return table;
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == kNoConverter) return table;
  for (int b = 0x80; b < 0x100; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Drops the half-read sequence the previous byte may have left; otherwise this byte would be
    // taken as its trail byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // EINVAL is iconv's answer to input that ends inside a sequence. A byte that converts alone,
    // or is undefined (EILSEQ), stays false.
    if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL) table[b] = true;
  }
  iconv_close(cd);
  return table;
}

// The reference stays valid after the lock is released: map nodes do not move, and entries are
// neither changed nor erased. Probing under the lock keeps two threads from probing the same page.
const LeadTable& LeadBytes(UINT codePage) {
  static std::mutex lock;
  static std::map<UINT, LeadTable> tables;
  std::lock_guard guard(lock);
  auto it = tables.find(codePage);
  if (it == tables.end()) it = tables.emplace(codePage, ProbeLeadBytes(codePage)).first;
  return it->second;
}

bool IsMultiBytePage(UINT codePage) {
  // Must come before the table lookup, since the table of a UTF page is all false.
  if (IsUtfPage(codePage)) return true;
  for (bool lead : LeadBytes(codePage))
    if (lead) return true;
  return false;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Joins low byte and high byte: AC 20 becomes 0x20AC. The casts to BYTE stop a negative char from
// spreading its sign into the upper bits.
void AppendUtf16(std::u16string& out, const char* bytes, size_t count) {
  for (size_t i = 0; i + 1 < count; i += 2)
    out.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
}

// Runs iconv over the whole input into out; at a byte sequence the page
// does not define (or an incomplete one at the end) calls onInvalid, which
// appends its substitute and returns how many input bytes to pass over, or
// 0 to give up. Returns false when given up.
template <typename Sink, typename OnInvalid>
bool RunIconv(iconv_t cd, const char* input, size_t count, Sink&& sink, OnInvalid&& onInvalid) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input);
  size_t inLeft = count;
  char chunk[4096];
  while (inLeft > 0) {
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Taken before the sink runs, because the sink may allocate and change errno.
    const int err = errno;
    sink(chunk, sizeof chunk - outLeft);
    if (r != static_cast<size_t>(-1)) continue;
    // The chunk was full and has just been drained; iconv has moved in and inLeft past what it
    // converted, so the loop simply resumes there.
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL: a sequence the page does not define here.
    size_t skip = onInvalid(in, inLeft);
    if (skip == 0) return false;
    // Keeps inLeft, which is unsigned, from wrapping when the callback asks for more than remains.
    if (skip > inLeft) skip = inLeft;
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful encodings (UTF-7) close their last shift.
  char* out = chunk;
  size_t outLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  sink(chunk, sizeof chunk - outLeft);
  return true;
}

}  // namespace

UINT GetACP() { return kAnsiCodePage; }
UINT GetOEMCP() { return kOemCodePage; }

BOOL IsValidCodePage(UINT codePage) {
  // The conversions accept these symbolic values, but they are not page numbers themselves, so
  // they are refused before a name is built from them.
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP || codePage == CP_THREAD_ACP) return FALSE;
  return Converter(codePage, true) != kNoConverter ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
  codePage = ResolveCodePage(codePage);
  if (IsUtfPage(codePage)) return FALSE;
  return LeadBytes(codePage)[testChar] ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) { return IsDBCSLeadByteEx(CP_ACP, testChar); }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar) {
  if (multiByte == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && wideChar == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  // UTF-7 takes no flags at all, UTF-8 only the strict one.
  const DWORD allowed =
      IsUtfPage(codePage) ? (codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0) : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  iconv_t cd = Converter(codePage, true);
  if (cd == kNoConverter) return Fail(ERROR_INVALID_PARAMETER);

  // With -1, "abc" counts as 4 bytes. With an explicit count no NUL is added and embedded NULs are
  // converted like other bytes.
  const size_t count = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(cbMultiByte);
  const bool singleByte = !IsMultiBytePage(codePage);
  std::u16string wide;
  bool ok = RunIconv(
      cd, multiByte, count, [&](const char* bytes, size_t n) { AppendUtf16(wide, bytes, n); },
      [&](const char* at, size_t) -> size_t {
        if (flags & MB_ERR_INVALID_CHARS) return 0;
        // On a single-byte page an undefined byte 0x81 becomes U+0081. Only one byte is passed
        // over, so the byte after a bad lead byte is still tried on its own.
        wide.push_back(singleByte ? static_cast<char16_t>(static_cast<BYTE>(*at)) : kReplacementChar);
        return 1;
      });
  if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (wide.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(wide.size());
  if (cchWideChar == 0) return needed;
  // What fits is written before the failure is reported: 5 units into room for 3 writes 3 and
  // returns 0.
  const int copied = needed < cchWideChar ? needed : cchWideChar;
  std::memcpy(wideChar, wide.data(), static_cast<size_t>(copied) * sizeof(char16_t));
  if (needed > cchWideChar) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return needed;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte, int cbMultiByte,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (wideChar == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && multiByte == nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  if (IsUtfPage(codePage) && (defaultChar != nullptr || usedDefaultChar != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  // The strict flag is refused for 8-bit pages, so there an unmappable character is substituted
  // and does not stop the conversion.
  const DWORD allowed = IsUtfPage(codePage)
                            ? (codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0)
                            : (WC_COMPOSITECHECK | WC_SEPCHARS | WC_DISCARDNS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS);
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  iconv_t cd = Converter(codePage, false);
  if (cd == kNoConverter) return Fail(ERROR_INVALID_PARAMETER);

  size_t units = 0;
  if (cchWideChar == -1) {
    while (wideChar[units] != 0) ++units;
    ++units;
  } else {
    units = static_cast<size_t>(cchWideChar);
  }
  std::string input;
  input.resize(units * 2);
  // Splitting by hand gives little-endian input whatever the host's byte order: U+20AC becomes AC
  // 20.
  for (size_t i = 0; i < units; ++i) {
    input[2 * i] = static_cast<char>(wideChar[i] & 0xFF);
    input[2 * i + 1] = static_cast<char>(wideChar[i] >> 8);
  }
  const char substitute = defaultChar != nullptr ? *defaultChar : '?';
  bool usedDefault = false;
  std::string bytes;
  bool ok = RunIconv(
      cd, input.data(), input.size(), [&](const char* out, size_t n) { bytes.append(out, n); },
      [&](const char* at, size_t left) -> size_t {
        if (flags & WC_ERR_INVALID_CHARS) return 0;
        if (codePage == CP_UTF8) {
          bytes.append("\xEF\xBF\xBD");  // a lone surrogate
        } else {
          bytes.push_back(substitute);
          usedDefault = true;
        }
        // A surrogate pair the page cannot hold is one character.
        const char16_t unit = static_cast<char16_t>(static_cast<BYTE>(at[0]) | (static_cast<BYTE>(at[1]) << 8));
        // D83D DE00 skips 4 bytes and yields one substitute; a lone D83D skips 2. Input and skips
        // are whole units, so at[1] is there to read.
        if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
          const char16_t next = static_cast<char16_t>(static_cast<BYTE>(at[2]) | (static_cast<BYTE>(at[3]) << 8));
          if (next >= 0xDC00 && next < 0xE000) return 4;
        }
        return 2;
      });
  if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  // Written for size queries too, and before a buffer that is too small is reported.
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (bytes.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  const int needed = static_cast<int>(bytes.size());
  if (cbMultiByte == 0) return needed;
  const int copied = needed < cbMultiByte ? needed : cbMultiByte;
  std::memcpy(multiByte, bytes.data(), static_cast<size_t>(copied));
  if (needed > cbMultiByte) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return needed;
}
