// Conformance: in-memory messages answer GetProps, SetProps, DeleteProps,
// OpenProperty, recipients, attachments and CopyTo as a store's do.
#include "platform/mapi/message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/mapi/prop_values.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

using zel::mapi::ComPtr;
using zel::mapi::LiveBufferCount;

namespace {

using zel::mapi::BinaryValue;
using zel::mapi::LongValue;
using zel::mapi::StringValue;

// Gives each test an empty in-memory message and checks at the end that every MAPI buffer
// allocated since SetUp was freed. Results therefore have to go into owners such as PropArray or
// be freed by hand, or the test fails in TearDown even when its own checks pass.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the message exists, so buffers the message itself holds count as leaks if they
    // outlive it.
    live_ = LiveBufferCount();
    ASSERT_EQ(zel::mapi::CreateMemoryMessage(message_.put()), S_OK);
  }
  void TearDown() override {
    // The threshold and the failing allocation are set by free functions and not per message, so a
    // test that changes them would otherwise affect the next one.
    zel::mapi::SetLargePropertyThreshold(zel::mapi::kNoLargePropertyLimit);
    zel::mapi::FailAllocationAfter(0);
    // The message has to go before the count is compared, since its stored values may still hold
    // buffers.
    message_.reset();
    EXPECT_EQ(LiveBufferCount(), live_) << "MAPI buffers leaked";
  }

  // Stores values that are all expected to be accepted. The ASSERT ends only this helper, not the
  // calling test, so later checks still run after a failure here.
  void Set(IMAPIProp* object, std::initializer_list<SPropValue> values) {
    // SetProps wants a pointer it could write through, and an initializer list gives only const
    // elements, hence the copy.
    std::vector<SPropValue> v(values);
    LPSPropProblemArray problems = nullptr;
    ASSERT_EQ(object->SetProps(static_cast<ULONG>(v.size()), v.data(), &problems), S_OK);
    EXPECT_EQ(problems, nullptr);
  }

  // GetProps of the given tags; returns the result code, fills values.
  HRESULT Get(IMAPIProp* object, std::initializer_list<ULONG> tags, zel::mapi::PropArray& values, ULONG& count) {
    // Returns MAPI_W_ERRORS_RETURNED to the caller as it is, so a test can tell a complete answer
    // from one with error values in it.
    zel::mapi::TagArray list;
    EXPECT_EQ(zel::mapi::MakeTagArray(tags, list), S_OK);
    LPSPropValue out = nullptr;
    HRESULT hr = object->GetProps(list.get(), 0, &count, &out);
    // Taken over whatever hr says, because a call that answers with a warning also returns an
    // array to free.
    values.reset(out);
    return hr;
  }

  std::string ReadStream(IMAPIProp* object, ULONG tag) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object->OpenProperty(tag, &IID_IStream, STGM_READ, 0, unknown.put()), S_OK);
    if (!unknown) return "<none>";
    // Borrowed from unknown, which holds the only reference and must stay set while the loop
    // reads.
    auto* stream = static_cast<IStream*>(unknown.get());
    std::string bytes;
    char chunk[1000];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &n)) && n > 0) bytes.append(chunk, n);
    return bytes;
  }

  ComPtr<IMessage> message_;
  long live_ = 0;
};

