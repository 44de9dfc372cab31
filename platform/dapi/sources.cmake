file(GLOB dapi_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dapi/*.cpp)
target_sources(zelplatform PRIVATE ${dapi_sources})
