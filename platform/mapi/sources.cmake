target_sources(zelplatform PRIVATE
  mapi/buffer.cpp
  mapi/memory_stream.cpp
)
