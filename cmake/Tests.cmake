# Unit tests link the shared code directly; host tests load the built bundle.
option(ZINDRAVEL_TESTS "Build the tests" ON)
if(NOT ZINDRAVEL_TESTS)
    return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ZINDRAVEL_UNIT_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tests/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/analysis/*.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/*.cpp)
add_executable(zindravel_tests ${ZINDRAVEL_UNIT_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
target_link_libraries(zindravel_tests PRIVATE zindravel_core GTest::gtest GTest::gmock)
target_include_directories(zindravel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# Small committed audio files that no tool on a fresh machine writes the same way.
set(ZINDRAVEL_FIXTURE_DIR "${CMAKE_SOURCE_DIR}/tests/engine/fixtures")
target_compile_definitions(zindravel_tests PRIVATE ZINDRAVEL_FIXTURE_DIR="${ZINDRAVEL_FIXTURE_DIR}")
gtest_discover_tests(zindravel_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZINDRAVEL_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/test-artefacts")

# The editor's tests: headless windows on a real processor, with a main of their own that keeps
# every settings and slice file inside a temporary folder.
file(GLOB ZINDRAVEL_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/editor/*.cpp)
add_executable(zindravel_editor_tests ${ZINDRAVEL_EDITOR_TEST_SOURCES})
target_link_libraries(zindravel_editor_tests PRIVATE zindravel_core GTest::gtest GTest::gmock)
target_include_directories(zindravel_editor_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(zindravel_editor_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZINDRAVEL_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/test-artefacts")

file(GLOB ZINDRAVEL_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*.cpp)
add_executable(zindravel_host_tests ${ZINDRAVEL_HOST_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
target_link_libraries(zindravel_host_tests PRIVATE zindravel_host_api GTest::gtest)
target_include_directories(zindravel_host_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(zindravel_host_tests Zindravel_VST3)
target_compile_definitions(zindravel_host_tests PRIVATE
    ZINDRAVEL_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Zindravel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    ZINDRAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(zindravel_host_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZINDRAVEL_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/test-artefacts")

# The editor of the built bundle opened and closed in a real window of the project's host while
# audio runs, under a virtual X server; HOME keeps its settings files away from the user's.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-artefacts/host-home)
    add_test(NAME host_editor_window_reopens_while_audio_runs
        COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:zindravel-host> editor-cycles --cycles 5)
    set_tests_properties(host_editor_window_reopens_while_audio_runs PROPERTIES
        TIMEOUT 120
        ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-artefacts/host-home;ZINDRAVEL_SLICE_DIR=${CMAKE_BINARY_DIR}/test-artefacts/host-home/slices")
endif()

# The no-allocation checks replace the global operator new, so they are a binary of their own.
file(GLOB ZINDRAVEL_ALLOC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/alloc/*.cpp)
add_executable(zindravel_alloc_tests ${ZINDRAVEL_ALLOC_TEST_SOURCES})
target_link_libraries(zindravel_alloc_tests PRIVATE zindravel_core GTest::gtest)
target_include_directories(zindravel_alloc_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(zindravel_alloc_tests PRIVATE ZINDRAVEL_FIXTURE_DIR="${ZINDRAVEL_FIXTURE_DIR}")
gtest_discover_tests(zindravel_alloc_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)

# MIDI learn end to end: the host program opens the editor under a virtual X server, clicks
# LISTEN with the X server's mouse and sends a controller.
if(XVFB_RUN)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-artefacts/midi-learn-home)
    add_test(NAME host-midi-learn
        COMMAND ${XVFB_RUN} -a $<TARGET_FILE:zindravel-host> midi-learn --out-dir ${CMAKE_BINARY_DIR}/test-artefacts)
    set_tests_properties(host-midi-learn PROPERTIES
        TIMEOUT 120
        ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-artefacts/midi-learn-home")
    # A break dragged onto the editor from outside and sliced with AUTO, then played by notes.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-artefacts/drop-auto-home)
    add_test(NAME host-drop-auto-slice
        COMMAND ${XVFB_RUN} -a $<TARGET_FILE:zindravel-host> drop-auto --out-dir ${CMAKE_BINARY_DIR}/test-artefacts/drop-auto)
    set_tests_properties(host-drop-auto-slice PROPERTIES
        TIMEOUT 120
        ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-artefacts/drop-auto-home")
endif()
