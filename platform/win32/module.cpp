// Library loading over dlopen, with the platform's entry-point calls.
#include "platform/win32/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"

namespace {

// Loads shared objects by Windows-style names and keeps one counted record for each canonical
// path. LoadLibraryA takes the first candidate path that is a regular file, then either raises the
// count of the record already holding that path or opens the file and calls its entry point. The
// record's address serves as the HMODULE, and the other calls look it up in the table before using
// it. ModuleLock guards the table and is held during entry-point calls, so a slow entry point
// holds up other threads that use this table.
struct Module {
  void* handle = nullptr;
  std::string path;
  int loads = 0;
  DLLENTRYPOINT entry = nullptr;
};

// Recursive, so that an entry point may itself load or free a library.
std::recursive_mutex& ModuleLock() {
  static std::recursive_mutex lock;
  return lock;
}
std::vector<Module*>& Modules() {
  static std::vector<Module*> modules;
  return modules;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : exe.parent_path();
}

std::filesystem::path PlatformDirectory() {
  Dl_info info{};
  // The address of a function compiled into this library makes dladdr report this library's own
  // file, wherever the program itself lies.
  if (dladdr(reinterpret_cast<void*>(&ProgramDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

// "zel_out", "ZEL_OUT.DLL" -> candidate paths of zel_out.so.
std::vector<std::filesystem::path> Candidates(const std::string& name) {
  std::string file = name;
  std::replace(file.begin(), file.end(), '\\', '/');
  std::filesystem::path given(file);
  std::string stem = given.filename().string();
  std::string ext = Lower(given.extension().string());
  // Only these two extensions are dropped; any other is taken as part of the name, so "a.b" leads
  // to "a.b.so".
  if (ext == ".dll" || ext == ".so") stem = given.stem().string();
  // Windows names ignore case: a library built under its upper-case name
  // (ZEL3EUIS.so) is found as "zel3euis.dll" too.
  std::string upper = stem;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // "Zel_Out.DLL" gives Zel_Out.so, zel_out.so, ZEL_OUT.so and libzel_out.so, in that order of
  // preference.
  std::vector<std::string> names{stem + ".so", Lower(stem) + ".so", upper + ".so", "lib" + Lower(stem) + ".so"};

  std::vector<std::filesystem::path> dirs;
  // A name with a folder is looked up in that folder alone, without falling back to the three
  // default ones.
  if (given.has_parent_path()) {
    dirs.push_back(given.parent_path());
  } else {
    dirs.push_back(ProgramDirectory());
    dirs.push_back(PlatformDirectory());
    dirs.push_back(std::filesystem::current_path());
  }
  std::vector<std::filesystem::path> out;
  // All four spellings are tried in one directory before the next, so a bare name gives 12
  // candidates and the directory outranks the spelling.
  for (const auto& dir : dirs)
    for (const auto& n : names) out.push_back(dir / n);
  return out;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(ModuleLock());
  std::error_code ec;
  for (const auto& candidate : Candidates(name)) {
    if (!std::filesystem::is_regular_file(candidate, ec)) continue;
    // Resolving links and ".." lets different names for one file meet in one record, so its entry
    // point sees a single process attach.
    auto canonical = std::filesystem::canonical(candidate, ec).string();
    for (auto* m : Modules()) {
      if (m->path == canonical) {
        ++m->loads;
        return static_cast<HMODULE>(m);
      }
    }
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call, and
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later. A
    // failure ends the search; later candidates are not tried.
    void* handle = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    auto* m = new Module;
    m->handle = handle;
    m->path = canonical;
    m->loads = 1;
    m->entry = reinterpret_cast<DLLENTRYPOINT>(dlsym(handle, "DllEntryPoint"));
    if (m->entry != nullptr && !m->entry(static_cast<HINSTANCE>(m), DLL_PROCESS_ATTACH, nullptr)) {
      dlclose(handle);
      delete m;
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    // The record joins the table only after a successful attach, so a refused load leaves no
    // handle behind.
    Modules().push_back(m);
    return static_cast<HMODULE>(m);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr || *name == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The first call only measures; the length -1 makes the size include the NUL, and the second
  // call fills a string of that size.
  int size = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, narrow.data(), size, nullptr, nullptr);
  return LoadLibraryA(narrow.c_str());
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard lock(ModuleLock());
  auto& modules = Modules();
  // Only pointer values are compared, so an unknown or already freed handle is refused without
  // being read.
  auto it = std::find(modules.begin(), modules.end(), static_cast<Module*>(module));
  if (it == modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Module* m = *it;
  if (--m->loads > 0) return TRUE;
  // The record leaves the table before the detach call, so an entry point that frees its own
  // handle again gets ERROR_INVALID_HANDLE. dlclose must come after that call, because the entry
  // point's code lives in the library.
  modules.erase(it);
  if (m->entry != nullptr) m->entry(static_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
  dlclose(m->handle);
  delete m;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  std::lock_guard lock(ModuleLock());
  auto& modules = Modules();
  if (std::find(modules.begin(), modules.end(), static_cast<Module*>(module)) == modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Ordinals (values below 0x10000 in place of a name) are not exported here.
  if (name == nullptr || reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(static_cast<Module*>(module)->handle, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (module == nullptr) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  } else {
    std::lock_guard lock(ModuleLock());
    auto& modules = Modules();
    if (std::find(modules.begin(), modules.end(), static_cast<Module*>(module)) == modules.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = static_cast<Module*>(module)->path;
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One byte is kept for the NUL. With size 5 and the path "/a/b.so" (7 characters), "/a/b" is
  // stored and 5 is returned; a result equal to size therefore means the path was cut.
  DWORD n = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
  std::memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return n;
}

namespace zel::win32 {
void NotifyLoadedModules(DWORD reason) {
  std::lock_guard lock(ModuleLock());
  // The loop walks a copy, because an entry point may load a library and so grow the table under
  // it. Reversing the copy also leaves the table itself in load order.
  auto modules = Modules();
  if (reason == DLL_THREAD_DETACH) std::reverse(modules.begin(), modules.end());
  for (auto* m : modules)
    if (m->entry != nullptr) m->entry(static_cast<HINSTANCE>(m), reason, nullptr);
}
}  // namespace zel::win32
