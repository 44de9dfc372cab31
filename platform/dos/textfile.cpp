// DOS text files over DOS handles.
#include "platform/dos/textfile.h"

#include <utility>

namespace zel::dos {
namespace {
// Reads or writes text through one DOS handle, with a single string buffer serving whichever
// direction is in use. When reading, Fill appends chunks to buffer_ and pos_ marks the first byte
// not yet handed out; when writing, text gathers in buffer_ until Flush sends it. A handle_ below
// 0 means closed, and writing_ decides whether the reading or the writing calls are accepted.
// Open, Create, Append and Console start with Close, so a reused object first flushes what it
// still holds.
constexpr std::size_t kChunk = 4096;
constexpr char kCtrlZ = 0x1A;
}  // namespace

TextFile::~TextFile() { Close(); }

// The members start from their defaults, so the Close inside the assignment finds handle_ at -1
// and does nothing.
TextFile::TextFile(TextFile&& other) noexcept { *this = std::move(other); }

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    Close();
    // Leaving -1 behind keeps other's destructor from closing the handle that now belongs here.
    handle_ = std::exchange(other.handle_, -1);
    console_ = other.console_;
    writing_ = other.writing_;
    eof_ = other.eof_;
    buffer_ = std::move(other.buffer_);
    pos_ = other.pos_;
  }
  return *this;
}

bool TextFile::IsConsoleName(std::string_view path) {
  // "con:" loses its colon and matches as "con"; "CON.TXT" keeps its seven characters and fails
  // the length test.
  if (path.size() == 4 && path.back() == ':') path.remove_suffix(1);
  if (path.size() != 3) return false;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  return up(path[0]) == 'C' && up(path[1]) == 'O' && up(path[2]) == 'N';
}

WORD TextFile::Open(std::string_view path, Access access, Share share) {
  Close();
  if (IsConsoleName(path)) return ERROR_ACCESS_DENIED;  // keyboard input is keyboard.h's
  Handle h = -1;
  if (WORD err = zel::dos::Open(path, access, share, 0, &h)) return err;
  handle_ = h;
  writing_ = false;
  eof_ = false;
  buffer_.clear();
  pos_ = 0;
  return 0;
}

WORD TextFile::Create(std::string_view path, Share share) {
  Close();
  if (IsConsoleName(path)) return Console();
  Handle h = -1;
  if (WORD err = zel::dos::Open(path, Access::Write, share, kCreate | kTruncate, &h)) return err;
  handle_ = h;
  writing_ = true;
  buffer_.clear();
  return 0;
}

WORD TextFile::Append(std::string_view path, Share share) {
  Close();
  if (IsConsoleName(path)) return Console();
  Handle h = -1;
  if (WORD err = zel::dos::Open(path, Access::Write, share, 0, &h)) return err;
  std::int64_t pos = 0;
  if (WORD err = Seek(h, 0, Origin::End, &pos)) {
    // handle_ is not set yet, so neither Close nor the destructor would release h.
    zel::dos::Close(h);
    return err;
  }
  handle_ = h;
  writing_ = true;
  buffer_.clear();
  return 0;
}

WORD TextFile::Console() {
  Close();
  handle_ = kStdOut;
  console_ = true;
  writing_ = true;
  buffer_.clear();
  return 0;
}

WORD TextFile::Fill() {
  if (eof_) return 0;
  // Drops the bytes already handed out and moves the unread tail to the front, so any index into
  // buffer_ taken before this call is stale.
  buffer_.erase(0, pos_);
  pos_ = 0;
  char chunk[kChunk];
  std::size_t done = 0;
  if (WORD err = Read(handle_, chunk, sizeof chunk, &done)) return err;
  if (done == 0) {
    eof_ = true;
    return 0;
  }
  std::string_view got(chunk, done);
  // For a chunk "ab", Ctrl-Z, "cd" only "ab" is kept, and eof_ stops any later read from reaching
  // "cd".
  auto z = got.find(kCtrlZ);
  if (z != std::string_view::npos) {
    got = got.substr(0, z);
    eof_ = true;
  }
  buffer_.append(got);
  return 0;
}

bool TextFile::Eof() {
  if (handle_ < 0 || writing_) return true;
  while (pos_ >= buffer_.size() && !eof_) {
    if (Fill()) return true;
  }
  return pos_ >= buffer_.size();
}

WORD TextFile::ReadLine(std::string* line) {
  line->clear();
  if (handle_ < 0 || writing_) return ERROR_INVALID_HANDLE;
  if (Eof()) return ERROR_HANDLE_EOF;
  for (;;) {
    // After a Fill the scan starts again at pos_, since the unfinished line now begins at the
    // front of the buffer.
    for (std::size_t i = pos_; i < buffer_.size(); ++i) {
      char c = buffer_[i];
      if (c != '\r' && c != '\n') continue;
      line->assign(buffer_, pos_, i - pos_);
      pos_ = i + 1;
      if (c == '\r') {
        // The CR was the last byte buffered, so its LF may open the next chunk; without this read
        // that LF would come back as an extra empty line.
        if (pos_ >= buffer_.size() && !eof_) {
          if (WORD err = Fill()) return err;
        }
        if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      }
      return 0;
    }
    // A last line without an end mark is still returned once; the next call then gets
    // ERROR_HANDLE_EOF.
    if (eof_) {
      line->assign(buffer_, pos_, std::string::npos);
      pos_ = buffer_.size();
      return 0;
    }
    if (WORD err = Fill()) return err;
  }
}

WORD TextFile::Write(std::string_view text) {
  if (handle_ < 0 || !writing_) return ERROR_INVALID_HANDLE;
  buffer_.append(text);
  if (console_ || buffer_.size() >= kChunk) return Flush();
  return 0;
}

WORD TextFile::WriteLine(std::string_view text) {
  if (handle_ < 0 || !writing_) return ERROR_INVALID_HANDLE;
  buffer_.append(text);
  buffer_.append("\r\n");
  if (console_ || buffer_.size() >= kChunk) return Flush();
  return 0;
}

WORD TextFile::Flush() {
  if (handle_ < 0 || !writing_ || buffer_.empty()) return 0;
  std::size_t done = 0;
  WORD err = zel::dos::Write(handle_, buffer_.data(), buffer_.size(), &done);
  bool whole = done == buffer_.size();
  // The buffer is emptied even when the write failed, so a later Flush or Close does not send the
  // same text twice.
  buffer_.clear();
  if (err) return err;
  return whole ? 0 : static_cast<WORD>(ERROR_DISK_FULL);
}

WORD TextFile::Close() {
  if (handle_ < 0) return 0;
  WORD err = Flush();
  if (!console_) {
    WORD closeErr = zel::dos::Close(handle_);
    // An error from the flush is kept in preference to one from closing, and the handle is closed
    // in either case.
    if (!err) err = closeErr;
  }
  handle_ = -1;
  console_ = false;
  writing_ = false;
  eof_ = false;
  buffer_.clear();
  pos_ = 0;
  return err;
}

}  // namespace zel::dos
