file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
target_sources(zelplatform PRIVATE ${ui_sources})
