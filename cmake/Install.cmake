# `cmake --install` puts the bundle where Linux VST3 hosts look: ~/.vst3.
# (JUCE records the bundle path only as a target property; $<TARGET_BUNDLE_DIR> is empty on Linux.)
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Zindravel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        DESTINATION "$ENV{HOME}/.vst3"
        USE_SOURCE_PERMISSIONS)
