file(GLOB win32_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
target_sources(zelplatform PRIVATE ${win32_sources})
