// Behaviour: named properties travel by name. The in-memory message keeps
// no names, so these tests put a name map in front of one, as a store has.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "platform/mapi/tests/tnef_test_util.h"

namespace {

using namespace tnef_test;

// A message that maps names to identifiers from 0x8000 up and delegates
// everything else to an in-memory message.
class NamedMessage final : public zel::mapi::RefCounted<IMessage> {
 public:
  // A new instance starts with an empty name map, so the first name it is asked to create gets
  // 0x8000.
  NamedMessage() : inner_(NewMessage()) {}

  using Key = std::tuple<std::string, ULONG, ULONG, std::u16string>;
  // The field that a kind does not use gets a fixed value, so equal names give equal keys. Id
  // 0x8514 becomes {guid, MNID_ID, 0x8514, u""}, and "x-gateway" becomes {guid, MNID_STRING, 0,
  // u"x-gateway"}. The text is copied, so the key outlives the caller's MAPINAMEID.
  static Key KeyOf(const MAPINAMEID& n) {
    // The explicit length matters because a GUID may contain zero bytes. As a string it also gets
    // the ordering that std::map needs.
    std::string guid(reinterpret_cast<const char*>(n.lpguid), sizeof(GUID));
    return n.ulKind == MNID_ID ? Key{guid, MNID_ID, static_cast<ULONG>(n.Kind.lID), u""}
                               : Key{guid, MNID_STRING, 0, n.Kind.lpwstrName};
  }

  // Looks names up and, with MAPI_CREATE, assigns identifiers to new ones. The result is S_OK even
  // when a name is unknown; that shows in the tag itself. The caller frees the returned array.
  HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override {
    LPVOID p = nullptr;
    MAPIAllocateBuffer(CbNewSPropTagArray(count), &p);
    auto* out = static_cast<LPSPropTagArray>(p);
    out->cValues = count;
    for (ULONG i = 0; i < count; ++i) {
      Key k = KeyOf(*names[i]);
      auto it = ids_.find(k);
      if (it == ids_.end() && (flags & MAPI_CREATE)) {
        // The size is taken before the insertion, so identifiers run 0x8000, 0x8001 and so on
        // without gaps.
        it = ids_.emplace(k, 0x8000 + static_cast<ULONG>(ids_.size())).first;
        // Has to stay in step with ids_: the name with identifier 0x8000 + i is names_[i], and
        // GetNamesFromIDs relies on that.
        names_.push_back(k);
      }
      // The map knows no value types, so a found identifier is returned as PT_UNSPECIFIED and the
      // caller puts in the type, as Named does. An unknown name gives PT_ERROR with identifier 0.
      out->aulPropTag[i] = it == ids_.end() ? PROP_TAG(PT_ERROR, 0) : PROP_TAG(PT_UNSPECIFIED, it->second);
    }
    *tags = out;
    return S_OK;
  }
  // The reverse lookup. The names are allocated with MAPIAllocateMore on the pointer array, so
  // freeing that array releases them as well.
  HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID, ULONG, ULONG* count, LPMAPINAMEID** names) override {
    ULONG n = (*tags)->cValues;
    LPVOID p = nullptr;
    MAPIAllocateBuffer(n * sizeof(LPMAPINAMEID), &p);
    auto* out = static_cast<LPMAPINAMEID*>(p);
    for (ULONG i = 0; i < n; ++i) {
      // Unsigned arithmetic: an identifier below 0x8000 wraps to a huge index, 0x0037 to
      // 0xFFFF8037, so the one range check below catches both ends.
      ULONG index = PROP_ID((*tags)->aulPropTag[i]) - 0x8000;
      // An identifier without a name keeps this null entry, and the output stays parallel to the
      // input tags.
      out[i] = nullptr;
      if (index >= names_.size()) continue;
      const Key& k = names_[index];
      LPVOID q = nullptr;
      // One block holds the struct, then the GUID, then the text with its terminator. For
      // "x-gateway" the text part is (9 + 1) * 2 = 20 bytes.
      MAPIAllocateMore(sizeof(MAPINAMEID) + sizeof(GUID) + (std::get<3>(k).size() + 1) * 2, p, &q);
      auto* name = static_cast<LPMAPINAMEID>(q);
      name->lpguid = reinterpret_cast<LPGUID>(name + 1);
      std::memcpy(name->lpguid, std::get<0>(k).data(), sizeof(GUID));
      name->ulKind = std::get<1>(k);
      if (name->ulKind == MNID_ID) {
        name->Kind.lID = static_cast<LONG>(std::get<2>(k));
      } else {
        // The text starts right behind the GUID, in the space reserved for it above.
        auto* text = reinterpret_cast<char16_t*>(name->lpguid + 1);
        std::copy(std::get<3>(k).begin(), std::get<3>(k).end(), text);
        text[std::get<3>(k).size()] = 0;
        name->Kind.lpwstrName = text;
      }
      out[i] = name;
    }
    *count = n;
    *names = out;
    return S_OK;
  }