// Each case asks for a single tag, so the one slot in the answer shows the rule for that tag
// alone.
TEST_F(MessageTest, GetPropsAnswersEachTagByItsRules) {
  Set(message_.get(),
      {StringValue(PR_SUBJECT, "Hi"), LongValue(PR_IMPORTANCE, 2), BinaryValue(PR_ENTRYID, std::string(100, 'x'))});
  // Set only after the 100-byte value is stored, because SetProps applies the same limit and would
  // have refused it.
  zel::mapi::SetLargePropertyThreshold(50);
  struct Case {
    ULONG asked;
    ULONG answeredTag;
    SCODE error;  // S_OK: the value itself
  } cases[] = {
      {PR_SUBJECT, PR_SUBJECT, S_OK},
      {PROP_TAG(PT_UNSPECIFIED, 0x0017), PR_IMPORTANCE, S_OK},                       // the stored type
      {PR_BODY, PROP_TAG(PT_ERROR, 0x1000), MAPI_E_NOT_FOUND},                       // missing
      {PROP_TAG(PT_UNICODE, 0x0037), PROP_TAG(PT_ERROR, 0x0037), MAPI_E_NOT_FOUND},  // no conversion yet
      {PROP_TAG(PT_STRING8, 0x0017), PROP_TAG(PT_ERROR, 0x0017), MAPI_E_NOT_FOUND},  // other type
      {PR_ENTRYID, PROP_TAG(PT_ERROR, 0x0FFF), MAPI_E_NOT_ENOUGH_MEMORY},            // above the threshold
  };
  for (const Case& c : cases) {
    zel::mapi::PropArray values;
    ULONG count = 0;
    HRESULT hr = Get(message_.get(), {c.asked}, values, count);
    SCOPED_TRACE(testing::Message() << std::hex << c.asked);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(values->ulPropTag, c.answeredTag);
    if (c.error == S_OK) {
      EXPECT_EQ(hr, S_OK);
    } else {
      // A warning, not a failure: the array is still returned, and the reason is in the slot of
      // the property that could not be given.
      EXPECT_EQ(hr, MAPI_W_ERRORS_RETURNED);
      EXPECT_EQ(values->Value.err, c.error);
    }
  }
  // A large value is still there as a stream.
  EXPECT_EQ(ReadStream(message_.get(), PR_ENTRYID), std::string(100, 'x'));
}

// With no tag list the caller gets what is stored, so the order of the values is part of the
// contract.
TEST_F(MessageTest, NullTagListGivesEveryValueInTheOrderSet) {
  Set(message_.get(), {LongValue(PR_IMPORTANCE, 1), StringValue(PR_SUBJECT, "a")});
  Set(message_.get(), {StringValue(PR_SUBJECT, "b")});  // replaces in place
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(message_->GetProps(nullptr, 0, &count, &values), S_OK);
  zel::mapi::PropArray owner(values);
  ASSERT_EQ(count, 2u);
  // Setting PR_SUBJECT again keeps its second place and adds no third value.
  EXPECT_EQ(values[0].ulPropTag, PR_IMPORTANCE);
  EXPECT_STREQ(values[1].Value.lpszA, "b");

  LPSPropTagArray list = nullptr;
  ASSERT_EQ(message_->GetPropList(0, &list), S_OK);
  zel::mapi::TagArray listOwner(list);
  ASSERT_EQ(list->cValues, 2u);
  EXPECT_EQ(list->aulPropTag[1], PR_SUBJECT);
}

// One call mixes a good value with three bad ones, to show that each is judged on its own.
TEST_F(MessageTest, SetPropsCopiesAndRefusesWhatCannotBeStored) {
  std::string body = "text";
  // Index 0 is fine. Index 1 has the error type, index 2 names the recipient table, which is no
  // plain value, and index 3 has 20 bytes against a limit of 10.
  SPropValue v[] = {StringValue(PR_BODY, body.c_str()), LongValue(PROP_TAG(PT_ERROR, 0x0037), 0),
                    LongValue(PR_MESSAGE_RECIPIENTS, 0), BinaryValue(PR_RTF_COMPRESSED, std::string(20, 'r'))};
  zel::mapi::SetLargePropertyThreshold(10);
  LPSPropProblemArray problems = nullptr;
  // The call succeeds although three of four values were refused, so a caller that ignores the
  // problem array would miss it.
  ASSERT_EQ(message_->SetProps(4, v, &problems), S_OK);
  zel::mapi::MapiBuffer<SPropProblemArray> owner(problems);
  ASSERT_NE(problems, nullptr);
  ASSERT_EQ(problems->cProblem, 3u);
  // ulIndex is the place in the caller's array, not in the list of problems: the first problem is
  // about value 1.
  EXPECT_EQ(problems->aProblem[0].ulIndex, 1u);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_INVALID_TYPE);
  EXPECT_EQ(problems->aProblem[1].scode, MAPI_E_INVALID_TYPE);
  EXPECT_EQ(problems->aProblem[2].ulPropTag, PR_RTF_COMPRESSED);
  EXPECT_EQ(problems->aProblem[2].scode, MAPI_E_NOT_ENOUGH_MEMORY);
  body[0] = 'X';  // the stored value is a copy
  EXPECT_EQ(ReadStream(message_.get(), PR_BODY), "text");
}

