// The library's resources: the page's template and its strings in English
// (9), German (7) and French (12). The German and French ones carry the
// English texts with a marker, as the library is shipped.
#include "admin/page_resources.h"

#include "admin/gateway_page.h"
#include "platform/ui/dialog.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;
using zel::ui::StringTableEntry;

// Builds the page's dialog template and string table in three languages as constant data and hands
// them to the platform under the library's instance. Two macros each hold one list of items or
// strings, and each language expands them with its own marker, so layout, control ids and string
// ids cannot drift apart between languages. The register call passes both tables on, and the
// unregister call takes them back by the same instance.
constexpr DWORD kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
// Without WS_TABSTOP the Tab key would pass over the check boxes.
constexpr DWORD kCheck = WS_TABSTOP;

// The template's controls; M is the language's marker after each text.
#define ZEL_GATEWAY_PAGE_ITEMS(M)                                                                    \
  {ControlKind::Icon, 1000, nullptr, 6, 6, 18, 20}, {ControlKind::Static, 1001, "", 35, 8, 254, 18}, \
      {ControlKind::Static, IDC_STATIC, "Add&ress Type:" M, 6, 35, 49, 8},                           \
      {ControlKind::Edit, IDC_ADDRESS_TYPE, "", 61, 33, 225, 13, kEdit},                             \
      {ControlKind::GroupBox, IDC_STATIC, "System Administrator" M, 6, 48, 280, 50},                 \
      {ControlKind::Static, IDC_STATIC, "Display &Name:" M, 11, 65, 50, 8},                          \
      {ControlKind::Edit, IDC_POSTMASTER_NAME, "", 61, 63, 220, 13, kEdit},                          \
      {ControlKind::Static, IDC_STATIC, "&Email Address:" M, 11, 80, 49, 8},                         \
      {ControlKind::Edit, IDC_POSTMASTER_ADDRESS, "", 61, 79, 220, 13, kEdit},                       \
      {ControlKind::GroupBox, IDC_STATIC, "Messages to Process" M, 6, 100, 280, 23},                 \
      {ControlKind::CheckBox, IDC_INBOUND, "&In Bound" M, 102, 109, 44, 10, kCheck},                 \
      {ControlKind::CheckBox, IDC_OUTBOUND, "&Out Bound" M, 180, 109, 47, 10, kCheck},               \
      {ControlKind::Static, IDC_STATIC, "&Threads:" M, 6, 134, 30, 8},                               \
      {ControlKind::Edit, IDC_IN_THREADS, "", 89, 129, 74, 13, kEdit},                               \
      {ControlKind::Static, IDC_STATIC, "&Messages Per Thread:" M, 6, 149, 75, 8},                   \
      {ControlKind::Edit, IDC_IN_BATCH, "", 89, 145, 74, 13, kEdit},                                 \
      {ControlKind::Static, IDC_STATIC, "&Sleep per Msg (ms):" M, 6, 164, 77, 10},                   \
      {ControlKind::Edit, IDC_IN_PACING, "", 89, 161, 74, 13, kEdit},                                \
      {ControlKind::Static, IDC_STATIC, "&Polling Interval:" M, 6, 179, 54, 8},                      \
      {ControlKind::Edit, IDC_IN_POLLING, "", 89, 177, 74, 13, kEdit},                               \
      {ControlKind::Static, IDC_STATIC, "&Directory:" M, 6, 194, 35, 8},                             \
      {ControlKind::Edit, IDC_IN_DIRECTORY, "", 45, 192, 118, 13, kEdit},                            \
      {ControlKind::Static, IDC_STATIC, "&Converter:" M, 6, 208, 35, 8},                             \
      {ControlKind::Edit, IDC_IN_POINT, "", 45, 207, 118, 13, kEdit},                                \
      {ControlKind::Edit, IDC_OUT_THREADS, "", 168, 129, 74, 13, kEdit},                             \
      {ControlKind::Edit, IDC_OUT_BATCH, "", 168, 145, 74, 13, kEdit},                               \
      {ControlKind::Edit, IDC_OUT_PACING, "", 168, 161, 74, 13, kEdit},                              \
      {ControlKind::Edit, IDC_OUT_POLLING, "", 168, 177, 74, 13, kEdit},                             \
      {ControlKind::Edit, IDC_OUT_DIRECTORY, "", 168, 192, 118, 13, kEdit}, {                        \
    ControlKind::Edit, IDC_OUT_POINT, "", 168, 207, 118, 13, kEdit                                   \
  }

