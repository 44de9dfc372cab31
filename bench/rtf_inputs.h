// Inputs of the compressed-RTF benchmarks: a generated RTF document with
// the mix of a real one (font and colour tables, paragraphs of prose with
// the usual control words and groups, repeated formatting words), and the
// RTF bodies of the real test files.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream.h"
#include "rtf/compressed_stream_format.h"
#include "rtf/tests/tnef_rtf_blob.h"

namespace rtfbench {

// About size bytes of RTF, always the same for a size.
inline std::string MakeRtfDocument(size_t size) {
  static const char* words[] = {
      "the",       "of",        "and",      "to",       "a",       "in",      "is",       "that",     "for",
      "it",        "as",        "was",      "with",     "be",      "by",      "on",       "not",      "he",
      "this",      "are",       "or",       "his",      "from",    "at",      "which",    "but",      "have",
      "an",        "had",       "they",     "you",      "were",    "their",   "one",      "all",      "we",
      "can",       "her",       "has",      "there",    "been",    "if",      "more",     "when",     "will",
      "would",     "who",       "so",       "no",       "message", "gateway", "delivery", "report",   "recipient",
      "office",    "directory", "exchange", "server",   "mailbox", "address", "transfer", "schedule", "meeting",
      "quarterly", "budget",    "proposal", "attached", "regards", "please",  "review",   "tomorrow", "afternoon",
      "customer",  "contract",  "shipment", "invoice",  "project"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
      "{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  unsigned x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  size_t sentence = 0;
  while (out.size() < size) {
    // A paragraph of 3 to 8 sentences.
    int sentences = 3 + next() % 6;
    for (int s = 0; s < sentences; ++s, ++sentence) {
      int n = 6 + next() % 14;
      for (int w = 0; w < n; ++w) {
        unsigned r = next();
        const char* word = words[r % kWords];
        if (w == 0) {
          out += char(std::toupper(static_cast<unsigned char>(word[0])));
          out += word + 1;
        } else if (r % 41 == 0) {
          out += "{\\b ";
          out += word;
          out += "}";
        } else if (r % 53 == 0) {
          out += "{\\i ";
          out += word;
          out += "}";
        } else if (r % 97 == 0) {
          out += "\\cf1\\ul ";
          out += word;
          out += "\\cf0\\ulnone ";
          out += words[(r >> 7) % kWords];
        } else if (r % 61 == 0) {
          out += std::to_string(r % 10000);
        } else {
          out += word;
        }
        if (w + 1 < n) out += (r % 17 == 0) ? ", " : " ";
      }
      out += sentence % 11 == 0 ? "? " : ". ";
    }
    out += next() % 5 == 0 ? "\\par\r\n\\pard\\li720\\f1\\fs24 " : "\\par\r\n";
  }
  out.resize(size - 1);
  out += "}";
  return out;
}

// The decompressed RTF of each test file that holds one, with its name;
// empty when the test files are not there.
inline std::vector<std::pair<std::string, std::string>> TestFileBodies() {
  const char* env = std::getenv("ZEL_TESTDATA");
  const std::string root = env ? env : ZEL_TESTDATA;
  std::vector<std::pair<std::string, std::string>> bodies;
  for (const char* name : rtftest::kTnefFilesWithRtf) {
    const std::string blob = rtftest::FindCompressedRtf(rtftest::ReadWholeFile(root + "/tnef/" + name));
    if (blob.empty()) continue;
    zel::mapi::ComPtr<IStream> memory, target;
    zel::mapi::CreateMemoryStream(blob, memory.put());
    zel::mapi::CreateMemoryStream({}, target.put());
    zel::mapi::ComPtr<IStream> rtf;
    if (HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()) != S_OK) continue;
    if (rtf->CopyTo(target.get(), zel::mapi::Size(~0ull), nullptr, nullptr) != S_OK) continue;
    bodies.emplace_back(name, zel::mapi::MemoryStreamBytes(target.get()));
  }
  return bodies;
}

}  // namespace rtfbench
