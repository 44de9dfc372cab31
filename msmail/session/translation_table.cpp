// The character translation table UNIX.ICV.
#include "msmail/session/translation_table.h"

#include "platform/dos/files.h"

namespace mlsess {

// Replaces bytes through a 256-entry table that is either the identity or loaded from a file.
// ReadTranslationTable passes the record it read to ParseTranslationTable, and TranslateLine
// applies the result. The caller's table is filled only after both read and close succeed, so an
// error leaves it as it was.
TranslationTable IdentityTable() {
  TranslationTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(i);
  return t;
}

std::string TranslateLine(std::string_view line, const TranslationTable& table) {
  std::string out(line);
  // The inner cast keeps the index within 0 to 255, since a signed char holding 0xE4 would be
  // negative.
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

bool ParseTranslationTable(std::string_view bytes, TranslationTable* table) {
  if (bytes.size() < kTranslationTableSize) return false;
  for (std::size_t i = 0; i < kTranslationTableSize; ++i) (*table)[i] = static_cast<unsigned char>(bytes[i]);
  return true;
}

WORD ReadTranslationTable(std::string_view path, TranslationTable* table) {
  namespace dos = zel::dos;
  dos::Handle h = -1;
  // Read only: the table is never written, and a read-only copy must serve.
  if (WORD err = dos::Open(path, dos::Access::Read, dos::Share::Compat, 0, &h)) return err;
  char record[kTranslationTableSize];
  WORD err = dos::ReadRecord(h, record, sizeof record);
  // Closed even when the read failed, and the read error takes precedence.
  WORD closeErr = dos::Close(h);
  if (err) return err;
  if (closeErr) return closeErr;
  ParseTranslationTable(std::string_view(record, sizeof record), table);
  return 0;
}

}  // namespace mlsess
