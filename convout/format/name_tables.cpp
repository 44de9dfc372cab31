/*
 * Maps numbers to fixed names and back for dates, trace actions, priorities and importances.
 * Writing goes through NameOf, which computes a row index, so the rows of a table must ascend
 * without gaps. Reading goes through HrLookupName, which compares row by row. The priority and
 * importance functions bind one table each to these two paths.
 */
#include "convout/format/name_tables.h"

#include <cstdio>
#include <cstring>

#include "convout/format/formatted_value.h"
#include "platform/win32/errors.h"

namespace zel::msgfile {
namespace {
// The comma and blank belong to the name: weekdays are 5 bytes and months 4, the widths the date
// parser copies before it compares.
constexpr NameEntry kWeekdayRows[] = {{0, "Sun, "}, {1, "Mon, "}, {2, "Tue, "}, {3, "Wed, "},
                                      {4, "Thu, "}, {5, "Fri, "}, {6, "Sat, "}};
constexpr NameEntry kMonthRows[] = {{1, "Jan "}, {2, "Feb "}, {3, "Mar "}, {4, "Apr "},  {5, "May "},  {6, "Jun "},
                                    {7, "Jul "}, {8, "Aug "}, {9, "Sep "}, {10, "Oct "}, {11, "Nov "}, {12, "Dec "}};
constexpr NameEntry kActionRows[] = {{-2, "Expanded"}, {-1, "Redirected"}, {0, "Relayed"}, {1, "Rerouted"}};
constexpr NameEntry kPriorityRows[] = {{-1, "Non-Urgent"}, {0, "Normal"}, {1, "Urgent"}};
constexpr NameEntry kImportanceRows[] = {{0, "Low"}, {1, "Normal"}, {2, "High"}};
}  // namespace

const std::span<const NameEntry> kWeekdays(kWeekdayRows);
const std::span<const NameEntry> kMonths(kMonthRows);
const std::span<const NameEntry> kTraceActions(kActionRows);
const std::span<const NameEntry> kPriorities(kPriorityRows);
const std::span<const NameEntry> kImportances(kImportanceRows);

const char* NameOf(std::span<const NameEntry> table, LONG value) {
  if (table.empty()) return nullptr;
  // In 64 bits: any LONG a message carries, less a negative first value,
  // would overflow.
  const long long index = static_cast<long long>(value) - table.front().value;
  // kTraceActions starts at -2, so the value 1 gives index 3, "Rerouted", and -3 gives index -1
  // and nullptr.
  if (index < 0 || static_cast<unsigned long long>(index) >= table.size()) return nullptr;
  return table[static_cast<size_t>(index)].name;
}

}  // namespace zel::msgfile

using zel::msgfile::NameEntry;

// 0 is also a real value in some tables ("Relayed", "Low"), so only the result code tells a miss
// from a match.
HRESULT HrLookupName(const char* text, ULONG rows, const NameEntry* table, LONG* value) {
  *value = 0;
  if (text == nullptr) return E_FAIL;
  for (ULONG i = 0; i < rows; ++i) {
    if (std::strcmp(text, table[i].name) == 0) {
      *value = table[i].value;
      return S_OK;
    }
  }
  return E_FAIL;
}

// Priorities and importances need their own lookups: "Normal" is 0 in the first table and 1 in the
// second.
HRESULT HrLookupPriority(const char* text, LONG* value) {
  return HrLookupName(text, static_cast<ULONG>(zel::msgfile::kPriorities.size()), zel::msgfile::kPriorities.data(),
                      value);
}

HRESULT HrLookupImportance(const char* text, LONG* value) {
  return HrLookupName(text, static_cast<ULONG>(zel::msgfile::kImportances.size()), zel::msgfile::kImportances.data(),
                      value);
}

namespace {
HRESULT NameValue(std::span<const NameEntry> table, LONG value, LPSTR* text) {
  zel::msgfile::FormattedValue out;
  if (FAILED(out.Allocate())) return E_OUTOFMEMORY;
  // The longest name has 10 characters and the longest LONG 11, so neither is cut at 81 bytes.
  if (const char* name = zel::msgfile::NameOf(table, value))
    std::snprintf(out.get(), zel::msgfile::kFormattedValueSize, "%s", name);
  else
    std::snprintf(out.get(), zel::msgfile::kFormattedValueSize, "%ld", static_cast<long>(value));
  *text = out.release();
  return S_OK;
}
}  // namespace

HRESULT HrPriorityName(LONG value, LPSTR* text) { return NameValue(zel::msgfile::kPriorities, value, text); }
HRESULT HrImportanceName(LONG value, LPSTR* text) { return NameValue(zel::msgfile::kImportances, value, text); }
