file(GLOB sarpc_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sarpc/*.cpp)
target_sources(zelplatform PRIVATE ${sarpc_sources})
