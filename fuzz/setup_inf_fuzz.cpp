// Fuzzes the setup INF reader over an arbitrary file: the file is opened as
// setup opens zel3eset.inf, then every section's lines are counted and every
// field of every keyed line is read into a buffer of exactly the given size,
// and every line is read as a copy-list file line.
// The input: a buffer-size byte, then the file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/setupkit/inf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const CB kSizes[] = {0, 1, 2, 4, 13, 64, 260, 4096};
  const CB bufferSize = kSizes[in.Byte() & 7];
  const auto file = fuzz::Machine() / "zel3eset.inf";
  fuzz::Write(file, in.Rest());
  if (!FOpenInf(file.c_str(), FALSE, FALSE)) return 0;
  const zel::setupkit::InfFile* inf = zel::setupkit::OpenedInf();
  if (inf == nullptr) __builtin_trap();
  std::vector<char> buffer(bufferSize);
  for (const auto& section : inf->Sections()) {
    if (section.name.find('\0') != std::string::npos) continue;  // no C string names it
    // Lookups find the first section of a name, whatever its case.
    const zel::setupkit::InfSection* first = inf->Section(section.name);
    if (first == nullptr) __builtin_trap();
    if (CLinesFromInfSection(section.name.c_str()) != static_cast<USHORT>(first->lines.size())) __builtin_trap();
    for (const auto& line : section.lines) {
      (void)zel::setupkit::ParseFileLine(line);
      if (line.key.empty() || line.key.find('\0') != std::string::npos) continue;
      for (USHORT field = 0; field <= line.fields.size() + 1; ++field) {
        CB n = CbGetInfSectionKeyField(section.name.c_str(), line.key.c_str(), field, buffer.data(), bufferSize);
        if (bufferSize == 0) continue;
        const std::size_t kept = std::min<std::size_t>(n, bufferSize - 1);
        if (buffer[kept] != '\0' || std::strlen(buffer.data()) > kept) __builtin_trap();
      }
    }
  }
  zel::setupkit::CloseInf();
  return 0;
}
