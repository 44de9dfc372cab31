target_sources(zelplatform PRIVATE
  win32/errors.cpp
  win32/module.cpp
  win32/sync.cpp
  win32/time.cpp
  win32/tls.cpp
)
