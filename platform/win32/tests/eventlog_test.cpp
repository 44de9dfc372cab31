// Conformance: event sources write records that the reader returns in the
// platform's EVENTLOGRECORD layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/eventlog.h"
#include "platform/win32/time.h"

namespace {

// Writes events through a source and reads them back as raw bytes, checking fields at their fixed
// offsets in EVENTLOGRECORD. Get32 and Get16 pick little-endian numbers out of a record, and
// ReadAll collects the whole log by growing its buffer and cutting each block at the record
// lengths. The log may already hold other records, so the tests look at the newest ones or at
// counts relative to before.
DWORD Get32(const std::vector<BYTE>& b, size_t at) {
  // The top byte is widened first: as a promoted int, 0x80 shifted by 24 would run into the sign
  // bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
WORD Get16(const std::vector<BYTE>& b, size_t at) { return static_cast<WORD>(b[at] | (b[at + 1] << 8)); }

// Reads every record of the Application log, oldest first, with the A reader.
std::vector<std::vector<BYTE>> ReadAll(bool backwards = false) {
  HANDLE log = OpenEventLogA(nullptr, "Application");
  std::vector<std::vector<BYTE>> records;
  // Little more than the 56 fixed bytes of a record, so the growth path is exercised.
  std::vector<BYTE> buffer(64);
  for (;;) {
    DWORD read = 0, needed = 0;
    DWORD flags = EVENTLOG_SEQUENTIAL_READ | (backwards ? EVENTLOG_BACKWARDS_READ : EVENTLOG_FORWARDS_READ);
    if (!ReadEventLogA(log, flags, 0, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &needed)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // The failed read delivered no record, so the same call is repeated with the size it asked
        // for.
        buffer.resize(needed);
        continue;
      }
      EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
      break;
    }
    // One read may return several records back to back, each beginning with its own length.
    for (DWORD at = 0; at < read;) {
      DWORD length = Get32(buffer, at);
      records.emplace_back(buffer.begin() + at, buffer.begin() + at + length);
      at += length;
    }
  }
  CloseEventLog(log);
  return records;
}

TEST(EventLog, ReportedEventReadsBackInTheRecordLayout) {
  size_t before = ReadAll().size();
  FILETIME ft = {0x256D4000, 0x01BF53EB};  // 2000-01-01 00:00:00 UTC = 946684800
  // A fixed clock makes the time stamp at offset 12 predictable.
  ZelSetSystemTime(&ft);
  HANDLE source = RegisterEventSourceA(nullptr, "ZELTEST");
  ASSERT_NE(source, nullptr);
  LPCSTR strings[] = {"caf\xE9", ""};
  BYTE data[] = {0xAA, 0xBB, 0xCC};
  ASSERT_TRUE(ReportEventA(source, EVENTLOG_WARNING_TYPE, 7, 0x80000001, nullptr, 2, 3, strings, data));
  EXPECT_TRUE(DeregisterEventSource(source));
  ZelSetSystemTime(nullptr);

  auto records = ReadAll();
  ASSERT_EQ(records.size(), before + 1);
  const auto& r = records.back();
  EXPECT_EQ(Get32(r, 4), 0x654C664Cu);
  EXPECT_EQ(Get32(r, 12), 946684800u);
  EXPECT_EQ(Get32(r, 20), 0x80000001u);
  EXPECT_EQ(Get16(r, 24), EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(Get16(r, 26), 2);
  EXPECT_EQ(Get16(r, 28), 7);
  EXPECT_EQ(Get32(r, 40), 0u);  // no user
  std::string names(r.begin() + 56, r.end());
  EXPECT_EQ(names.substr(0, 8), std::string("ZELTEST\0", 8));
  DWORD strOff = Get32(r, 36);
  EXPECT_EQ(strOff % 4, 0u);
  // 4 characters and a NUL, then the lone NUL of the empty string, make 6 bytes; the data follows
  // at strOff + 6 without padding.
  EXPECT_EQ(std::string(r.begin() + strOff, r.begin() + strOff + 6), std::string("caf\xE9\0\0", 6));
  EXPECT_EQ(Get32(r, 48), 3u);
  DWORD dataOff = Get32(r, 52);
  EXPECT_EQ(dataOff, strOff + 6);
  EXPECT_EQ(r[dataOff], 0xAA);
  EXPECT_EQ(r[dataOff + 2], 0xCC);
  EXPECT_EQ(r.size() % 4, 0u);
  // The length is repeated in the last 4 bytes, which lets a reader step backwards from the end of
  // a record.
  EXPECT_EQ(Get32(r, r.size() - 4), r.size());
}

TEST(EventLog, WideReaderSeekAndBackwardsOrder) {
  HANDLE source = RegisterEventSourceW(nullptr, u"ZELWIDE");
  ASSERT_NE(source, nullptr);
  LPCWSTR one[] = {u"\u20AC1"};
  LPCWSTR two[] = {u"%%1359"};
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0xE000000C, nullptr, 1, 0, one, nullptr));
  ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0x40000001, nullptr, 1, 0, two, nullptr));
  DeregisterEventSource(source);

  auto backwards = ReadAll(true);
  ASSERT_GE(backwards.size(), 2u);
  // Newest first, so the event reported second leads.
  EXPECT_EQ(Get32(backwards[0], 20), 0x40000001u);
  EXPECT_EQ(Get32(backwards[1], 20), 0xE000000Cu);
  DWORD number = Get32(backwards[1], 8);

  HANDLE log = OpenEventLogW(nullptr, u"application");
  std::vector<BYTE> buffer(512);
  DWORD read = 0, needed = 0;
  // Seeks to the older of the two events; the newer may follow it in the buffer, so only the front
  // is checked.
  ASSERT_TRUE(
      ReadEventLogW(log, EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, number, buffer.data(), 512, &read, &needed));
  EXPECT_EQ(Get32(buffer, 8), number);
  DWORD strOff = Get32(buffer, 36);
  // Offsets count bytes, so UTF-16 units lie 2 apart.
  EXPECT_EQ(Get16(buffer, strOff), 0x20AC);
  EXPECT_EQ(Get16(buffer, strOff + 2), '1');
  EXPECT_EQ(Get16(buffer, strOff + 4), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 56), 7), u"ZELWIDE");
  DWORD count = 0, oldest = 0;
  EXPECT_TRUE(GetNumberOfEventLogRecords(log, &count));
  EXPECT_TRUE(GetOldestEventLogRecord(log, &oldest));
  EXPECT_GE(count, 2u);
  EXPECT_GE(oldest, 1u);
  CloseEventLog(log);
}

TEST(EventLog, RefusesWhatItCannotDo) {
  EXPECT_EQ(RegisterEventSourceA("\\\\ELSEWHERE-XYZ", "ZEL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  HANDLE source = RegisterEventSourceA(nullptr, "ZELTEST");
  int sid = 0;
  // A user SID is not supported, so a non-null pointer is enough to fail.
  EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, &sid, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  LPCSTR strings[] = {nullptr};
  EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DeregisterEventSource(source);
  HANDLE log = OpenEventLogA(nullptr, "Application");
  DWORD read = 0, needed = 0;
  BYTE small[8];
  // Sequential and seek reading exclude each other, and the flags are judged ahead of the 8-byte
  // buffer, which is too small for a record.
  EXPECT_FALSE(ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_SEEK_READ | EVENTLOG_FORWARDS_READ, 0, small, 8,
                             &read, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseEventLog(log);
}

}  // namespace
