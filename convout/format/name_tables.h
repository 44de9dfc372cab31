// The name tables of the text message file: weekdays, months, trace
// actions, priorities and importances.
//
// The writer looks a name up by value (the row index follows from the
// lowest value), the reader by exact, case-sensitive name.
#pragma once

#include <span>

#include "platform/win32/types.h"

namespace zel::msgfile {

struct NameEntry {
  LONG value;
  const char* name;
};

extern const std::span<const NameEntry> kWeekdays;      // 0 "Sun, " .. 6 "Sat, "
extern const std::span<const NameEntry> kMonths;        // 1 "Jan " .. 12 "Dec "
extern const std::span<const NameEntry> kTraceActions;  // -2 "Expanded" .. 1 "Rerouted"
extern const std::span<const NameEntry> kPriorities;    // -1 "Non-Urgent", 0 "Normal", 1 "Urgent"
extern const std::span<const NameEntry> kImportances;   // 0 "Low", 1 "Normal", 2 "High"

// The name of a value, or nullptr when the value lies outside the table.
const char* NameOf(std::span<const NameEntry> table, LONG value);

}  // namespace zel::msgfile

// Linear search by exact name; not found: E_FAIL with value 0.
HRESULT HrLookupName(const char* text, ULONG rows, const zel::msgfile::NameEntry* table, LONG* value);
HRESULT HrLookupPriority(const char* text, LONG* value);
HRESULT HrLookupImportance(const char* text, LONG* value);

// The priority and importance names in new MAPI buffers of 81 bytes. A
// value outside the table is written as its decimal number, so that no
// line is lost; the reader then refuses the file rather than guessing.
HRESULT HrPriorityName(LONG value, LPSTR* text);
HRESULT HrImportanceName(LONG value, LPSTR* text);
