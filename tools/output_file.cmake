# The tools' output files: never replaced unasked, never the input, one writer, no loss unsaid.
add_library(brusk_output STATIC ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp)
target_include_directories(brusk_output PUBLIC ${PROJECT_SOURCE_DIR})
