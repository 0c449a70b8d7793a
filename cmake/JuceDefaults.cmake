# Build defaults shared by every target, and Debian's JUCE.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # JUCE's core file uses __DATE__/__TIME__; ccache must be told to cache it anyway.
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${CCACHE_PROGRAM})
endif()

find_package(JUCE CONFIG REQUIRED)

# Definitions every JUCE target of the project gets.
set(ZINDRAVEL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    # Audio files are decoded through libsndfile and libmpg123; of the framework's readers only
    # WAV and AIFF stay registered, and nothing reads with them.
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    # Keep the FFT on JUCE's own engine, so results never depend on what else is installed.
    JUCE_DSP_USE_INTEL_MKL=0
    JUCE_DSP_USE_SHARED_FFTW=0
    JUCE_DSP_USE_STATIC_FFTW=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