  HRESULT GetLastError(HRESULT hr, ULONG f, LPMAPIERROR* e) override { return inner_->GetLastError(hr, f, e); }
  HRESULT SaveChanges(ULONG f) override { return inner_->SaveChanges(f); }
  HRESULT GetProps(LPSPropTagArray t, ULONG f, ULONG* c, LPSPropValue* p) override {
    return inner_->GetProps(t, f, c, p);
  }
  HRESULT GetPropList(ULONG f, LPSPropTagArray* t) override { return inner_->GetPropList(f, t); }
  HRESULT OpenProperty(ULONG t, LPCIID i, ULONG o, ULONG f, LPUNKNOWN* u) override {
    return inner_->OpenProperty(t, i, o, f, u);
  }
  // Tags pass through unchanged, so inner_ stores a named value under its mapped number. The link
  // from that number to the name exists just in this wrapper.
  HRESULT SetProps(ULONG c, LPSPropValue p, LPSPropProblemArray* pr) override { return inner_->SetProps(c, p, pr); }
  HRESULT DeleteProps(LPSPropTagArray t, LPSPropProblemArray* p) override { return inner_->DeleteProps(t, p); }
  HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                 LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetAttachmentTable(ULONG f, LPMAPITABLE* t) override { return inner_->GetAttachmentTable(f, t); }
  // The attachment comes straight from inner_ and is not wrapped, so properties on attachments do
  // not pass through this name map.
  HRESULT OpenAttach(ULONG n, LPCIID i, ULONG f, LPATTACH* a) override { return inner_->OpenAttach(n, i, f, a); }
  HRESULT CreateAttach(LPCIID i, ULONG f, ULONG* n, LPATTACH* a) override { return inner_->CreateAttach(i, f, n, a); }
  HRESULT DeleteAttach(ULONG n, ULONG_PTR u, LPMAPIPROGRESS p, ULONG f) override {
    return inner_->DeleteAttach(n, u, p, f);
  }
  HRESULT GetRecipientTable(ULONG f, LPMAPITABLE* t) override { return inner_->GetRecipientTable(f, t); }
  HRESULT ModifyRecipients(ULONG f, LPADRLIST m) override { return inner_->ModifyRecipients(f, m); }
  HRESULT SubmitMessage(ULONG f) override { return inner_->SubmitMessage(f); }
  HRESULT SetReadFlag(ULONG f) override { return inner_->SetReadFlag(f); }

 protected:
  // Answered here and not by inner_, whose pointer would bypass the name map.
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp || iid == IID_IMessage; }

 private:
  ComPtr<IMessage> inner_;
  std::map<Key, ULONG> ids_;
  std::vector<Key> names_;
};

ComPtr<IMessage> NewNamedMessage() { return ComPtr<IMessage>(new NamedMessage); }

