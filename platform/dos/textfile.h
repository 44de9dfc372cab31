// DOS text files: lines ending in CR LF over DOS handles, as the Pascal and
// C run-times of the MS Mail-side programs read and write them.
//
//   TextFile::Open      an existing file for reading (access and sharing mode given)
//   TextFile::Create    a new or emptied file for writing
//   TextFile::Append    an existing file for writing at its end
//   TextFile::Console   the console device "CON" (standard output)
//   ReadLine, Write, WriteLine, Eof, Close
//
// Reading: a line ends at CR LF, a lone CR or a lone LF; a Ctrl-Z (1Ah)
// ends the file, as DOS text files do. Lines come whole; callers that keep
// only a prefix (Pascal's 255-character strings) cut them themselves.
// Writing: WriteLine adds CR LF; output is buffered and written at Close
// (or when the buffer fills), and a write the disk cuts short answers 112.
// Every call returns a DOS error code. The names "CON" (any case, with or
// without a colon) open the console instead of a file; closing it keeps the
// process's standard output open.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/files.h"

namespace zel::dos {

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  WORD Open(std::string_view path, Access access = Access::Read, Share share = Share::Compat);
  WORD Create(std::string_view path, Share share = Share::Compat);
  WORD Append(std::string_view path, Share share = Share::Compat);
  WORD Console();

  // *line gets the next line without its end; at end of file returns 38 and
  // leaves *line empty.
  WORD ReadLine(std::string* line);
  bool Eof();
  WORD Write(std::string_view text);
  WORD WriteLine(std::string_view text = {});
  WORD Flush();
  WORD Close();
  bool IsOpen() const { return handle_ >= 0; }
  Handle handle() const { return handle_; }

 private:
  WORD Fill();
  static bool IsConsoleName(std::string_view path);

  Handle handle_ = -1;
  bool console_ = false;
  bool writing_ = false;
  bool eof_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;
};

}  // namespace zel::dos
