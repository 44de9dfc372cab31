target_sources(zelplatform PRIVATE
  fs/path.cpp
)
