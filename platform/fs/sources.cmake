target_sources(zelplatform PRIVATE
  fs/open_markers.cpp
  fs/path.cpp
)
