# Programs that load the built "BRAX TX9.vst3" the way a host does (the host tests and the
# module benchmark): a JUCE console app with a JUCE build of its own that has VST3 hosting
# switched on. The module's path reaches the code as BRAX_VST3_PATH, and the program always
# builds after the module so it never runs a stale one.
function(brax_add_vst3_host_program target product_name)
    juce_add_console_app(${target} PRODUCT_NAME "${product_name}")
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        "BRAX_VST3_PATH=\"$<GENEX_EVAL:$<TARGET_PROPERTY:BraxTX9_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\"")
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags)
    add_dependencies(${target} BraxTX9_VST3)
endfunction()
