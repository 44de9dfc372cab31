file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
target_sources(zelplatform PRIVATE ${ui_sources})
# The terminal face draws with ncurses.
set(CURSES_NEED_NCURSES TRUE)
find_package(Curses REQUIRED)
target_include_directories(zelplatform PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(zelplatform PRIVATE ${CURSES_LIBRARIES})
