// The message store: folders, messages saved whole, contents tables,
// copy, move and delete, submit, and new-mail notifications across processes.
#include "platform/mapi/store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/mapi/tests/store_test_util.h"
#include "platform/win32/time.h"

namespace zel::mapi {
namespace {

using testing::BinaryProp;
using testing::OpenFolderByProp;
using testing::PutMessage;
using testing::SetString;
using testing::StringProp;
using testing::Subjects;

// Starts each test with a new store and its two gateway folders open. The tests go through the
// public interfaces and mostly open things a second time by entry identifier, so that they check
// what was stored and not what an open object still remembers.
class StoreTest : public testing::FreshMachine {
 protected:
  void SetUp() override {
    // Has to come first, as the store is opened on the machine that the base class prepares.
    FreshMachine::SetUp();
    ASSERT_EQ(OpenMachineStore(store_.put()), S_OK);
    // The folders are found by the identifiers the store publishes as properties, not by their
    // names.
    in_ = OpenFolderByProp(store_.get(), PR_GW_MTSIN_ENTRYID);
    out_ = OpenFolderByProp(store_.get(), PR_GW_MTSOUT_ENTRYID);
    ASSERT_TRUE(in_ && out_);
  }

  ComPtr<IMsgStore> store_;
  ComPtr<IMAPIFolder> in_, out_;
};

// Opens a message by identifier for changing. It gives an empty pointer if the entry can't be
// opened or is something other than a message, so callers test the pointer before using it.
ComPtr<IMessage> OpenMessage(IMsgStore* store, const std::string& id) {
  ComPtr<IUnknown> unknown;
  ULONG type = 0;
  if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                              nullptr, MAPI_MODIFY, &type, unknown.put())) ||
      type != MAPI_MESSAGE)
    return {};
  // The reference moves from unknown to the result, so it is neither counted twice nor dropped on
  // return.
  return ComPtr<IMessage>(static_cast<IMessage*>(unknown.release()));
}

TEST_F(StoreTest, FreshStoreHasGatewayFoldersUnderTheRoot) {
  EXPECT_EQ(StringProp(in_.get(), PR_DISPLAY_NAME_A), "MTS-IN");
  EXPECT_EQ(StringProp(out_.get(), PR_DISPLAY_NAME_A), "MTS-OUT");
  ComPtr<IUnknown> unknown;
  ULONG type = 0;
  // An empty identifier opens the root folder of the store.
  ASSERT_EQ(store_->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, unknown.put()), S_OK);
  EXPECT_EQ(type, MAPI_FOLDER);
  auto* root = static_cast<IMAPIFolder*>(unknown.get());
  ComPtr<IMAPITable> table;
  ASSERT_EQ(root->GetHierarchyTable(0, table.put()), S_OK);
  TagArray columns;
  MakeTagArray({PR_DISPLAY_NAME_A, PR_ENTRYID}, columns);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows), S_OK);
  RowSet own(rows);
  // Exactly the two gateway folders, in this order; the archive folder of a later test is not
  // there from the start.
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "MTS-IN");
  EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, "MTS-OUT");
  // The hierarchy table and the store's own property must name the same folder, or a client would
  // get different folders depending on how it looked.
  EXPECT_EQ(testing::Bytes(rows->aRow[1].lpProps[1].Value.bin), BinaryProp(store_.get(), PR_GW_MTSOUT_ENTRYID));
}

