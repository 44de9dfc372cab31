// Mutexes, named ones shared by every process of the machine (the
// performance block's lock between the service and the collecting process).
//
//   CreateMutexA   an existing name answers the existing mutex with
//                  ERROR_ALREADY_EXISTS and without initial ownership; a
//                  null or empty name makes a mutex of this process alone
//   OpenMutexA     ERROR_FILE_NOT_FOUND when no process holds the name
//   ReleaseMutex   ERROR_NOT_OWNER unless the calling thread owns it
//
// Waits go through WaitForSingleObject and WaitForMultipleObjects. A mutex
// belongs to a thread and counts recursive acquisitions; a thread or a
// process that ends while owning it leaves it abandoned: the next wait that
// gets it answers WAIT_ABANDONED (WAIT_ABANDONED_0 + index) and owns it.
// (The system marks it when the host thread has gone, which may be a few
// milliseconds after its handle is signalled; a process's end is seen at
// once.)
//
// The mutex is a robust, process-shared, recursive pthread mutex in a named
// section (shared_memory.h); waits that include one look again every few
// milliseconds, since another process cannot wake this one. Access rights
// and security attributes are accepted and not checked.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD ERROR_NOT_OWNER = 288;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inheritHandle, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
