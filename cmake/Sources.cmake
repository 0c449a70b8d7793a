# The plug-in's own code: every source under engine/, analysis/ and ui/ goes into the
# plug-in's shared-code library, which the VST3, the tests and the benchmarks all link.
file(GLOB_RECURSE ZINDRAVEL_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/analysis/*.cpp
    ${CMAKE_SOURCE_DIR}/ui/*.cpp)

target_sources(Zindravel PRIVATE ${ZINDRAVEL_SOURCES})
target_include_directories(Zindravel PUBLIC ${CMAKE_SOURCE_DIR})

target_compile_definitions(Zindravel
    PUBLIC
        ${ZINDRAVEL_JUCE_DEFINITIONS}
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        # The bundled SDK names itself 3.7.2; the module reports the SDK it was written against.
        "kVstVersionString=\"VST 3.7.12\"")

# The framework's modules, compiled once with the plug-in's own definitions into a library of
# their own, so the sanitizer builds of the project's code link the very same objects instead
# of compiling the framework again.
add_library(zindravel_juce STATIC)
get_target_property(zindravel_plugin_definitions Zindravel COMPILE_DEFINITIONS)
target_compile_definitions(zindravel_juce PRIVATE ${zindravel_plugin_definitions})
target_link_libraries(zindravel_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
set_target_properties(zindravel_juce PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
# Whoever links it sees the module headers and definitions it was compiled with.
target_include_directories(zindravel_juce INTERFACE $<TARGET_PROPERTY:zindravel_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zindravel_juce INTERFACE $<TARGET_PROPERTY:zindravel_juce,COMPILE_DEFINITIONS>)

target_link_libraries(Zindravel
    PRIVATE
        pugixml::pugixml
    PUBLIC
        zindravel_juce
        PkgConfig::RUBBERBAND
        PkgConfig::SNDFILE
        PkgConfig::MPG123
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Consumers of the shared code (tests, benchmarks, tools) see the same JUCE headers and
# definitions the library was compiled with, without compiling the JUCE modules again.
add_library(zindravel_core INTERFACE)
target_link_libraries(zindravel_core INTERFACE Zindravel)
target_include_directories(zindravel_core INTERFACE $<TARGET_PROPERTY:Zindravel,INCLUDE_DIRECTORIES>)
target_compile_definitions(zindravel_core INTERFACE $<TARGET_PROPERTY:Zindravel,COMPILE_DEFINITIONS>)