// Nests a message in an attachment, with an attachment of its own inside, saves once at the top
// and checks every level after opening it again.
TEST_F(StoreTest, SavedMessageComesBackWholeWithRecipientsAttachmentsAndEmbeddedMessage) {
  ComPtr<IMessage> message;
  ASSERT_EQ(out_->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, message.put()), S_OK);
  EXPECT_EQ(BinaryProp(message.get(), PR_ENTRYID), "");  // no identifier before the first save
  ASSERT_EQ(SetString(message.get(), PR_MESSAGE_CLASS, "ENVELOPE.IPM"), S_OK);
  SPropValue recipient[2] = {};
  recipient[0].ulPropTag = PR_DISPLAY_NAME_A;
  recipient[0].Value.lpszA = const_cast<LPSTR>("Ann");
  recipient[1].ulPropTag = PR_RECIPIENT_TYPE;
  recipient[1].Value.l = MAPI_TO;
  AdrList list;
  LPVOID block = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(CbNewADRLIST(1), &block), S_OK);
  list.reset(static_cast<LPADRLIST>(block));
  list->cEntries = 1;
  // Each row's values are a block of their own, because AdrList frees rows one by one along with
  // the list.
  ASSERT_EQ(ScDupPropset(2, recipient, MAPIAllocateBuffer, &list->aEntries[0].rgPropVals), S_OK);
  list->aEntries[0].cValues = 2;
  ASSERT_EQ(message->ModifyRecipients(0, list.get()), S_OK);
  ULONG number = 0;
  ComPtr<IAttach> attach;
  ASSERT_EQ(message->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  SPropValue method{};
  method.ulPropTag = PR_ATTACH_METHOD;
  // The method marks the attachment as one that holds a message; the message itself is made by
  // OpenProperty below.
  method.Value.l = ATTACH_EMBEDDED_MSG;
  ASSERT_EQ(HrSetOneProp(attach.get(), &method), S_OK);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put()), S_OK);
  ASSERT_EQ(SetString(static_cast<IMessage*>(unknown.get()), PR_SUBJECT, "inner"), S_OK);
  {
    // The embedded message's own attachment by value, bytes and all.
    ComPtr<IAttach> byValue;
    ULONG inner = 0;
    ASSERT_EQ(static_cast<IMessage*>(unknown.get())->CreateAttach(nullptr, 0, &inner, byValue.put()), S_OK);
    SPropValue data{};
    data.ulPropTag = PR_ATTACH_DATA_BIN;
    // The length is 5, without the literal's terminating zero, which would otherwise come back as
    // a sixth byte.
    data.Value.bin = {5, reinterpret_cast<LPBYTE>(const_cast<char*>("12345"))};
    ASSERT_EQ(HrSetOneProp(byValue.get(), &data), S_OK);
  }
  unknown.reset();
  attach.reset();
  // The only save in the test. Neither the embedded message nor an attachment is saved by itself;
  // all of them are stored with the outer message.
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  std::string id = BinaryProp(message.get(), PR_ENTRYID);
  // The damaged-identifier test below relies on this length when it cuts off one byte.
  ASSERT_EQ(id.size(), 32u);
  // The record key and the entry identifier are the same bytes, so either can be used to compare
  // messages.
  EXPECT_EQ(BinaryProp(message.get(), PR_RECORD_KEY), id);
  EXPECT_EQ(BinaryProp(message.get(), PR_PARENT_ENTRYID), BinaryProp(store_.get(), PR_GW_MTSOUT_ENTRYID));
  // Let go so that what follows is read from the store and not from this object.
  message.reset();

  ComPtr<IMessage> again = OpenMessage(store_.get(), id);
  ASSERT_TRUE(again);
  EXPECT_EQ(StringProp(again.get(), PR_MESSAGE_CLASS), "ENVELOPE.IPM");
  ComPtr<IMAPITable> recipients;
  ASSERT_EQ(again->GetRecipientTable(0, recipients.put()), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(recipients.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  RowSet own(rows);
  ASSERT_EQ(rows->cRows, 1u);
  LPSPropValue name = PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_DISPLAY_NAME_A);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->Value.lpszA, "Ann");
  ASSERT_EQ(again->OpenAttach(0, nullptr, MAPI_MODIFY, attach.put()), S_OK);
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_MODIFY, unknown.put()), S_OK);
  EXPECT_EQ(StringProp(static_cast<IMessage*>(unknown.get()), PR_SUBJECT), "inner");
  ComPtr<IAttach> byValue;
  ASSERT_EQ(static_cast<IMessage*>(unknown.get())->OpenAttach(0, nullptr, 0, byValue.put()), S_OK);
  EXPECT_EQ(BinaryProp(byValue.get(), PR_ATTACH_DATA_BIN), "12345");
}

