// The folding table and the fingerprint rules.
#include "rtf/body_sync_info.h"

#include <array>
#include <cstring>

#include "platform/win32/codepage.h"
#include "rtf/codepage.h"
#include "rtf/crc32.h"

namespace {

constexpr std::array<BYTE, 256> MakeFoldTable() {
  std::array<BYTE, 256> table{};
  for (int b = 0; b < 256; ++b) {
    BYTE f = static_cast<BYTE>(b);
    // Byte 0x01 has to become 0 here as well, because 1 as a table value marks punctuation.
    // Significant bytes stay above 1, so the three classes cannot collide.
    if (b <= 0x20 || b == 0x7F) {
      f = 0;
    } else if (b == '!' || b == '\'' || b == '.' || b == '>' || (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E) ||
               b == 0xFF) {
      f = 1;
    } else if (b >= 'a' && b <= 'z') {
      f = static_cast<BYTE>(b - 'a' + 'A');
    }
    table[b] = f;
  }
  return table;
}
constexpr auto kFold = MakeFoldTable();

// Adds significant bytes and punctuation to one fingerprint. It starts from the values stored by
// the previous piece, with the prefix length recovered from the terminated text, and the
// destructor writes them back. Until then info holds old counts.
class Folder {
 public:
  Folder(BodySyncInfo& info, BodySyncState& state)
      : info_(info),
        state_(state),
        prefixLength_(strnlen(info.szPrefix, kBodySyncPrefixMax)),
        collecting_(state.collecting),
        crc_(info.ulCrc),
        count_(info.ulCount),
        prefixCount_(info.ulPrefixCount),
        trailing_(info.ulTrailingCount) {}
  // The counts are kept in the folder while it runs and stored at the end.
  ~Folder() {
    // Must come before crc_ is stored, or the bytes still gathered in crcBytes_ would be missing
    // from it.
    FlushCrc();
    info_.ulCrc = crc_;
    info_.ulCount = count_;
    info_.ulPrefixCount = prefixCount_;
    info_.ulTrailingCount = trailing_;
    state_.collecting = collecting_;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  void Single(BYTE b) {
    const BYTE f = kFold[b];
    if (f == 0) return;
    if (f == 1) {
      Punctuation(1);
      return;
    }
    AddCrc(f);
    count_ += 1;
    // Punctuation between significant bytes does not count as trailing: "a.b." ends with 1, not 2.
    trailing_ = 0;
    if (collecting_) Collect(&f, 1);
  }

  void Pair(BYTE lead, BYTE trail) {
    const BYTE f = kFold[lead];
    if (f == 0) {
      Single(trail);
      return;
    }
    if (f == 1) {
      Punctuation(2);
      return;
    }
    // Only the lead byte passes through the table. A trail byte 0x61 stays 0x61 rather than
    // becoming 0x41, since it is half of a character and not a letter.
    const BYTE both[2] = {f, trail};
    AddCrc(f);
    AddCrc(trail);
    count_ += 2;
    trailing_ = 0;
    if (collecting_) {
      // A pair is never split. With 97 bytes collected it fits and fills the prefix; with 98 it
      // would need 100, so collecting ends for good at 98 and later single bytes are not added
      // either.
      if (prefixLength_ + 2 <= kBodySyncPrefixMax)
        Collect(both, 2);
      else
        collecting_ = false;
    }
  }

 private:
  // The CRC runs over the significant bytes in order; they are gathered
  // and added a block at a time.
  void AddCrc(BYTE b) {
    if (pendingCrc_ == sizeof crcBytes_) FlushCrc();
    crcBytes_[pendingCrc_++] = b;
  }
  void FlushCrc() {
    crc_ = RtfCrc32(crc_, crcBytes_, pendingCrc_);
    pendingCrc_ = 0;
  }

  void Punctuation(ULONG n) {
    // For "..Hi." the first two dots find an empty prefix and give a prefix count of 2; the last
    // one gives a trailing count of 1.
    if (collecting_ && prefixLength_ == 0)
      prefixCount_ += n;
    else
      trailing_ += n;
  }

  void Collect(const BYTE* bytes, size_t n) {
    std::memcpy(info_.szPrefix + prefixLength_, bytes, n);
    prefixLength_ += n;
    info_.szPrefix[prefixLength_] = 0;
    if (prefixLength_ >= kBodySyncPrefixMax) collecting_ = false;
  }

  BodySyncInfo& info_;
  BodySyncState& state_;
  size_t prefixLength_;
  bool collecting_;
  ULONG crc_, count_, prefixCount_, trailing_;
  BYTE crcBytes_[512];
  ULONG pendingCrc_ = 0;
};

}  // namespace

BYTE FoldSyncByte(BYTE b) { return kFold[b]; }

void AddToBodySyncInfo(BodySyncInfo& info, BodySyncState& state, UINT codePage, std::span<const BYTE> bytes) {
  Folder folder(info, state);
  const bool doubleByte = IsDoubleByteCodePage(codePage);
  std::array<bool, 256> isLead{};
  if (doubleByte)
    for (int b = 0x80; b < 0x100; ++b) isLead[b] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) != FALSE;
  size_t i = 0;
  // Completes a pair split between two pieces, so the loop starts at the second byte. An empty
  // piece leaves the lead byte waiting.
  if (state.leadPending && !bytes.empty()) {
    state.leadPending = false;
    folder.Pair(state.lead, bytes[0]);
    i = 1;
  }
  for (; i < bytes.size(); ++i) {
    const BYTE b = bytes[i];
    if (isLead[b]) {
      // The waiting lead byte is not in the CRC or the count until its trail byte arrives.
      if (i + 1 == bytes.size()) {
        state.leadPending = true;
        state.lead = b;
        break;
      }
      folder.Pair(b, bytes[i + 1]);
      ++i;
      continue;
    }
    folder.Single(b);
  }
}
