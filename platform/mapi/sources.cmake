file(GLOB mapi_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mapi/*.cpp)
target_sources(zelplatform PRIVATE ${mapi_sources})
