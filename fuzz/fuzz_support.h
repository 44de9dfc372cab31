// What the fuzz targets share: an input cut into pieces, command lines
// from it, and a scratch machine folder with its drives, so that a target
// can write the files a program reads and run the program over them.
//
// A piece is a 16-bit little-endian length and that many bytes (fewer at
// the end of the input); the last piece a target takes is the rest.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dirs.h"

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view Piece() {
    std::size_t n = Byte();
    n |= static_cast<std::size_t>(Byte()) << 8;
    std::string_view piece = rest_.substr(0, n);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  bool Empty() const { return rest_.empty(); }
  std::string_view Rest() {
    std::string_view all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::string_view rest_;
};

// A command line's parameters, one per line (a line feed ends each).
inline std::vector<std::string> Arguments(std::string_view text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1)
    args.emplace_back(text.substr(start, at - start));
  if (start < text.size()) args.emplace_back(text.substr(start));
  return args;
}

// A machine folder of this process's own under the temporary directory,
// set as ZEL_MACHINE, so every unmapped drive and the registry, store and
// directory live in it.
inline const std::filesystem::path& Machine() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("zel_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    ::setenv("ZEL_MACHINE", f.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(Machine()); });
    return f;
  }();
  return folder;
}

// An empty folder of the machine folder, made anew.
inline std::filesystem::path FreshFolder(const std::string& name) {
  auto f = Machine() / name;
  std::filesystem::remove_all(f);
  std::filesystem::create_directories(f);
  return f;
}

// Maps drive letters to folders of the machine folder ({'K', "kit"}, ...).
inline void MapDrives(std::initializer_list<std::pair<char, const char*>> drives) {
  std::string map;
  for (const auto& [letter, folder] : drives)
    map += (map.empty() ? "" : ";") + std::string(1, letter) + "=" + (Machine() / folder).string();
  ::setenv("ZEL_DRIVES", map.c_str(), 1);
}

// A DOS program's start: the current drive and its root directory.
inline void StartAt(char drive) {
  zel::dos::SetCurrentDrive(drive);
  zel::dos::ChangeDir(std::string(1, drive) + ":\\");
}

inline void Write(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a program prints would only slow the fuzzer and bury its report: a
// target that runs one asks libFuzzer from LLVMFuzzerInitialize to discard
// the standard output and error of the code it fuzzes (its own reports
// still appear). A -close_fd_mask given on the command line still wins.
inline void QuietOutput(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char flag[] = "-close_fd_mask=3";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

}  // namespace fuzz
