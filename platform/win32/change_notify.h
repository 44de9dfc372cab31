// Directory change notifications on inotify: FindFirstChangeNotificationA,
// FindNextChangeNotification, FindCloseChangeNotification.
//
// The handle is waitable with WaitForSingleObject / WaitForMultipleObjects.
// It becomes signalled when a change of the filtered kinds happens in the
// directory itself (subtrees are not supported) and stays signalled until
// FindNextChangeNotification re-arms it; changes while it is signalled are
// folded into that one signal. Attribute changes are those of the layer's
// own attributes (the write bit and the extended attribute), so
// SetFileAttributesA raises FILE_NOTIFY_CHANGE_ATTRIBUTES.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x00000001;
constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x00000002;
constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x00000004;
constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x00000008;
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x00000010;
constexpr DWORD FILE_NOTIFY_CHANGE_SECURITY = 0x00000100;

// INVALID_HANDLE_VALUE on failure: ERROR_PATH_NOT_FOUND for a missing
// directory, ERROR_INVALID_PARAMETER for an empty filter,
// ERROR_NOT_SUPPORTED for a subtree watch.
HANDLE FindFirstChangeNotificationA(LPCSTR path, BOOL watchSubtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE notification);
BOOL FindCloseChangeNotification(HANDLE notification);
