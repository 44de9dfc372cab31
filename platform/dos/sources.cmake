target_sources(zelplatform PRIVATE
  dos/dirs.cpp
  dos/fault.cpp
  dos/files.cpp
  dos/sharing.cpp
)
