# The tool suite in the Windows build, run under wine as the tool is. Left out, because what they
# check is POSIX by nature: kill_test (it preloads a library into the tool with LD_PRELOAD to
# kill it at a write), copy_test (signals sent with kill(), file modes, owners and hard links,
# peak memory through getrusage, posix_spawn), lock_test (fork and flock from the test; the
# Windows lock is checked by lock_win32_test instead), failed_writes_test (a preloaded library fails
# the tool's writes; /dev/full) and manual_test (the manual page and bash
# completion are built for Linux only), progress_test (a pseudo-terminal through util-linux script;
# progress_console_win32.sh shows the bar on a wine console instead).
# The interrupted get of copy_test (no temporary file left, the old target kept) stays with Linux
# too: wine 8 delivers no console control events to a program it runs. GenerateConsoleCtrlEvent
# (CTRL_BREAK_EVENT to a child started with CREATE_NEW_PROCESS_GROUP) fails there with
# ERROR_INVALID_HANDLE, whether the caller has the console wine gave it, a new one from
# AllocConsole, or runs on a pseudo-terminal, so the tool's console handler cannot be reached.
file(GLOB tool_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(REMOVE_ITEM tool_test_sources ${CMAKE_CURRENT_SOURCE_DIR}/kill_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/failed_writes_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/copy_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lock_test.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/manual_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/progress_test.cpp)
add_executable(strata_tool_tests ${tool_test_sources})
target_link_libraries(strata_tool_tests PRIVATE ${gtest_libs} gtest_main strata_img_core)
target_compile_options(strata_tool_tests PRIVATE ${STRATA_WARNINGS})
# The tests run under wine: host paths are reached through its Z: drive.
target_compile_definitions(strata_tool_tests PRIVATE
  STRATA_IMG="Z:$<TARGET_FILE:strata-img>" STRATA_EXAMPLES="Z:${PROJECT_SOURCE_DIR}/examples")
add_dependencies(strata_tool_tests strata-img)
gtest_discover_tests(strata_tool_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES TEST_PREFIX "tool.")
# The suite runs with UTF-8 as its code page, as strata-img does, so that its narrow paths and the
# command lines it starts the tool with carry any character (unicode_names_win32_test).
set(manifest ${PROJECT_SOURCE_DIR}/tools/strata-img/strata-img.manifest)
configure_file(${PROJECT_SOURCE_DIR}/tools/strata-img/strata-img.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tool_tests.rc @ONLY)
target_sources(strata_tool_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tool_tests.rc)
# The progress bar on a console (wine on a pseudo-terminal); see the script.
add_test(NAME tool.ProgressBarOnAConsole COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/progress_console_win32.sh $<TARGET_FILE:strata-img>)