// The marker is joined to each label by literal concatenation, so it has to be a string literal
// itself: "&Threads:" becomes "&Threads:(GER)". Item order is also the tab order, and a label's &
// key goes to the next control that takes the focus. That is why each label stands right before
// its edit, and why the second column's edits, which have no labels, come after the whole first
// column.
constexpr DialogItemTemplate kEnglish[] = {ZEL_GATEWAY_PAGE_ITEMS("")};
constexpr DialogItemTemplate kGerman[] = {ZEL_GATEWAY_PAGE_ITEMS("(GER)")};
constexpr DialogItemTemplate kFrench[] = {ZEL_GATEWAY_PAGE_ITEMS("(FRN)")};
#undef ZEL_GATEWAY_PAGE_ITEMS

// One dialog id appears three times, told apart by language alone. The languages are bare primary
// values (7, 9, 12), the same form SelectResourceLanguage compares with; an entry tagged with a
// sublanguage would not match there. The size leaves room for the items: the lowest edit ends at
// 207 + 13 = 220 of 226, the widest at 168 + 118 = 286 of 291.
constexpr DialogTemplate kDialogs[] = {
    {IDD_GATEWAY_PAGE, "Dialog", "MS Sans Serif", 8, 0, 0, 291, 226, kGerman, WS_CHILD, LANG_GERMAN},
    {IDD_GATEWAY_PAGE, "Dialog", "MS Sans Serif", 8, 0, 0, 291, 226, kEnglish, WS_CHILD, LANG_ENGLISH},
    {IDD_GATEWAY_PAGE, "Dialog", "MS Sans Serif", 8, 0, 0, 291, 226, kFrench, WS_CHILD, LANG_FRENCH},
};

// A new message needs its id in gateway_page.h and one entry here, which then exists in all three
// languages. Ids 1 to 7 share string block 1; an id of 16 or more would fall into a later block.
#define ZEL_GATEWAY_PAGE_STRINGS(L, M)                                                                           \
  {L, IDS_PAGE_TITLE, "Options" M}, {L, IDS_BLANK_FIELD, "Data field must not be blank." M},                     \
      {L, IDS_MESSAGES_PER_THREAD, "There must be at least one message per thread." M},                          \
      {L, IDS_SLEEP_INTERVAL, "The sleep interval must be five minutes or less." M},                             \
      {L, IDS_THREAD_COUNT, "Thread count must be between 1 and 20." M},                                         \
      {L, IDS_RESTART_GATEWAY, "Your changes will not take affect until you restart the gateway." M}, {          \
    L, IDS_BLOCK_UNREADABLE,                                                                                     \
        "The gateway's settings could not be read. They are kept as they are; this page does not change them." M \
  }

// Unlike the dialog's markers, these start with a space: the German tab title reads "Options
// (GER)".
constexpr StringTableEntry kStrings[] = {
    ZEL_GATEWAY_PAGE_STRINGS(LANG_ENGLISH, ""),
    ZEL_GATEWAY_PAGE_STRINGS(LANG_GERMAN, " (GER)"),
    ZEL_GATEWAY_PAGE_STRINGS(LANG_FRENCH, " (FRN)"),
};
#undef ZEL_GATEWAY_PAGE_STRINGS

}  // namespace

// DllEntryPoint calls this before it creates the application and page objects. The tables have
// static storage, so they last as long as the library stays loaded.
void RegisterPageResources(HINSTANCE instance) {
  zel::ui::RegisterModuleResources(instance, {kDialogs, {}, {}, kStrings});
}

// Called at unload once the page and application objects are gone, so neither outlives its
// resources.
void UnregisterPageResources(HINSTANCE instance) { zel::ui::UnregisterModuleResources(instance); }
