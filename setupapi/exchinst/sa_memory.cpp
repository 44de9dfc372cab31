// Memory of the System Attendant client: the stubs' routines and the ANSI
// to UTF-16 copies of the request's arguments, all on the global heap.
#include "platform/win32/codepage.h"
#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/sa_client.h"

void* RpcUserAllocate(size_t bytes) {
  void* block = GlobalAlloc(GMEM_FIXED, bytes);
  if (block == nullptr) RpcRaiseException(RPC_S_OUT_OF_MEMORY);
  return block;
}

void RpcUserFree(void* block) {
  if (block != nullptr) GlobalFree(block);
}

LPWSTR AnsiToWideGlobal(LPCSTR text) {
  if (text == nullptr) return nullptr;
  int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (chars <= 0) return nullptr;
  auto* wide = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(chars) * sizeof(char16_t)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, chars) != chars) {
    GlobalFree(wide);
    return nullptr;
  }
  return wide;
}
