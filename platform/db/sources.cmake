target_sources(zelplatform PRIVATE
  db/database.cpp
)