// The table is opened while the folder is still empty and kept open while messages are added.
TEST_F(StoreTest, ContentsTableListsMessagesInOrderAndSeesNewOnesFromTheBeginning) {
  ComPtr<IMAPITable> table;
  ASSERT_EQ(out_->GetContentsTable(MAPI_DEFERRED_ERRORS, table.put()), S_OK);
  TagArray columns;
  MakeTagArray({PR_ENTRYID}, columns);
  ASSERT_EQ(table->SetColumns(columns.get(), TBL_BATCH), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
  EXPECT_EQ(rows->cRows, 0u);
  FreeProws(rows);

  // Created but never saved, so it must not show up in the rows or the subjects below.
  ComPtr<IMessage> unsaved;
  ASSERT_EQ(out_->CreateMessage(nullptr, 0, unsaved.put()), S_OK);
  std::string a = PutMessage(out_.get(), "a");
  std::string b = PutMessage(out_.get(), "b");
  PutMessage(in_.get(), "elsewhere");
  std::string c = PutMessage(out_.get(), "c");
  // Going back to the beginning is what brings in the messages saved since the table was opened.
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  ASSERT_EQ(table->QueryRows(2, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(testing::Bytes(rows->aRow[0].lpProps[0].Value.bin), a);
  EXPECT_EQ(testing::Bytes(rows->aRow[1].lpProps[0].Value.bin), b);
  FreeProws(rows);
  ASSERT_EQ(table->QueryRows(2, 0, &rows), S_OK);  // the next batch goes on where this one ended
  // Three messages less the two already read; a batch smaller than asked for is no error. The one
  // put in MTS-IN is not listed.
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_EQ(testing::Bytes(rows->aRow[0].lpProps[0].Value.bin), c);
  FreeProws(rows);
  EXPECT_EQ(Subjects(out_.get()), (std::vector<std::string>{"a", "b", "c"}));
}

// Reads one row at a time and deletes it before reading the next, so the folder shrinks in front
// of the cursor.
TEST_F(StoreTest, ARowDeletedBeforeTheCursorMakesNoRowBeSkipped) {
  std::vector<std::string> ids;
  for (const char* subject : {"a", "b", "c", "d"}) ids.push_back(PutMessage(out_.get(), subject));
  ComPtr<IMAPITable> table;
  ASSERT_EQ(out_->GetContentsTable(0, table.put()), S_OK);
  TagArray columns;
  MakeTagArray({PR_SUBJECT}, columns);
  ASSERT_EQ(table->SetColumns(columns.get(), 0), S_OK);
  std::vector<std::string> read;
  for (;;) {
    LPSRowSet rows = nullptr;
    // A cursor kept as a plain row count would stand at 1 after reading "a". With "a" deleted, row
    // 1 is "c", and "b" would be passed over.
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    RowSet own(rows);
    if (rows->cRows == 0) break;
    read.push_back(rows->aRow[0].lpProps[0].Value.lpszA);
    // The reader deletes what it took, as the gateway does.
    ENTRYLIST list{1, nullptr};
    // The subject just read is the last one in the list, so its identifier has the same index: one
    // subject read means ids[0].
    SBinary bin{static_cast<ULONG>(ids[read.size() - 1].size()), reinterpret_cast<LPBYTE>(ids[read.size() - 1].data())};
    list.lpbin = &bin;
    ASSERT_EQ(out_->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(StoreTest, FailedSaveLeavesNothingStored) {
  // Every allocation of the save in turn fails; each failure must leave the
  // folder as it was, and the save that finally succeeds stores the message whole.
  ComPtr<IMessage> message;
  ASSERT_EQ(out_->CreateMessage(nullptr, 0, message.put()), S_OK);
  ASSERT_EQ(SetString(message.get(), PR_SUBJECT, "whole"), S_OK);
  ULONG number = 0;
  ComPtr<IAttach> attach;
  ASSERT_EQ(message->CreateAttach(nullptr, 0, &number, attach.put()), S_OK);
  ASSERT_EQ(SetString(attach.get(), PR_ATTACH_FILENAME, "A.TXT"), S_OK);
  // Starts as a failure so that the loop is entered.
  HRESULT hr = E_FAIL;
  int failures = 0;
  // n moves the failing allocation one step further each round until the save gets through. The
  // bound of 200 only keeps a save that never succeeds from looping forever.
  for (ULONG n = 1; n < 200 && FAILED(hr); ++n) {
    FailAllocationAfter(n);
    hr = message->SaveChanges(KEEP_OPEN_READWRITE);
    // Switched off before Subjects runs, as that makes allocations of its own.
    FailAllocationAfter(0);
    if (FAILED(hr)) {
      ++failures;
      ASSERT_EQ(Subjects(out_.get()), std::vector<std::string>{}) << "after failure " << n;
    }
  }
  ASSERT_EQ(hr, S_OK);
  // Shows that failures really happened at several points; if the first save had succeeded, the
  // loop would have proved nothing.
  EXPECT_GT(failures, 3);
  // One message and not several: the failed rounds left no copies behind, and the same open object
  // could still be saved.
  EXPECT_EQ(Subjects(out_.get()), std::vector<std::string>{"whole"});
}

// The message object stays open while its entry is deleted through the folder.
TEST_F(StoreTest, SavingADeletedMessageFails) {
  ComPtr<IMessage> message;
  ASSERT_EQ(out_->CreateMessage(nullptr, 0, message.put()), S_OK);
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  std::string id = BinaryProp(message.get(), PR_ENTRYID);
  SBinary bin{static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())};
  ENTRYLIST list{1, &bin};
  ASSERT_EQ(out_->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  // The save must not bring the deleted message back under its old identifier.
  EXPECT_EQ(message->SaveChanges(0), MAPI_E_OBJECT_DELETED);
  EXPECT_EQ(out_->DeleteMessages(&list, 0, nullptr, 0), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(OpenMessage(store_.get(), id));
}

// Follows one message from MTS-OUT to the archive and from there, as a copy, to MTS-IN.
TEST_F(StoreTest, MoveToArchiveCopyAndDelete) {
  ComPtr<IUnknown> unknown;
  ULONG type = 0;
  ASSERT_EQ(store_->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, unknown.put()), S_OK);
  auto* root = static_cast<IMAPIFolder*>(unknown.get());
  ComPtr<IMAPIFolder> archive;
  ASSERT_EQ(root->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("ARCHIVE"), nullptr, nullptr, MAPI_DEFERRED_ERRORS,
                               archive.put()),
            S_OK);
  ComPtr<IMAPIFolder> twice;
  // Folder names are compared without regard to case, so "archive" collides with "ARCHIVE".
  EXPECT_EQ(root->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("archive"), nullptr, nullptr, 0, twice.put()),
            MAPI_E_COLLISION);
  std::string a = PutMessage(out_.get(), "a");
  std::string b = PutMessage(out_.get(), "b");
  std::string stranger = "not an entry identifier of this store at all!";
  SBinary bins[] = {{static_cast<ULONG>(a.size()), reinterpret_cast<LPBYTE>(a.data())},
                    {static_cast<ULONG>(stranger.size()), reinterpret_cast<LPBYTE>(stranger.data())}};
  // Both lists use the same array: one stops after the message, mixed goes on to the identifier
  // that is not from this store.
  ENTRYLIST one{1, bins}, mixed{2, bins};
  ASSERT_EQ(out_->CopyMessages(&one, nullptr, archive.get(), 0, nullptr, MESSAGE_MOVE), S_OK);
  EXPECT_EQ(Subjects(out_.get()), std::vector<std::string>{"b"});
  EXPECT_EQ(Subjects(archive.get()), std::vector<std::string>{"a"});
  // The message is found in the archive by the identifier it had before the move, so moving keeps
  // identifiers. The bad entry turns the result into a warning and does not stop the good one from
  // being copied.
  EXPECT_EQ(archive->CopyMessages(&mixed, nullptr, in_.get(), 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
  // Without MESSAGE_MOVE the source folder keeps its message.
  EXPECT_EQ(Subjects(archive.get()), std::vector<std::string>{"a"});
  EXPECT_EQ(Subjects(in_.get()), std::vector<std::string>{"a"});
  EXPECT_EQ(out_->DeleteMessages(&one, 0, nullptr, 0), MAPI_E_NOT_FOUND);  // no longer in MTS-OUT
}

// Submitting stands in for the save, and the message stays in its folder.
TEST_F(StoreTest, SubmittedMessageIsSavedMarkedAndKept) {
  ComPtr<IMessage> message;
  ASSERT_EQ(in_->CreateMessage(nullptr, 0, message.put()), S_OK);
  ASSERT_EQ(SetString(message.get(), PR_SUBJECT, "in"), S_OK);
  // SaveChanges is never called here, so the identifier read next exists only because submitting
  // saved the message.
  ASSERT_EQ(message->SubmitMessage(FORCE_SUBMIT), S_OK);
  std::string id = BinaryProp(message.get(), PR_ENTRYID);
  ComPtr<IMessage> again = OpenMessage(store_.get(), id);
  ASSERT_TRUE(again);
  LPSPropValue flags = nullptr;
  ASSERT_EQ(HrGetOneProp(again.get(), PR_MESSAGE_FLAGS, &flags), S_OK);
  // Tested as a bit, because the property can hold other flags too.
  EXPECT_TRUE(flags->Value.l & MSGFLAG_SUBMIT);
  MAPIFreeBuffer(flags);
  EXPECT_EQ(Subjects(in_.get()), std::vector<std::string>{"in"});
}

TEST_F(StoreTest, SavesGiveCreationAndLastModificationTimes) {
  // The two times differ only in the low half, so both halves are compared below.
  FILETIME t1 = {1000, 30000000}, t2 = {2000, 30000000};
  ZelSetSystemTime(&t1);
  ComPtr<IMessage> message;
  ASSERT_EQ(out_->CreateMessage(nullptr, 0, message.put()), S_OK);
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  ZelSetSystemTime(&t2);
  ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  // The set time is not bound to this test, so it has to be dropped before the next one.
  ZelSetSystemTime(nullptr);
  ComPtr<IMessage> again = OpenMessage(store_.get(), BinaryProp(message.get(), PR_ENTRYID));
  ASSERT_TRUE(again);
  // The second save at t2 may move only the modification time; the creation time stays at t1.
  for (auto [tag, expected] : {std::pair{PR_CREATION_TIME, t1}, std::pair{PR_LAST_MODIFICATION_TIME, t2}}) {
    LPSPropValue v = nullptr;
    ASSERT_EQ(HrGetOneProp(again.get(), tag, &v), S_OK);
    EXPECT_EQ(v->Value.ft.dwLowDateTime, expected.dwLowDateTime);
    EXPECT_EQ(v->Value.ft.dwHighDateTime, expected.dwHighDateTime);
    MAPIFreeBuffer(v);
  }
}

// A sink that counts new-mail notifications and keeps the last message's identifier.
class CountingSink final : public RefCounted<IMAPIAdviseSink> {
 public:
  // May be called from a thread other than the test's, which is why last is guarded and calls is
  // atomic.
  ULONG OnNotify(ULONG count, LPNOTIFICATION n) override {
    for (ULONG i = 0; i < count; ++i)
      if (n[i].ulEventType == fnevNewMail) {
        std::lock_guard<std::mutex> lock(mutex);
        // The identifier is written before calls goes up, so a test that has seen the count finds
        // the matching identifier.
        last.assign(reinterpret_cast<const char*>(n[i].info.newmail.lpEntryID), n[i].info.newmail.cbEntryID);
        ++calls;
      }
    return 0;
  }
  // Polls up to 200 times with 20 ms between, about four seconds, and then answers false, so a
  // lost notification fails the test instead of hanging it.
  bool WaitFor(int n) {
    for (int i = 0; i < 200 && calls.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return calls.load() >= n;
  }
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::string last;

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIAdviseSink; }
};

TEST_F(StoreTest, NewMailInTheWatchedFolderIsNotifiedAlsoFromAnotherProcess) {
  PutMessage(out_.get(), "before");  // mail from before the advise is not news
  ComPtr<CountingSink> sink(new CountingSink);
  std::string outId = BinaryProp(store_.get(), PR_GW_MTSOUT_ENTRYID);
  ULONG connection = 0;
  ASSERT_EQ(store_->Advise(static_cast<ULONG>(outId.size()), reinterpret_cast<LPENTRYID>(outId.data()), fnevNewMail,
                           sink.get(), &connection),
            S_OK);
  // Goes to a folder that is not watched. If it were reported, it would be the first call, and the
  // identifier check below could see the wrong message.
  PutMessage(in_.get(), "other folder");
  std::string here = PutMessage(out_.get(), "here");
  ASSERT_TRUE(sink->WaitFor(1));
  {
    std::lock_guard<std::mutex> lock(sink->mutex);
    EXPECT_EQ(sink->last, here);
  }

  // The child opens the store anew and does not use the parent's pointers, as a separate program
  // would.
  pid_t child = fork();
  if (child == 0) {
    ComPtr<IMsgStore> store;
    bool ok = SUCCEEDED(OpenMachineStore(store.put()));
    ComPtr<IMAPIFolder> out = ok ? OpenFolderByProp(store.get(), PR_GW_MTSOUT_ENTRYID) : ComPtr<IMAPIFolder>();
    ok = out && !PutMessage(out.get(), "from the child").empty();
    // _exit ends the child at once; returning would run the rest of the test and its cleanup a
    // second time on the same store.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Checked first, so that a child that failed to write is not taken for a lost notification.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The second call is the child's message; "before" and the mail in MTS-IN are not expected among
  // the calls.
  EXPECT_TRUE(sink->WaitFor(2));
  EXPECT_EQ(Subjects(out_.get()), (std::vector<std::string>{"before", "here", "from the child"}));
  EXPECT_EQ(store_->Unadvise(connection), S_OK);
  // A connection can be ended once; after that its number is unknown.
  EXPECT_EQ(store_->Unadvise(connection), MAPI_E_NOT_FOUND);
}

TEST_F(StoreTest, AChildProcessSeesWhatTheParentSaved) {
  PutMessage(out_.get(), "parent's");
  ComPtr<IMessage> unsaved;
  ASSERT_EQ(out_->CreateMessage(nullptr, 0, unsaved.put()), S_OK);
  // Held only in the parent's memory, so the child must find the saved message and no other.
  ASSERT_EQ(SetString(unsaved.get(), PR_SUBJECT, "not saved"), S_OK);
  pid_t child = fork();
  if (child == 0) {
    ComPtr<IMsgStore> store;
    bool ok = SUCCEEDED(OpenMachineStore(store.put()));
    ComPtr<IMAPIFolder> out = ok ? OpenFolderByProp(store.get(), PR_GW_MTSOUT_ENTRYID) : ComPtr<IMAPIFolder>();
    // The child can't report through the test framework, so the comparison is passed back as its
    // exit code.
    _exit(out && Subjects(out.get()) == std::vector<std::string>{"parent's"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(StoreTest, DamagedEntryIdentifiersAreRefused) {
  std::string id = PutMessage(out_.get(), "x");
  ComPtr<IUnknown> unknown;
  ULONG type = 0;
  // One byte short of the full 32, so it is refused by its form, before anything is looked up.
  EXPECT_EQ(store_->OpenEntry(31, reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0, &type, unknown.put()),
            MAPI_E_INVALID_ENTRYID);
  // The length and the remaining bytes stay as they were, so this one passes as an identifier and
  // fails only because no such message exists.
  id[24] = 0x7F;  // a message number that was never given
  EXPECT_EQ(store_->OpenEntry(32, reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0, &type, unknown.put()),
            MAPI_E_NOT_FOUND);
}

}  // namespace
}  // namespace zel::mapi
