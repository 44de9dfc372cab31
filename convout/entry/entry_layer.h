// The entry layer both conversion libraries are built from: the query
// operation, the conversion-class test, the convert operation's status
// handling, the vector, and the per-thread converter contexts.
//
// Each library supplies HrDispatchConversion, which takes the calling
// thread's context from its ThreadContexts, binds it and runs the
// library's conversion.
#pragma once

#include <memory>
#include <new>

#include "convout/conversion.h"
#include "platform/win32/module.h"
#include "platform/win32/tls.h"

namespace zel::conv {

// TRUE when the class contains "ENVELOPE.IPM" or "REPORT.IPM" (exact,
// case-sensitive substring).
bool IsConversionClass(LPCWSTR messageClass);

// Query operation: can is 1 for a conversion class, else 0; always S_OK.
HRESULT HrQueryCapability(LPCWSTR options, LPCWSTR messageClass, LPVOID source,
                          const ConversionEnvironment* environment, BOOL* canConvert);

// Convert operation: status 1 for a class that is not a conversion class;
// otherwise the library's dispatch decides: E_NOTIMPL gives status 1, other
// success codes 0, failures 4.
HRESULT HrRunConversion(LPCWSTR options, LPWSTR messageClass, LPVOID source, LPVOID destination,
                        const ConversionEnvironment* environment, ULONG* status);

// The library's vector (version 1, the two operations above).
const ConversionVector* TrivialVector();

// One converter context per thread, from thread attach to thread detach.
// Context must offer Reset().
template <typename Context>
class ThreadContexts {
 public:
  // The library entry point's work for one reason. Returns FALSE when a
  // storage index or a context could not be had.
  BOOL OnEntry(DWORD reason) {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        index_ = TlsAlloc();
        if (index_ == TLS_OUT_OF_INDEXES) return FALSE;
        return Attach();
      case DLL_THREAD_ATTACH:
        return Attach();
      case DLL_THREAD_DETACH:
        Detach();
        return TRUE;
      case DLL_PROCESS_DETACH:
        Detach();
        if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
        index_ = TLS_OUT_OF_INDEXES;
        return TRUE;
    }
    return TRUE;
  }

  // The calling thread's context, or nullptr when it has none.
  Context* Current() const {
    return index_ == TLS_OUT_OF_INDEXES ? nullptr : static_cast<Context*>(TlsGetValue(index_));
  }

 private:
  BOOL Attach() {
    std::unique_ptr<Context> context(new (std::nothrow) Context());
    if (!context || !TlsSetValue(index_, context.get())) return FALSE;
    context.release();  // now owned by the thread's slot
    return TRUE;
  }
  void Detach() {
    if (index_ == TLS_OUT_OF_INDEXES) return;
    std::unique_ptr<Context> context(static_cast<Context*>(TlsGetValue(index_)));
    if (!context) return;
    context->Reset();
    TlsSetValue(index_, nullptr);
  }

  DWORD index_ = TLS_OUT_OF_INDEXES;
};

}  // namespace zel::conv

// Supplied by each library: runs one conversion on the calling thread's
// context with the values the library binds from the environment.
HRESULT HrDispatchConversion(LPWSTR messageClass, const ConversionEnvironment* environment, LPVOID source,
                             LPVOID destination);
