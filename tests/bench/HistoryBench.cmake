# tracewood-bench-history: scan, rescan and filter speed next to baselines on
# the same files. Not a test: run it by hand (see the head of the source).
add_executable(tracewood-bench-history ${CMAKE_CURRENT_LIST_DIR}/HistoryBench.cpp ${CMAKE_CURRENT_LIST_DIR}/FillHistory.cpp)
target_include_directories(tracewood-bench-history PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tracewood-bench-history PRIVATE tracewood_gui)
add_dependencies(tracewood-bench-history tracewood-democache tracewood-initdb UrlCvt)