TEST_F(MessageTest, DeletePropsRemovesByIdentifierAndReportsWhatIsMissing) {
  Set(message_.get(), {StringValue(PR_SUBJECT, "a"), LongValue(PR_IMPORTANCE, 1)});
  zel::mapi::TagArray tags;
  // The subject is named without its type and is still deleted, since only the identifier is
  // compared. PR_BODY was never set.
  ASSERT_EQ(zel::mapi::MakeTagArray({PROP_TAG(PT_UNSPECIFIED, 0x0037), PR_BODY}, tags), S_OK);
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(message_->DeleteProps(tags.get(), &problems), S_OK);
  zel::mapi::MapiBuffer<SPropProblemArray> owner(problems);
  ASSERT_NE(problems, nullptr);
  // A missing property becomes a problem entry while the others are still deleted; the call as a
  // whole stays S_OK.
  ASSERT_EQ(problems->cProblem, 1u);
  EXPECT_EQ(problems->aProblem[0].ulPropTag, PR_BODY);
  EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_NOT_FOUND);
  zel::mapi::PropArray values;
  ULONG count = 0;
  EXPECT_EQ(Get(message_.get(), {PR_SUBJECT, PR_IMPORTANCE}, values, count), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(values.get()[0].ulPropTag, PROP_TAG(PT_ERROR, 0x0037));
  // The neighbour of the deleted value is untouched.
  EXPECT_EQ(values.get()[1].Value.l, 1);
}

// A stream can be opened only over a string or binary value of exactly the asked type; the cases
// go through the ways this can fail.
TEST_F(MessageTest, PropertyStreamsOpenAsThePlatformDoes) {
  Set(message_.get(), {StringValue(PR_SUBJECT, "old"), LongValue(PR_IMPORTANCE, 1)});
  struct Case {
    ULONG tag;
    ULONG flags;
    HRESULT result;
  } cases[] = {
      {PR_BODY, 0, MAPI_E_NOT_FOUND},  // missing, no MAPI_CREATE
      {PR_BODY, MAPI_CREATE | MAPI_MODIFY, S_OK},
      {PR_SUBJECT, 0, S_OK},
      {PROP_TAG(PT_UNICODE, 0x0037), 0, MAPI_E_NOT_FOUND},  // other string type
      {PR_IMPORTANCE, 0, MAPI_E_NO_SUPPORT},                // no stream over a number
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(message_->OpenProperty(c.tag, &IID_IStream, STGM_READ, c.flags, unknown.put()), c.result)
        << std::hex << c.tag;
    // The output pointer is set exactly when the call succeeds.
    EXPECT_EQ(unknown.get() != nullptr, c.result == S_OK);
  }
}

