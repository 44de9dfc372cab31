// The record numbers behind a sorted list box.
#include "addressbook/record_index.h"

namespace zeladdr {

// Keeps a vector of records in step with a sorted list box, so that a list position is also an
// index into the vector. Additions and removals change both sides, and lookups read the vector
// alone. The match holds only while the list is changed through this class.
void RecordIndex::Clear() {
  SendDlgItemMessageA(dialog_, listId_, LB_RESETCONTENT, 0, 0);
  records_.clear();
}

int RecordIndex::AddEntry(const std::string& text, IndexedRecord record) {
  auto at =
      static_cast<int>(SendDlgItemMessageA(dialog_, listId_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  // The list reports errors as negative values, which must not become an insert position.
  if (at < 0 || static_cast<std::size_t>(at) > records_.size()) return -1;
  records_.insert(records_.begin() + at, record);
  return at;
}

void RecordIndex::RemoveAt(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= records_.size()) return;
  records_.erase(records_.begin() + position);
  SendDlgItemMessageA(dialog_, listId_, LB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

std::optional<IndexedRecord> RecordIndex::At(int position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= records_.size()) return std::nullopt;
  return records_[static_cast<std::size_t>(position)];
}

int RecordIndex::SelectedPosition() const {
  return static_cast<int>(SendDlgItemMessageA(dialog_, listId_, LB_GETCURSEL, 0, 0));
}

// Without a selection the list answers -1, which At turns into nullopt.
std::optional<IndexedRecord> RecordIndex::Selected() const { return At(SelectedPosition()); }

}  // namespace zeladdr
