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
zindravel_sanitize(zindravel_tests)
gtest_discover_tests(zindravel_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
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

# The audio callback's no-allocation check replaces the global operator new, so it is a binary of its own.
add_executable(zindravel_alloc_tests ${CMAKE_SOURCE_DIR}/tests/alloc/ProcessBlockAllocationTest.cpp)
target_link_libraries(zindravel_alloc_tests PRIVATE zindravel_core GTest::gtest)
zindravel_sanitize(zindravel_alloc_tests)
gtest_discover_tests(zindravel_alloc_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