// Follows one write stream from opening to release and reads the message through a second stream
// in between, to see when the change takes effect.
TEST_F(MessageTest, StreamWritesBecomeTheValueOnCommitAndOnLastRelease) {
  Set(message_.get(), {StringValue(PR_SUBJECT, "old value")});
  ComPtr<IUnknown> unknown;
  // On an existing value MAPI_CREATE starts the stream empty, but the stored value stays until the
  // commit. Without the truncation the commit would leave "new value", the old tail behind the new
  // start.
  ASSERT_EQ(message_->OpenProperty(PR_SUBJECT, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, unknown.put()),
            S_OK);
  auto* stream = static_cast<IStream*>(unknown.get());
  ASSERT_EQ(zel::mapi::WriteAll(stream, "new"), S_OK);
  EXPECT_EQ(ReadStream(message_.get(), PR_SUBJECT), "old value");  // not yet committed
  ASSERT_EQ(stream->Commit(0), S_OK);
  EXPECT_EQ(ReadStream(message_.get(), PR_SUBJECT), "new");  // MAPI_CREATE truncated

  // The position stands behind "new" after the commit, so these two bytes are appended.
  ASSERT_EQ(zel::mapi::WriteAll(stream, "er"), S_OK);
  // No Commit for the second write: dropping the last reference stores it.
  unknown.reset();
  zel::mapi::PropArray values;
  ULONG count = 0;
  ASSERT_EQ(Get(message_.get(), {PR_SUBJECT}, values, count), S_OK);
  EXPECT_STREQ(values->Value.lpszA, "newer");

  // A read-only stream refuses writes.
  ASSERT_EQ(message_->OpenProperty(PR_SUBJECT, &IID_IStream, STGM_READ, 0, unknown.put()), S_OK);
  // Starts at 1 so that the 0 below proves the refused write set it.
  ULONG written = 1;
  EXPECT_EQ(static_cast<IStream*>(unknown.get())->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
}

// The stream writes into its message when it is released, here after the fixture has given up its
// own pointer.
TEST_F(MessageTest, StreamKeepsItsMessageAlive) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(
      message_->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, unknown.put()),
      S_OK);
  // A second pointer to the same message, needed to look at the result after message_ is cleared.
  ComPtr<IMessage> held = message_;
  message_.reset();
  ASSERT_EQ(zel::mapi::WriteAll(static_cast<IStream*>(unknown.get()), std::string(3, '\0')), S_OK);
  unknown.reset();
  zel::mapi::PropArray values;
  ULONG count = 0;
  ASSERT_EQ(Get(held.get(), {PR_RTF_COMPRESSED}, values, count), S_OK);
  // Three zero bytes count as three, since a binary value goes by its length and not by a
  // terminator.
  EXPECT_EQ(values->Value.bin.cb, 3u);
  values.reset();
  // Handed back so that TearDown releases the message before it counts buffers.
  message_ = held;
}

SPropValue* Row(std::vector<SPropValue>& v) { return v.data(); }

// Adds helpers to build recipient lists and to read the recipient table back as pairs that can be
// compared.
class RecipientTest : public MessageTest {
 protected:
  // An address list whose entries hold the given values (on the stack).
  struct List {
    // The values stay in these vectors and nothing is allocated by MAPI, so the list must not be
    // passed to anything that frees or replaces its rows.
    explicit List(std::vector<std::vector<SPropValue>> e) : entries(std::move(e)) {}
    std::vector<std::vector<SPropValue>> entries;
    std::vector<BYTE> block;
    // Lays the list out in block, with each row pointing into entries. The pointer holds only
    // while the List lives and get() is not called again, as a new call refills block.
    LPADRLIST get() {
      block.assign(CbNewADRLIST(static_cast<ULONG>(entries.size())) + 8, 0);
      auto* list = reinterpret_cast<LPADRLIST>(block.data());
      list->cEntries = static_cast<ULONG>(entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        list->aEntries[i].cValues = static_cast<ULONG>(entries[i].size());
        list->aEntries[i].rgPropVals = Row(entries[i]);
      }
      return list;
    }
  };

  // Display names and row ids of the recipient table, in its order.
  std::vector<std::pair<std::string, LONG>> Recipients() {
    ComPtr<IMAPITable> table;
    EXPECT_EQ(message_->GetRecipientTable(0, table.put()), S_OK);
    zel::mapi::TagArray columns;
    EXPECT_EQ(zel::mapi::MakeTagArray({PR_DISPLAY_NAME, PR_ROWID}, columns), S_OK);
    LPSRowSet rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows), S_OK);
    zel::mapi::RowSet owner(rows);
    std::vector<std::pair<std::string, LONG>> out;
    // rows is checked because a failed EXPECT above does not stop the function, and the query may
    // have left it null.
    for (ULONG i = 0; rows && i < rows->cRows; ++i)
      out.emplace_back(rows->aRow[i].lpProps[0].Value.lpszA, rows->aRow[i].lpProps[1].Value.l);
    return out;
  }
};

