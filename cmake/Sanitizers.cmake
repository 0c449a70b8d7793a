# Sanitizer builds, inside the main build tree: -DZINDRAVEL_SANITIZER_TESTS=ON adds the targets
# zindravel_tests_asan (AddressSanitizer + UndefinedBehaviorSanitizer, every unit test but the
# drawing ones) and zindravel_tests_tsan (ThreadSanitizer, the tests that run threads against
# each other), both left out of the default build.
#
# Only the project's code that reads outside input or shares state between threads is
# instrumented. The framework, the embedded resources and the drawing code are the main build's
# own objects, linked as they are: instrumenting them cost most of the sanitizer builds' time and
# finds nothing of ours.
option(ZINDRAVEL_SANITIZER_TESTS "Add the sanitizer test programs (built on request)" OFF)
if(NOT ZINDRAVEL_SANITIZER_TESTS OR NOT ZINDRAVEL_TESTS)
    return()
endif()

# Sources with nothing for a sanitizer to find: they only draw.
set(ZINDRAVEL_DRAWING_SOURCES ${ZINDRAVEL_SOURCES})
list(FILTER ZINDRAVEL_DRAWING_SOURCES INCLUDE REGEX
     "/ui/(ColourPalette|FilmStripLookAndFeel|MainKnobLookAndFeel|SpinnerOverlay|ZindravelAudioProcessorEditor(Refresh|Handlers)?)\\.cpp$")
set_property(SOURCE ${ZINDRAVEL_DRAWING_SOURCES} APPEND PROPERTY COMPILE_OPTIONS
             "$<$<BOOL:$<TARGET_PROPERTY:ZINDRAVEL_SANITIZER>>:-fno-sanitize=all>")

# zindravel_code_<suffix>: the plug-in's code compiled with the given sanitizers, plus any
# extra sources (framework files a sanitizer must see), linked like the plug-in's own library.
function(zindravel_add_sanitized_code suffix sanitizers)
    add_library(zindravel_code_${suffix} STATIC EXCLUDE_FROM_ALL ${ZINDRAVEL_SOURCES} ${ARGN})
    set_target_properties(zindravel_code_${suffix} PROPERTIES ZINDRAVEL_SANITIZER ${sanitizers})
    # The test programs built on it compile with the same options.
    target_compile_options(zindravel_code_${suffix} PUBLIC -fsanitize=${sanitizers} -fno-omit-frame-pointer -g -O1)
    target_include_directories(zindravel_code_${suffix} PUBLIC $<TARGET_PROPERTY:Zindravel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(zindravel_code_${suffix} PUBLIC $<TARGET_PROPERTY:Zindravel,COMPILE_DEFINITIONS>)
    target_link_libraries(zindravel_code_${suffix}
        PRIVATE
            pugixml::pugixml
        PUBLIC
            zindravel_juce
            ZindravelBinaryData
            PkgConfig::RUBBERBAND
            PkgConfig::SNDFILE
            PkgConfig::MPG123)
    target_link_options(zindravel_code_${suffix} INTERFACE -fsanitize=${sanitizers})
endfunction()

# zindravel_tests_<suffix>: the given test files on the instrumented code; ctest names them
# "<suffix>.<test>" and labels them <suffix>.
function(zindravel_add_sanitized_tests suffix)
    add_executable(zindravel_tests_${suffix} EXCLUDE_FROM_ALL ${ARGN} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
    target_include_directories(zindravel_tests_${suffix} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(zindravel_tests_${suffix} PRIVATE ZINDRAVEL_FIXTURE_DIR="${ZINDRAVEL_FIXTURE_DIR}")
    target_link_libraries(zindravel_tests_${suffix} PRIVATE zindravel_code_${suffix} GTest::gtest GTest::gmock)
    gtest_discover_tests(zindravel_tests_${suffix} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${suffix}." PROPERTIES LABELS ${suffix}
        ENVIRONMENT "ZINDRAVEL_TEST_ARTEFACTS=${CMAKE_BINARY_DIR}/test-artefacts-${suffix}")
endfunction()

# AddressSanitizer + UndefinedBehaviorSanitizer: every unit test (the fuzz tests among them)
# except those that only check drawing.
set(zindravel_asan_tests ${ZINDRAVEL_UNIT_TEST_SOURCES})
list(FILTER zindravel_asan_tests EXCLUDE REGEX "/tests/ui/(ColourPalette|KnobLookAndFeel|SpinnerOverlay)Test\\.cpp$")
zindravel_add_sanitized_code(asan address,undefined)
zindravel_add_sanitized_tests(asan ${zindravel_asan_tests})

# ThreadSanitizer must see the framework's own threads, events and atomics, or every thread the
# framework joins looks like a race: its core and event code are compiled again, instrumented,
# and come first at link time.
zindravel_add_sanitized_code(tsan thread
    ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
    ${JUCE_MODULES_DIR}/juce_events/juce_events.cpp)
zindravel_add_sanitized_tests(tsan
    ${CMAKE_SOURCE_DIR}/tests/engine/AudioCallbackStressTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/engine/AudioFixtureFiles.cpp
    ${CMAKE_SOURCE_DIR}/tests/engine/HostStateTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/engine/SampleLoadingTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/engine/SliceEngineConcurrencyTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/EmbeddedResourcesTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/OptionsDialogMidiRowsTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/ui/WaveformDisplayTest.cpp)
