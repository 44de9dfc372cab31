file(GLOB setupkit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/setupkit/*.cpp)
target_sources(zelplatform PRIVATE ${setupkit_sources})
