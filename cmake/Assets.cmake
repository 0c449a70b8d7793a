# Embedded fonts and images, compiled into the plug-in as `BinaryData`.
# The fonts are fetched into a cache outside the repository by tools/fetch-fonts.sh; the knob
# images are drawn at build time by the project's own generator.

set(ZINDRAVEL_FONT_DIR "$ENV{HOME}/.cache/zindravel/fonts" CACHE PATH "Directory holding the fetched font files")

set(ZINDRAVEL_FONT_FILES
    MonaspaceKryptonFrozen-Regular.ttf
    MonaspaceKryptonFrozen-Bold.ttf
    MonaspaceKryptonFrozen-Italic.ttf
    TitleFont.ttf)
set(ZINDRAVEL_FONT_LICENCES LICENSE-MonaspaceKrypton.txt LICENSE-BebasNeue.txt)

set(zindravel_fonts_missing FALSE)
foreach(file IN LISTS ZINDRAVEL_FONT_FILES ZINDRAVEL_FONT_LICENCES)
    if(NOT EXISTS "${ZINDRAVEL_FONT_DIR}/${file}")
        set(zindravel_fonts_missing TRUE)
    endif()
endforeach()
if(zindravel_fonts_missing)
    message(STATUS "Fetching fonts into ${ZINDRAVEL_FONT_DIR}")
    execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/tools/fetch-fonts.sh" "${ZINDRAVEL_FONT_DIR}"
                    RESULT_VARIABLE zindravel_fetch_result)
    if(NOT zindravel_fetch_result EQUAL 0)
        message(FATAL_ERROR "The fonts are missing from ${ZINDRAVEL_FONT_DIR}; run tools/fetch-fonts.sh")
    endif()
endif()

list(TRANSFORM ZINDRAVEL_FONT_FILES PREPEND "${ZINDRAVEL_FONT_DIR}/" OUTPUT_VARIABLE zindravel_font_paths)

# Knob image generator: a console program on JUCE's graphics module, linked with the framework
# objects the plug-in already builds rather than compiling them a second time.
add_executable(zindravel_knobgen ${CMAKE_SOURCE_DIR}/tools/knobgen/KnobImageGenerator.cpp)
target_link_libraries(zindravel_knobgen PRIVATE zindravel_juce)

set(zindravel_knob_dir "${CMAKE_BINARY_DIR}/knob-images")
set(zindravel_knob_images "${zindravel_knob_dir}/knob_default.png" "${zindravel_knob_dir}/knob_bipolar.png")
foreach(k RANGE 1 128)
    string(LENGTH "${k}" digits)
    if(digits EQUAL 1)
        set(k "00${k}")
    elseif(digits EQUAL 2)
        set(k "0${k}")
    endif()
    list(APPEND zindravel_knob_images "${zindravel_knob_dir}/${k}.png")
endforeach()

# juce_add_binary_data wants its inputs to exist when CMake configures; empty stand-ins are
# overwritten by the generator before the resources are compiled.
file(MAKE_DIRECTORY "${zindravel_knob_dir}")
foreach(image IN LISTS zindravel_knob_images)
    if(NOT EXISTS "${image}")
        file(TOUCH "${image}")
    endif()
endforeach()

add_custom_command(OUTPUT ${zindravel_knob_images}
    COMMAND zindravel_knobgen "${zindravel_knob_dir}"
    DEPENDS zindravel_knobgen
    COMMENT "Drawing knob images"
    VERBATIM)

juce_add_binary_data(ZindravelBinaryData
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${zindravel_font_paths} ${zindravel_knob_images})

# The resources are re-encoded whenever a font or an image changes, not only when the list does.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_ZindravelBinaryData/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${zindravel_font_paths} ${zindravel_knob_images})

target_link_libraries(Zindravel PUBLIC ZindravelBinaryData)

# The fonts' licences travel inside the bundle.
list(TRANSFORM ZINDRAVEL_FONT_LICENCES PREPEND "${ZINDRAVEL_FONT_DIR}/" OUTPUT_VARIABLE zindravel_licence_paths)
add_custom_command(TARGET Zindravel_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Zindravel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/Contents/Resources/Fonts"
    COMMAND ${CMAKE_COMMAND} -E copy ${zindravel_licence_paths}
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Zindravel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/Contents/Resources/Fonts"
    VERBATIM)