// The first three fields of a GUID are little-endian in the stream: 0x00020386 is written as 86 03
// 02 00, which is how RoundTripByName searches for it.
constexpr GUID PS_INTERNET_HEADERS = {0x00020386, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID PSETID_Common = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A non-null name makes a string name and id is ignored; with a null name, id is the name. The
// result is the full tag this message uses for it, with the given type.
ULONG Named(IMessage* m, const GUID& guid, const char16_t* name, LONG id, ULONG type) {
  MAPINAMEID n{};
  // lpguid is not a pointer to const, so it gets a local copy to point at.
  GUID g = guid;
  n.lpguid = &g;
  if (name) {
    n.ulKind = MNID_STRING;
    n.Kind.lpwstrName = const_cast<LPWSTR>(name);
  } else {
    n.ulKind = MNID_ID;
    n.Kind.lID = id;
  }
  LPMAPINAMEID p = &n;
  LPSPropTagArray tags = nullptr;
  // Because of MAPI_CREATE, asking for a name the message does not have assigns a new identifier.
  // A lookup in a test can therefore extend the map.
  EXPECT_EQ(m->GetIDsFromNames(1, &p, MAPI_CREATE, &tags), S_OK);
  // Replaces the low 16 bits and keeps the identifier: 0x8000 with PT_BOOLEAN gives 0x8000000B.
  ULONG tag = CHANGE_PROP_TYPE(tags->aulPropTag[0], type);
  MAPIFreeBuffer(tags);
  return tag;
}

// Returns text instead of asserting, because ASSERT macros need a void function. Callers put their
// own ASSERT around the call.
std::string DecodeInto(IMessage* m, const std::string& bytes, std::vector<STnefProblem>* problems = nullptr) {
  ComPtr<IStream> stream;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(bytes, stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  EXPECT_EQ(OpenTnefStreamEx(nullptr, stream.get(), nullptr, TNEF_DECODE, m, 377, nullptr, tnef.put()), S_OK);
  // Excluding an empty list selects everything. The array has room for one tag because C++ has no
  // zero-length arrays, but its count is 0.
  SizedSPropTagArray(1, none) = {0, {0}};
  LPSTnefProblemArray found = nullptr;
  HRESULT hr = tnef->ExtractProps(TNEF_PROP_EXCLUDE, LPSPropTagArrayOf(none), &found);
  if (found && problems)
    for (ULONG i = 0; i < found->cProblem; ++i) problems->push_back(found->aProblem[i]);
  MAPIFreeBuffer(found);
  // Compares with S_OK exactly, so a success code that carries a warning also counts as failed.
  return hr == S_OK ? "ok" : "failed";
}

TEST(TnefNamedProperties, FileNamesAreMappedIntoTheMessage) {
  ZEL_NEED_TESTDATA();
  // multi-value-attribute.tnef: 0x8009001E {00020386-...} "content-class"
  // = "voice", 0x80100003 {29F3AB56-554D-11D0-A97C-00A0C911F50A} id 0xA000 = 1.
  ComPtr<IMessage> m = NewNamedMessage();
  std::vector<STnefProblem> problems;
  ASSERT_EQ(DecodeInto(m.get(), ReadTestFile("multi-value-attribute.tnef"), &problems), "ok");
  // With a plain in-memory message the same file does report problems, as MultiValuedProperty
  // shows. The name map is what makes the difference.
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(Value(m.get(), Named(m.get(), PS_INTERNET_HEADERS, u"content-class", 0, PT_STRING8)), "voice");
  constexpr GUID voice = {0x29F3AB56, 0x554D, 0x11D0, {0xA9, 0x7C, 0x00, 0xA0, 0xC9, 0x11, 0xF5, 0x0A}};
  // 0xA000 is the number inside the name, not a property identifier. The identifier comes from the
  // target's own map.
  EXPECT_EQ(Value(m.get(), Named(m.get(), voice, nullptr, 0xA000, PT_LONG)), "1");
}

TEST(TnefNamedProperties, SameLocalIdInTheFileStillMapsByName) {
  ZEL_NEED_TESTDATA();
  // unicode-mapi-attr.tnef writes every named property with the id 0x8000;
  // the names keep them apart.
  ComPtr<IMessage> m = NewNamedMessage();
  ASSERT_EQ(DecodeInto(m.get(), ReadTestFile("unicode-mapi-attr.tnef")), "ok");
  EXPECT_EQ(Value(m.get(), Named(m.get(), PS_INTERNET_HEADERS, u"x-ms-has-attach", 0, PT_UNICODE)), Utf16("yes"));
  EXPECT_EQ(Value(m.get(), Named(m.get(), PS_INTERNET_HEADERS, u"acceptlanguage", 0, PT_UNICODE)),
            Utf16("de-DE, en-US"));
}

TEST(TnefNamedProperties, RoundTripByName) {
  ComPtr<IMessage> source = NewNamedMessage();
  SPropValue v[2] = {};
  // The source's map is empty, so this name gets 0x8000 and the next one 0x8001.
  v[0].ulPropTag = Named(source.get(), PSETID_Common, nullptr, 0x8514, PT_BOOLEAN);
  v[0].Value.b = 1;
  v[1].ulPropTag = Named(source.get(), PS_INTERNET_HEADERS, u"x-gateway", 0, PT_STRING8);
  v[1].Value.lpszA = const_cast<LPSTR>("zel");
  ASSERT_EQ(source->SetProps(2, v, nullptr), S_OK);
  std::string bytes = EncodeLikeTheKit(source.get(), {});
  // The name is in the stream: GUID, kind 1, byte length 20, "x-gateway".
  std::string name = std::string("\x86\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16) +
                     std::string("\x01\x00\x00\x00\x14\x00\x00\x00", 8) + Utf16("x-gateway") + std::string(2, '\0');
  // Kind 1 is MNID_STRING, and the length of 20 covers nine UTF-16 characters plus the two-byte
  // terminator.
  EXPECT_NE(bytes.find(name), std::string::npos);

  // The target knows other names first, so the identifiers differ.
  ComPtr<IMessage> target = NewNamedMessage();
  // Takes 0x8000, which the source gave to 0x8514. A reader that copied identifiers from the
  // stream would put the boolean under the wrong name.
  Named(target.get(), PSETID_Common, nullptr, 0x1111, PT_LONG);
  ASSERT_EQ(DecodeInto(target.get(), bytes), "ok");
  EXPECT_EQ(Value(target.get(), Named(target.get(), PSETID_Common, nullptr, 0x8514, PT_BOOLEAN)), "1");
  EXPECT_EQ(Value(target.get(), Named(target.get(), PS_INTERNET_HEADERS, u"x-gateway", 0, PT_STRING8)), "zel");
}

}  // namespace
