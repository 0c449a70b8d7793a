# The plug-in's own code: every source under engine/, analysis/ and ui/ goes into the
# plug-in's shared-code library, which the VST3, the tests and the benchmarks all link.
file(GLOB_RECURSE ZINDRAVEL_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/analysis/*.cpp
    ${CMAKE_SOURCE_DIR}/ui/*.cpp)

target_sources(Zindravel PRIVATE ${ZINDRAVEL_SOURCES})

# Sanitizer builds instrument the engine, the analysis and the interface code that reads
# outside files or shares state with other threads; drawing-only code stays plain.
if(ZINDRAVEL_SANITIZE)
    set(zindravel_instrumented ${ZINDRAVEL_SOURCES})
    list(FILTER zindravel_instrumented EXCLUDE REGEX
         "/ui/(ColourPalette|CustomFont|FilmStripLookAndFeel|MainKnobLookAndFeel|SpinnerOverlay|ZindravelAudioProcessorEditor(Refresh|Handlers)?)\\.cpp$")
    set_source_files_properties(${zindravel_instrumented} PROPERTIES COMPILE_OPTIONS "${ZINDRAVEL_SANITIZE_OPTIONS}")

    # ThreadSanitizer must see the framework's own threads, events and atomics, or every
    # thread the framework joins looks like a race; only the plug-in's copy is instrumented.
    if(ZINDRAVEL_SANITIZE MATCHES "thread")
        set_source_files_properties(
            ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
            ${JUCE_MODULES_DIR}/juce_events/juce_events.cpp
            PROPERTIES COMPILE_OPTIONS "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,Zindravel>:${ZINDRAVEL_SANITIZE_OPTIONS}>")
    endif()
endif()
target_include_directories(Zindravel PUBLIC ${CMAKE_SOURCE_DIR})

target_compile_definitions(Zindravel
    PUBLIC
        ${ZINDRAVEL_JUCE_DEFINITIONS}
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        # The bundled SDK names itself 3.7.2; the module reports the SDK it was written against.
        "kVstVersionString=\"VST 3.7.12\"")

target_link_libraries(Zindravel
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
        pugixml::pugixml
    PUBLIC
        PkgConfig::RUBBERBAND
        PkgConfig::SNDFILE
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Consumers of the shared code (tests, benchmarks, tools) see the same JUCE headers and
# definitions the library was compiled with, without compiling the JUCE modules again.
add_library(zindravel_core INTERFACE)
target_link_libraries(zindravel_core INTERFACE Zindravel)
target_include_directories(zindravel_core INTERFACE $<TARGET_PROPERTY:Zindravel,INCLUDE_DIRECTORIES>)
target_compile_definitions(zindravel_core INTERFACE $<TARGET_PROPERTY:Zindravel,COMPILE_DEFINITIONS>)
