# The plug-in: one shared-code library (framework modules plus our plug-in,
# preset and editor code) that every format, test and tool links.

set(TOVALEN_VENDOR "KW Audio")
set(TOVALEN_VENDOR_URL "https://kw-audio.org")
set(TOVALEN_VENDOR_EMAIL "support@kw-audio.org")
set(TOVALEN_LV2_URI "https://kw-audio.org/plugins/tovalen")

set(TOVALEN_FORMATS VST3 LV2 Standalone)
set(TOVALEN_HOSTS_LV2 1)
if(WIN32)
    # Windows ships the VST3 and the Standalone only.
    set(TOVALEN_FORMATS VST3 Standalone)
    set(TOVALEN_HOSTS_LV2 0)
endif()

juce_add_plugin(Tovalen
    PRODUCT_NAME "KW_Tovalen"
    VERSION ${PROJECT_VERSION}
    COMPANY_NAME "${TOVALEN_VENDOR}"
    COMPANY_WEBSITE "${TOVALEN_VENDOR_URL}"
    COMPANY_EMAIL "${TOVALEN_VENDOR_EMAIL}"
    PLUGIN_MANUFACTURER_CODE Qvxa
    PLUGIN_CODE Tvl1
    FORMATS ${TOVALEN_FORMATS}
    VST3_CATEGORIES Fx
    LV2URI "${TOVALEN_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB TOVALEN_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/source/plugin/*.cpp
    ${PROJECT_SOURCE_DIR}/source/presets/*.cpp
    ${PROJECT_SOURCE_DIR}/source/editor/*.cpp
    ${PROJECT_SOURCE_DIR}/source/editor/widgets/*.cpp)
target_sources(Tovalen PRIVATE ${TOVALEN_PLUGIN_SOURCES})
# Our warnings apply to our sources only, not to the framework modules
# compiled into the same library.
set_source_files_properties(${TOVALEN_PLUGIN_SOURCES} PROPERTIES COMPILE_OPTIONS "${TOVALEN_WARNING_FLAGS}")
target_include_directories(Tovalen PUBLIC ${PROJECT_SOURCE_DIR}/source)

target_compile_definitions(Tovalen
    PUBLIC
        # Debian's framework ignores the LV2URI argument; the wrapper reads this.
        JucePlugin_LV2URI="${TOVALEN_LV2_URI}"
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        # Tests and tools host the built VST3 (and, where it is built, LV2)
        # bundles through the same library.
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=${TOVALEN_HOSTS_LV2}
        TOVALEN_VENDOR_NAME="${TOVALEN_VENDOR}")

# The factory presets are the files in source/presets/factory, embedded byte
# for byte with the framework's binary-data support.
file(GLOB TOVALEN_FACTORY_PRESETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/source/presets/factory/*.tovalen)
juce_add_binary_data(tovalen_factory_presets
    HEADER_NAME FactoryPresetData.h
    NAMESPACE FactoryPresetData
    SOURCES ${TOVALEN_FACTORY_PRESETS})
# The framework regenerates the data when the file list changes; an edit to
# one of the files must do so too.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_tovalen_factory_presets/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${TOVALEN_FACTORY_PRESETS})

target_link_libraries(Tovalen
    PRIVATE
        tovalen_factory_presets
        juce::juce_audio_utils
        juce::juce_audio_formats
        # The renderer's spectrogram uses the framework's FFT.
        juce::juce_dsp
    PUBLIC
        tovalen_engine
        PkgConfig::TOVALEN_CODECS
        juce::juce_recommended_config_flags)


# Tests, tools and benchmarks link the compiled shared code and borrow its
# include paths and definitions, so the framework modules are compiled once.
function(tovalen_use_shared_code target)
    target_link_libraries(${target} PRIVATE Tovalen)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Tovalen,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Tovalen,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:Tovalen,COMPILE_OPTIONS>)
endfunction()

# The framework's LV2 description puts enumeration labels at normalised
# values on plain ranges and leaves "mailto:" off the e-mail; mend the
# generated file right after the framework writes it (POST_BUILD commands run
# in the order they are added, and the framework's came first).
if(TARGET Tovalen_LV2)
    add_executable(tovalen-lv2-description ${PROJECT_SOURCE_DIR}/tools/lv2/Lv2Description.cpp)
    target_link_libraries(tovalen-lv2-description PRIVATE tovalen_warnings)
    add_dependencies(Tovalen_LV2 tovalen-lv2-description)
    add_custom_command(TARGET Tovalen_LV2 POST_BUILD
        COMMAND tovalen-lv2-description "$<TARGET_FILE_DIR:Tovalen_LV2>/dsp.ttl"
        VERBATIM)
endif()
