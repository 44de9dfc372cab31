// The record numbers behind a sorted list box, kept position by position
// beside it, so that an entry's record is never read back from its text.
//
//   RecordIndex::Clear       with the list emptied
//   RecordIndex::AddEntry    adds the entry's text to the sorted list and
//                            the record (number and kind) at the position
//                            the list gave it; the entries from there on
//                            move up by one
//   RecordIndex::RemoveAt    removes a position from the index and the list
//   RecordIndex::At          the record of a list position, if any
//   RecordIndex::Selected    the record of the list's current selection
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace zeladdr {

struct IndexedRecord {
  std::int64_t number = 0;
  std::uint8_t kind = 0;
};

class RecordIndex {
 public:
  RecordIndex(HWND dialog, int listId) : dialog_(dialog), listId_(listId) {}

  void Clear();
  // The position the entry took, or -1 when the list refused it.
  int AddEntry(const std::string& text, IndexedRecord record);
  void RemoveAt(int position);
  std::optional<IndexedRecord> At(int position) const;
  std::optional<IndexedRecord> Selected() const;
  int SelectedPosition() const;
  std::size_t size() const { return records_.size(); }

 private:
  HWND dialog_;
  int listId_;
  std::vector<IndexedRecord> records_;
};

}  // namespace zeladdr
