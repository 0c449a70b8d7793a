# The project's own VST3 host: a library that loads the built bundle the way a DAW does
# (JUCE's VST3 hosting), the command-line host program, and whatever tests drive it.
add_library(zindravel_host STATIC
    ${CMAKE_SOURCE_DIR}/tools/host/PluginHost.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/Vst3FactoryInfo.cpp)
target_compile_definitions(zindravel_host PUBLIC
    ${ZINDRAVEL_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_link_libraries(zindravel_host
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        ${CMAKE_DL_LIBS})
add_library(zindravel_host_api INTERFACE)
target_link_libraries(zindravel_host_api INTERFACE zindravel_host)
target_include_directories(zindravel_host_api INTERFACE
    $<TARGET_PROPERTY:zindravel_host,INCLUDE_DIRECTORIES> ${CMAKE_SOURCE_DIR}/tools/host)
target_compile_definitions(zindravel_host_api INTERFACE $<TARGET_PROPERTY:zindravel_host,COMPILE_DEFINITIONS>)

# The program also opens the editor in a window and clicks and captures it through the X server.
find_package(X11 REQUIRED)
add_executable(zindravel-host
    ${CMAKE_SOURCE_DIR}/tools/host/Main.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/EditorSession.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/MidiLearnCheck.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/X11Support.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/DropAutoSliceCheck.cpp
    ${CMAKE_SOURCE_DIR}/tools/host/XdndDragSource.cpp)
target_link_libraries(zindravel-host PRIVATE zindravel_host_api X11::X11 X11::Xtst)
add_dependencies(zindravel-host Zindravel_VST3)
target_compile_definitions(zindravel-host PRIVATE
    ZINDRAVEL_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Zindravel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
