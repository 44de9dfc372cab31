// Values of the legacy TNEF attributes: dates and MS Mail class names.
#include <array>

#include "platform/mapi/tnef_model.h"
#include "platform/win32/time.h"

namespace zel::mapi::tnef {

// Converts legacy attribute values in both directions: dates, stored as seven little-endian 16-bit
// words from year to weekday, and message class names, looked up in one table that both name
// functions share. A date starting with the bytes E8 07 reads as 0x07E8, the year 2024. Input that
// is too short, or that the system call refuses, gives false.
bool DateToFileTime(std::string_view date, FILETIME& ft) {
  if (date.size() < kDateSize) return false;
  auto word = [&](size_t i) { return static_cast<WORD>(LoadLE(date.substr(2 * i, 2), 2)); };
  SYSTEMTIME st{};
  st.wYear = word(0);
  st.wMonth = word(1);
  st.wDay = word(2);
  st.wHour = word(3);
  st.wMinute = word(4);
  st.wSecond = word(5);
  st.wDayOfWeek = word(6);
  return SystemTimeToFileTime(&st, &ft) != FALSE;
}

std::string FileTimeToDate(const FILETIME& ft) {
  SYSTEMTIME st{};
  // A time that cannot be converted becomes seven zero words, so the result still has its 14
  // bytes.
  if (!FileTimeToSystemTime(&ft, &st)) st = SYSTEMTIME{};
  std::string out;
  ByteWriter w(out);
  for (WORD v : {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek}) w.U16(v);
  return out;
}

namespace {

struct ClassPair {
  std::string_view mapi;
  std::string_view legacy;
};
constexpr std::array<ClassPair, 5> kClasses = {{
    {"IPM.Note", "IPM.Microsoft Mail.Note"},
    {"Report.IPM.Note.IPNRN", "IPM.Microsoft Mail.Read Receipt"},
    {"Report.IPM.Note.NDR", "IPM.Microsoft Mail.Non-Delivery"},
    {"IPM.Schedule.Meeting.Request", "IPM.Microsoft Schedule.MtgReq"},
    {"IPM.Schedule.Meeting.Canceled", "IPM.Microsoft Schedule.MtgCncl"},
}};

}  // namespace

std::string LegacyClassName(std::string_view mapiClass) {
  // The match is exact and case-sensitive: IPM.Note.Custom does not match IPM.Note and is returned
  // unchanged.
  for (const ClassPair& c : kClasses)
    if (c.mapi == mapiClass) return std::string(c.legacy);
  return std::string(mapiClass);
}

std::string MapiClassName(std::string_view legacyClass) {
  for (const ClassPair& c : kClasses)
    if (c.legacy == legacyClass) return std::string(c.mapi);
  return std::string(legacyClass);
}

}  // namespace zel::mapi::tnef