// Row ids are the handle for later changes, so the test follows them through every mode of the
// call.
TEST_F(RecipientTest, ModifyRecipientsReplacesAddsModifiesAndRemovesByRowId) {
  using Names = std::vector<std::pair<std::string, LONG>>;
  // Bob brings a row id of 77 and a value of the error type; neither may disturb the add.
  List two{{{StringValue(PR_DISPLAY_NAME, "Ann"), LongValue(PR_RECIPIENT_TYPE, MAPI_TO)},
            {StringValue(PR_DISPLAY_NAME, "Bob"), LongValue(PR_ROWID, 77), LongValue(PROP_TAG(PT_ERROR, 0x3003), 0)}}};
  ASSERT_EQ(message_->ModifyRecipients(MODRECIP_ADD, two.get()), S_OK);
  EXPECT_EQ(Recipients(), (Names{{"Ann", 0}, {"Bob", 1}}));  // given row ids are not kept

  List carl{{{StringValue(PR_DISPLAY_NAME, "Carl")}}};
  ASSERT_EQ(message_->ModifyRecipients(MODRECIP_ADD, carl.get()), S_OK);
  // Modify finds its row by PR_ROWID, so this changes Bob and leaves Carl, who has id 2.
  List modify{{{LongValue(PR_ROWID, 1), StringValue(PR_DISPLAY_NAME, "Bobby")}}};
  ASSERT_EQ(message_->ModifyRecipients(MODRECIP_MODIFY, modify.get()), S_OK);
  List remove{{{LongValue(PR_ROWID, 0)}}};
  ASSERT_EQ(message_->ModifyRecipients(MODRECIP_REMOVE, remove.get()), S_OK);
  // Ann's id 0 is gone and the others keep 1 and 2; ids are not closed up after a removal.
  EXPECT_EQ(Recipients(), (Names{{"Bobby", 1}, {"Carl", 2}}));

  // Row 1 exists and row 9 does not. The whole list is refused, so a caller never has to work out
  // which half was applied.
  List missing{{{LongValue(PR_ROWID, 1)}, {LongValue(PR_ROWID, 9)}}};
  EXPECT_EQ(message_->ModifyRecipients(MODRECIP_REMOVE, missing.get()), MAPI_E_NOT_FOUND);
  EXPECT_EQ(Recipients(), (Names{{"Bobby", 1}, {"Carl", 2}}));  // nothing changed
  // The modes exclude each other; only one may be given.
  EXPECT_EQ(message_->ModifyRecipients(MODRECIP_ADD | MODRECIP_REMOVE, carl.get()), MAPI_E_INVALID_PARAMETER);

  // Replacing starts the numbering over, so Carl goes from id 2 to 0.
  ASSERT_EQ(message_->ModifyRecipients(0, carl.get()), S_OK);  // replace all
  EXPECT_EQ(Recipients(), (Names{{"Carl", 0}}));
}

TEST_F(MessageTest, AttachmentsAreNumberedOpenedAndDeleted) {
  // Set to 99 so that a result of 0 shows the call wrote it.
  ULONG first = 99, second = 99;
  ComPtr<IAttach> a, b;
  ASSERT_EQ(message_->CreateAttach(nullptr, 0, &first, a.put()), S_OK);
  ASSERT_EQ(message_->CreateAttach(&IID_IAttachment, 0, &second, b.put()), S_OK);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  Set(b.get(), {StringValue(PR_ATTACH_FILENAME, "B.TXT"), LongValue(PR_ATTACH_METHOD, ATTACH_BY_VALUE)});
  LPSPropValue num = nullptr;
  ASSERT_EQ(HrGetOneProp(b.get(), PR_ATTACH_NUM, &num), S_OK);
  EXPECT_EQ(num->Value.l, 1);
  MAPIFreeBuffer(num);
  SPropValue setNum = LongValue(PR_ATTACH_NUM, 5);
  // The number is given by the message; setting it is refused, so it can't stop matching the one
  // OpenAttach takes.
  EXPECT_EQ(HrSetOneProp(b.get(), &setNum), MAPI_E_COMPUTED);

  ComPtr<IAttach> again;
  ASSERT_EQ(message_->OpenAttach(1, nullptr, MAPI_MODIFY, again.put()), S_OK);
  // While an attachment is open, opening it again gives the same object, so two holders see each
  // other's changes.
  EXPECT_EQ(again.get(), b.get());
  EXPECT_EQ(message_->OpenAttach(7, nullptr, 0, again.put()), MAPI_E_NOT_FOUND);

  // Attachment 1 keeps its number after 0 is deleted, as the table row below shows. Numbers held
  // by a caller stay good.
  ASSERT_EQ(message_->DeleteAttach(0, 0, nullptr, 0), S_OK);
  EXPECT_EQ(message_->DeleteAttach(0, 0, nullptr, 0), MAPI_E_NOT_FOUND);

  ComPtr<IMAPITable> table;
  ASSERT_EQ(message_->GetAttachmentTable(0, table.put()), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  zel::mapi::RowSet owner(rows);
  ASSERT_EQ(rows->cRows, 1u);
  // The number, the file name and the method: without a column set, the row shows what the
  // attachment holds, the number first.
  ASSERT_EQ(rows->aRow[0].cValues, 3u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].ulPropTag, PR_ATTACH_NUM);
  EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, 1);
  EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, "B.TXT");
}

