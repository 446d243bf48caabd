# Programs that load the built "BRAX TX9.vst3" the way a host does (the host tests and the
# module benchmark). They share one JUCE build with VST3 hosting switched on,
# brax_juce_vst3_host, compiled once however many programs link it. The module's path
# reaches the code as BRAX_VST3_PATH, and each program always builds after the module so
# it never runs a stale one.

# Compile options for that framework build alone, after all others (a list). The sanitizer
# run leaves the host side uninstrumented with it.
set(BRAX_HOST_FRAMEWORK_OPTIONS "" CACHE STRING "Extra compile options for the host programs' framework build")

function(_brax_add_vst3_host_framework)
    if(TARGET brax_juce_vst3_host)
        return()
    endif()

    # The framework modules a host needs, as one static library (JUCE's own pattern for
    # sharing a module build between targets: the module sources go in privately, their
    # definitions and include folders are handed on).
    add_library(brax_juce_vst3_host STATIC)
    target_link_libraries(brax_juce_vst3_host PRIVATE juce::juce_audio_processors)
    # The host side only loads and drives the module (whose code is built as the product
    # is): a light optimisation level compiles it in a fraction of the time.
    brax_quick_build(brax_juce_vst3_host)
    if(BRAX_HOST_FRAMEWORK_OPTIONS)
        target_compile_options(brax_juce_vst3_host PRIVATE ${BRAX_HOST_FRAMEWORK_OPTIONS})
    endif()
    target_compile_definitions(brax_juce_vst3_host PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)
    # Debian's framework decodes pictures with the system's libpng and libjpeg; JUCE's own
    # targets get them from juce_add_*, a plain library has to ask.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(brax_juce_vst3_host PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    target_compile_definitions(brax_juce_vst3_host INTERFACE
        $<TARGET_PROPERTY:brax_juce_vst3_host,COMPILE_DEFINITIONS>)
    target_include_directories(brax_juce_vst3_host INTERFACE
        $<TARGET_PROPERTY:brax_juce_vst3_host,INCLUDE_DIRECTORIES>)
endfunction()

function(brax_add_vst3_host_program target)
    _brax_add_vst3_host_framework()
    add_executable(${target} ${ARGN})
    target_compile_definitions(${target} PRIVATE
        "BRAX_VST3_PATH=\"$<GENEX_EVAL:$<TARGET_PROPERTY:BraxTX9_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\"")
    target_link_libraries(${target} PRIVATE brax_juce_vst3_host)
    brax_warning_flags(${target})
    add_dependencies(${target} BraxTX9_VST3)
endfunction()
