# The program's icon at each installed size (packaging/icons/), drawn from the sprite. A library
# so that a test can regenerate the committed pictures and compare them.
add_library(brusk_icons STATIC ${CMAKE_CURRENT_LIST_DIR}/icons.cpp)
target_include_directories(brusk_icons PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(brusk_icons PUBLIC brusk_bitmaps)
add_executable(brusk-iconsgen ${CMAKE_CURRENT_LIST_DIR}/iconsgen.cpp)
target_link_libraries(brusk-iconsgen PRIVATE brusk_icons brusk_png)