// The embedded message belongs to the attachment, so it can be let go and opened again.
TEST_F(MessageTest, EmbeddedMessagesOpenThroughTheAttachment) {
  ULONG n = 0;
  ComPtr<IAttach> attach;
  ASSERT_EQ(message_->CreateAttach(nullptr, 0, &n, attach.put()), S_OK);
  ComPtr<IUnknown> unknown;
  // Nothing is embedded yet, and without MAPI_CREATE the call must not make one.
  EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, unknown.put()), MAPI_E_NOT_FOUND);
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put()), S_OK);
  Set(static_cast<IMessage*>(unknown.get()), {StringValue(PR_SUBJECT, "inner")});
  // Drops the only outside pointer; the subject read after the next open has to come from what the
  // attachment kept, without any save.
  unknown.reset();
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, unknown.put()), S_OK);
  LPSPropValue subject = nullptr;
  ASSERT_EQ(HrGetOneProp(static_cast<IMessage*>(unknown.get()), PR_SUBJECT, &subject), S_OK);
  EXPECT_STREQ(subject->Value.lpszA, "inner");
  MAPIFreeBuffer(subject);
  EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMAPITable, 0, 0, unknown.put()), MAPI_E_NO_SUPPORT);
}

// Builds a message with every kind of content, copies it whole and then copies just two named
// properties, to show where CopyTo and CopyProps differ.
TEST_F(RecipientTest, CopyToCarriesValuesRecipientsAndAttachmentsButNotExcludedTags) {
  Set(message_.get(), {StringValue(PR_SUBJECT, "s"), LongValue(PR_IMPORTANCE, 2), StringValue(PR_BODY, "b")});
  List one{{{StringValue(PR_DISPLAY_NAME, "Ann")}}};
  ASSERT_EQ(message_->ModifyRecipients(MODRECIP_ADD, one.get()), S_OK);
  ULONG n = 0;
  ComPtr<IAttach> attach;
  ASSERT_EQ(message_->CreateAttach(nullptr, 0, &n, attach.put()), S_OK);
  Set(attach.get(), {StringValue(PR_ATTACH_FILENAME, "A.DAT")});
  ComPtr<IUnknown> inner;
  ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, inner.put()), S_OK);
  Set(static_cast<IMessage*>(inner.get()), {StringValue(PR_SUBJECT, "embedded")});
  inner.reset();
  attach.reset();

  ComPtr<IMessage> copy;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(copy.put()), S_OK);
  // The target already has an importance, 0 against the source's 2, which gives MAPI_NOREPLACE
  // something to keep.
  Set(copy.get(), {LongValue(PR_IMPORTANCE, 0)});
  zel::mapi::TagArray excluded;
  ASSERT_EQ(zel::mapi::MakeTagArray({PR_BODY}, excluded), S_OK);
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(
      message_->CopyTo(0, nullptr, excluded.get(), 0, nullptr, &IID_IMessage, copy.get(), MAPI_NOREPLACE, &problems),
      S_OK);
  // Neither the excluded body nor the importance left alone by MAPI_NOREPLACE counts as a problem.
  EXPECT_EQ(problems, nullptr);

  zel::mapi::PropArray values;
  ULONG count = 0;
  EXPECT_EQ(Get(copy.get(), {PR_SUBJECT, PR_IMPORTANCE, PR_BODY}, values, count), MAPI_W_ERRORS_RETURNED);
  EXPECT_STREQ(values.get()[0].Value.lpszA, "s");
  EXPECT_EQ(values.get()[1].Value.l, 0);  // MAPI_NOREPLACE kept the target's
  EXPECT_EQ(values.get()[2].ulPropTag, PROP_TAG(PT_ERROR, 0x1000));
  values.reset();

  // Recipients() reads message_, so the copy takes its place for one call. The source must be put
  // back, since CopyProps below copies from it.
  ComPtr<IMessage> source = message_;
  message_ = copy;
  EXPECT_EQ(Recipients().size(), 1u);
  message_ = source;

  ComPtr<IAttach> copied;
  ASSERT_EQ(copy->OpenAttach(0, nullptr, 0, copied.put()), S_OK);
  EXPECT_EQ(ReadStream(copied.get(), PR_ATTACH_FILENAME), "A.DAT");
  ASSERT_EQ(copied->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, inner.put()), S_OK);
  // The copy goes two levels deep: the attachment's message arrives with its own properties.
  EXPECT_EQ(ReadStream(static_cast<IMessage*>(inner.get()), PR_SUBJECT), "embedded");

  // CopyProps copies only what it names.
  ComPtr<IMessage> some;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(some.put()), S_OK);
  zel::mapi::TagArray included;
  ASSERT_EQ(zel::mapi::MakeTagArray({PR_BODY, PR_SENDER_NAME}, included), S_OK);
  // PR_SENDER_NAME is not on the source. It comes back as a problem while PR_BODY is still copied
  // and the call succeeds.
  ASSERT_EQ(message_->CopyProps(included.get(), 0, nullptr, &IID_IMessage, some.get(), 0, &problems), S_OK);
  zel::mapi::MapiBuffer<SPropProblemArray> owner(problems);
  ASSERT_NE(problems, nullptr);
  EXPECT_EQ(problems->aProblem[0].ulPropTag, PR_SENDER_NAME);
  LPSPropTagArray list = nullptr;
  ASSERT_EQ(some->GetPropList(0, &list), S_OK);
  zel::mapi::TagArray listOwner(list);
  ASSERT_EQ(list->cValues, 1u);
  EXPECT_EQ(list->aulPropTag[0], PR_BODY);
  ComPtr<IMAPITable> table;
  ASSERT_EQ(some->GetRecipientTable(0, table.put()), S_OK);
  // Starts at 9 so that 0 is a real answer: recipients are not carried along unless they are
  // named.
  ULONG rowCount = 9;
  ASSERT_EQ(table->GetRowCount(0, &rowCount), S_OK);
  EXPECT_EQ(rowCount, 0u);
}

