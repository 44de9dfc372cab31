// Restriction evaluation and value comparison for in-memory tables.
#include "platform/mapi/restriction.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/mapi/util.h"

namespace zel::mapi {
namespace {

// Decides whether a row of property values satisfies a restriction tree, and orders two values of
// the same type. CheckRestriction must accept a tree before RowMatches walks it, since RowMatches
// follows the tree's pointers without testing them. Both recurse through AND, OR, NOT and COMMENT
// nodes. Content matching widens strings and binary values to 16-bit units; the relational tests
// reduce to a negative, zero or positive order that RelopHolds interprets. No state is kept
// between calls.
constexpr ULONG FL_MATCH_MASK = 0x0000FFFF;

// Folds ASCII letters only: 0x41 becomes 0x61, while accented and non-Latin letters stay as they
// are and match only in the same case.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Characters of a string value as 16-bit units, so that one routine serves both widths.
std::u16string Units(const char* s) {
  std::u16string u;
  // The cast keeps bytes above 0x7F positive, so 0xE9 becomes 0x00E9 and not 0xFFE9. A null
  // pointer gives the same empty text as an empty string.
  for (; s && *s; ++s) u.push_back(static_cast<unsigned char>(*s));
  return u;
}
std::u16string Units(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string Units(const SBinary& b) {
  std::u16string u;
  // The length comes from cb, so zero bytes are kept as units.
  for (ULONG i = 0; i < b.cb; ++i) u.push_back(b.lpb[i]);
  return u;
}

// The first differing unit decides; if there is none, the shorter text comes first, so "ab" sorts
// before "abc". The order is by unit value, not by the rules of a language.
int CompareUnits(const std::u16string& a, const std::u16string& b, bool ignoreCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ignoreCase ? Fold(a[i]) : a[i];
    char16_t y = ignoreCase ? Fold(b[i]) : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int Order(T a, T b) {
  // Uses only less-than, so a floating-point NaN counts as equal to whatever it is compared with.
  return a < b ? -1 : (b < a ? 1 : 0);
}

const SPropValue* FindValue(const SPropValue* props, ULONG count, ULONG tag) {
  const SPropValue* v = PpropFindProp(const_cast<LPSPropValue>(props), count, tag);
  if (v == nullptr && PROP_TYPE(tag) != PT_UNSPECIFIED) return nullptr;
  return v;
}

bool ContentMatches(ULONG fuzzy, const std::u16string& have, const std::u16string& want) {
  // The low 16 bits of the level choose the kind of match, and FL_IGNORECASE is a separate bit
  // above them, so the two can be combined.
  bool ignoreCase = (fuzzy & FL_IGNORECASE) != 0;
  auto eq = [&](char16_t a, char16_t b) { return ignoreCase ? Fold(a) == Fold(b) : a == b; };
  switch (fuzzy & FL_MATCH_MASK) {
    case FL_SUBSTRING:
      return std::search(have.begin(), have.end(), want.begin(), want.end(), eq) != have.end();
    case FL_PREFIX:
      // The size test must come first, because std::equal reads want.size() units from `have`.
      return have.size() >= want.size() && std::equal(want.begin(), want.end(), have.begin(), eq);
    // FL_FULLSTRING and values without a case of their own require the whole text to match.
    default:
      return have.size() == want.size() && std::equal(want.begin(), want.end(), have.begin(), eq);
  }
}

// The texts a content restriction looks at in a value (several for multi-valued ones).
std::vector<std::u16string> ContentTexts(const SPropValue& v) {
  std::vector<std::u16string> texts;
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_STRING8:
      texts.push_back(Units(v.Value.lpszA));
      break;
    case PT_UNICODE:
      texts.push_back(Units(v.Value.lpszW));
      break;
    case PT_BINARY:
      texts.push_back(Units(v.Value.bin));
      break;
    case PT_MV_STRING8:
      for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i) texts.push_back(Units(v.Value.MVszA.lppszA[i]));
      break;
    case PT_MV_UNICODE:
      for (ULONG i = 0; i < v.Value.MVszW.cValues; ++i) texts.push_back(Units(v.Value.MVszW.lppszW[i]));
      break;
    case PT_MV_BINARY:
      for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) texts.push_back(Units(v.Value.MVbin.lpbin[i]));
      break;
    // Other types give no texts, which RowMatches treats as no match.
    default:
      break;
  }
  return texts;
}

// `order` describes the left operand against the right: 3 against 5 gives -1, so LT, LE and NE
// hold.
bool RelopHolds(ULONG relop, int order) {
  switch (relop) {
    case RELOP_LT:
      return order < 0;
    case RELOP_LE:
      return order <= 0;
    case RELOP_GT:
      return order > 0;
    case RELOP_GE:
      return order >= 0;
    case RELOP_EQ:
      return order == 0;
    case RELOP_NE:
      return order != 0;
    default:
      return false;
  }
}

bool IsContentType(ULONG type) {
  // Dropping MV_FLAG lets a multi-valued type count as its single-valued one.
  switch (type & ~MV_FLAG) {
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY:
      return true;
    default:
      return false;
  }
}

HRESULT CheckRelop(ULONG relop) {
  // Regular expressions are a known operator that is not evaluated here, hence a different error
  // from an unknown number. The range test below relies on RELOP_NE being the highest of the
  // others.
  if (relop == RELOP_RE) return MAPI_E_TOO_COMPLEX;
  return relop <= RELOP_NE ? S_OK : MAPI_E_INVALID_PARAMETER;
}

HRESULT CheckList(ULONG count, const SRestriction* list) {
  // An empty list may have a null pointer. RowMatches then answers true for AND and false for OR.
  if (count > 0 && list == nullptr) return MAPI_E_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) {
    HRESULT hr = CheckRestriction(&list[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

bool IsOrderedType(ULONG type) {
  // Keep this list in step with CompareValues: a type accepted here without a case there would
  // compare as equal to everything.
  switch (type) {
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_SYSTIME:
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY:
    case PT_CLSID:
      return true;
    default:
      return false;
  }
}

// The type of `a` selects the union member read from both values, so the two must have the same
// type; callers have to make sure of that first.
int CompareValues(const SPropValue& a, const SPropValue& b) {
  const PV& x = a.Value;
  const PV& y = b.Value;
  switch (PROP_TYPE(a.ulPropTag)) {
    case PT_I2:
      return Order(x.i, y.i);
    case PT_LONG:
      return Order(x.l, y.l);
    case PT_R4:
      return Order(x.flt, y.flt);
    case PT_DOUBLE:
      return Order(x.dbl, y.dbl);
    case PT_APPTIME:
      return Order(x.at, y.at);
    case PT_CURRENCY:
      return Order(x.cur.int64, y.cur.int64);
    case PT_BOOLEAN:
      // Any nonzero value is true, so 1 and 2 compare as equal.
      return Order(x.b != 0, y.b != 0);
    case PT_I8:
      return Order(x.li.QuadPart, y.li.QuadPart);
    case PT_SYSTIME: {
      // Joins the two halves with the high one on top, so that times compare as one 64-bit number.
      auto t = [](const FILETIME& f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
      return Order(t(x.ft), t(y.ft));
    }
    case PT_STRING8:
      // Strings are ordered without regard to ASCII case, so RELOP_EQ holds for "Inbox" and
      // "INBOX". A case-sensitive test needs a content restriction.
      return CompareUnits(Units(x.lpszA), Units(y.lpszA), true);
    case PT_UNICODE:
      return CompareUnits(Units(x.lpszW), Units(y.lpszW), true);
    case PT_BINARY: {
      ULONG n = std::min(x.bin.cb, y.bin.cb);
      // An empty value may have a null pointer, so memcmp is skipped for it. When the shared bytes
      // agree, length decides: 01 02 comes before 01 02 00.
      int c = n ? std::memcmp(x.bin.lpb, y.bin.lpb, n) : 0;
      if (c != 0) return c < 0 ? -1 : 1;
      return Order(x.bin.cb, y.bin.cb);
    }
    case PT_CLSID: {
      int c = std::memcmp(x.lpguid, y.lpguid, sizeof(GUID));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      return 0;
  }
}

HRESULT CheckRestriction(const SRestriction* r) {
  if (r == nullptr) return MAPI_E_INVALID_PARAMETER;
  switch (r->rt) {
    case RES_AND:
      return CheckList(r->res.resAnd.cRes, r->res.resAnd.lpRes);
    case RES_OR:
      return CheckList(r->res.resOr.cRes, r->res.resOr.lpRes);
    case RES_NOT:
      return CheckRestriction(r->res.resNot.lpRes);
    case RES_CONTENT: {
      // The column may be multi-valued but the searched value may not, and their base types must
      // agree: a PT_MV_STRING8 column with a PT_STRING8 value passes.
      const SContentRestriction& c = r->res.resContent;
      if (c.lpProp == nullptr || !IsContentType(PROP_TYPE(c.ulPropTag)) ||
          (PROP_TYPE(c.lpProp->ulPropTag) & ~MV_FLAG) != (PROP_TYPE(c.ulPropTag) & ~MV_FLAG) ||
          (PROP_TYPE(c.lpProp->ulPropTag) & MV_FLAG))
        return MAPI_E_INVALID_PARAMETER;
      return S_OK;
    }
    case RES_PROPERTY: {
      const SPropertyRestriction& p = r->res.resProperty;
      // Multi-valued types are not ordered and are refused here. The type of the row's own value
      // is not known yet, so RowMatches checks it.
      if (p.lpProp == nullptr || !IsOrderedType(PROP_TYPE(p.lpProp->ulPropTag))) return MAPI_E_INVALID_PARAMETER;
      return CheckRelop(p.relop);
    }
    case RES_COMPAREPROPS: {
      const SComparePropsRestriction& c = r->res.resCompareProps;
      // Equal types are required because CompareValues reads both values through one union member.
      if (PROP_TYPE(c.ulPropTag1) != PROP_TYPE(c.ulPropTag2) || !IsOrderedType(PROP_TYPE(c.ulPropTag1)))
        return MAPI_E_INVALID_PARAMETER;
      return CheckRelop(c.relop);
    }
    case RES_BITMASK: {
      const SBitMaskRestriction& b = r->res.resBitMask;
      if (b.relBMR > BMR_NEZ || (PROP_TYPE(b.ulPropTag) != PT_LONG && PROP_TYPE(b.ulPropTag) != PT_I2))
        return MAPI_E_INVALID_PARAMETER;
      return S_OK;
    }
    case RES_SIZE:
      return CheckRelop(r->res.resSize.relop);
    case RES_EXIST:
      return S_OK;
    case RES_COMMENT:
      // A comment without an inner restriction is valid, and RowMatches lets each row pass it.
      return r->res.resComment.lpRes ? CheckRestriction(r->res.resComment.lpRes) : S_OK;
    case RES_SUBRESTRICTION:
      return MAPI_E_TOO_COMPLEX;
    default:
      return MAPI_E_INVALID_PARAMETER;
  }
}

// A property missing from the row makes its test false, even with RELOP_NE; a NOT around that test
// then makes it true.
bool RowMatches(const SRestriction& r, const SPropValue* props, ULONG count) {
  switch (r.rt) {
    case RES_AND:
      for (ULONG i = 0; i < r.res.resAnd.cRes; ++i)
        if (!RowMatches(r.res.resAnd.lpRes[i], props, count)) return false;
      return true;
    case RES_OR:
      for (ULONG i = 0; i < r.res.resOr.cRes; ++i)
        if (RowMatches(r.res.resOr.lpRes[i], props, count)) return true;
      return false;
    case RES_NOT:
      return !RowMatches(*r.res.resNot.lpRes, props, count);
    case RES_CONTENT: {
      const SContentRestriction& c = r.res.resContent;
      const SPropValue* v = FindValue(props, count, c.ulPropTag);
      if (v == nullptr) return false;
      std::vector<std::u16string> wanted = ContentTexts(*c.lpProp);
      if (wanted.empty()) return false;
      // One matching value is enough for a multi-valued column.
      for (const std::u16string& have : ContentTexts(*v))
        if (ContentMatches(c.ulFuzzyLevel, have, wanted[0])) return true;
      return false;
    }
    case RES_PROPERTY: {
      const SPropertyRestriction& p = r.res.resProperty;
      const SPropValue* v = FindValue(props, count, p.ulPropTag);
      // A tag with an open type can find a value of any type, so the types are compared before
      // CompareValues reads the union.
      if (v == nullptr || PROP_TYPE(v->ulPropTag) != PROP_TYPE(p.lpProp->ulPropTag)) return false;
      return RelopHolds(p.relop, CompareValues(*v, *p.lpProp));
    }
    case RES_COMPAREPROPS: {
      const SComparePropsRestriction& c = r.res.resCompareProps;
      const SPropValue* a = FindValue(props, count, c.ulPropTag1);
      const SPropValue* b = FindValue(props, count, c.ulPropTag2);
      if (a == nullptr || b == nullptr) return false;
      // The first property is the left operand: RELOP_LT holds when it is the smaller one.
      return RelopHolds(c.relop, CompareValues(*a, *b));
    }
    case RES_BITMASK: {
      const SBitMaskRestriction& b = r.res.resBitMask;
      const SPropValue* v = FindValue(props, count, b.ulPropTag);
      if (v == nullptr) return false;
      // Going through USHORT keeps a negative PT_I2 from filling the upper bits: -1 gives
      // 0x0000FFFF, so a mask of 0x00010000 finds nothing.
      ULONG bits = PROP_TYPE(v->ulPropTag) == PT_I2 ? static_cast<USHORT>(v->Value.i) : v->Value.ul;
      // Example: bits 0x05 with mask 0x02 have nothing in common, so BMR_EQZ holds; with mask
      // 0x06, bit 0x04 remains and BMR_NEZ holds.
      bool zero = (bits & b.ulMask) == 0;
      return b.relBMR == BMR_EQZ ? zero : !zero;
    }
    case RES_SIZE: {
      const SSizeRestriction& s = r.res.resSize;
      const SPropValue* v = FindValue(props, count, s.ulPropTag);
      if (v == nullptr) return false;
      // The value's size is the left operand, so RELOP_GT selects values larger than cb.
      return RelopHolds(s.relop, Order(UlPropSize(const_cast<LPSPropValue>(v)), s.cb));
    }
    case RES_EXIST:
      return FindValue(props, count, r.res.resExist.ulPropTag) != nullptr;
    case RES_COMMENT:
      return r.res.resComment.lpRes == nullptr || RowMatches(*r.res.resComment.lpRes, props, count);
    // CheckRestriction refuses the remaining kinds, sub-restrictions among them, so an accepted
    // tree does not get here.
    default:
      return false;
  }
}

}  // namespace zel::mapi
