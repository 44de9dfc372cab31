target_sources(zelplatform PRIVATE
  dos/clock.cpp
  dos/dirs.cpp
  dos/exec.cpp
  dos/fault.cpp
  dos/files.cpp
  dos/keyboard.cpp
  dos/runtime.cpp
  dos/sharing.cpp
  dos/textfile.cpp
)