// CopyTo must not lose a value only because it is too large for SetProps.
TEST_F(MessageTest, LargeValuesCopyAsStreamsToATargetThatRefusesThem) {
  std::string big(300, 'z');
  Set(message_.get(), {BinaryValue(PR_RTF_COMPRESSED, big)});
  // Lowered after the value is stored. The limit then holds for source and target alike, so 300
  // bytes can pass neither GetProps nor SetProps and have to go by stream.
  zel::mapi::SetLargePropertyThreshold(100);
  ComPtr<IMessage> copy;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(copy.put()), S_OK);
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(message_->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, copy.get(), 0, &problems), S_OK);
  EXPECT_EQ(problems, nullptr);
  EXPECT_EQ(ReadStream(copy.get(), PR_RTF_COMPRESSED), big);
}

// Makes the first, second and third allocation fail in turn. The check for leaks is the buffer
// count in TearDown.
TEST_F(MessageTest, AllocationFailuresLeakNothing) {
  Set(message_.get(), {StringValue(PR_SUBJECT, "subject"), BinaryValue(PR_ENTRYID, "12345")});
  for (ULONG n = 1; n <= 3; ++n) {
    zel::mapi::FailAllocationAfter(n);
    ULONG count = 0;
    LPSPropValue values = nullptr;
    HRESULT hr = message_->GetProps(nullptr, 0, &count, &values);
    // Switched off right after the call, so that nothing but GetProps meets the failure.
    zel::mapi::FailAllocationAfter(0);
    if (FAILED(hr)) {
      // A round may also succeed, if GetProps needs fewer than n allocations; then values is set
      // and freed below.
      EXPECT_EQ(hr, MAPI_E_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(values, nullptr);
    }
    MAPIFreeBuffer(values);
  }
}

}  // namespace
