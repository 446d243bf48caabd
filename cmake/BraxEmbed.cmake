# brax_add_embedded_data(<target> NAMESPACE <ns> HEADER_NAME <header> FILES <file>...
#                        [DEPENDS <file-or-stamp>...])
#
# A static library that holds the given files, embedded by the assembler (.incbin), behind
# the interface of JUCE's binary-data facility: the header <header> declares, in namespace
# <ns>, one pointer and one size per file, namedResourceList, originalFilenames,
# getNamedResource and getNamedResourceOriginalFilename, with JUCE's variable names.
#
# The header and the source are written at build time by cmake/embed_resources.py, which
# fails the build when a file is missing or empty. DEPENDS names what produces the files
# (for generated files: the stamp of the step that renders them), so the data is embedded
# again whenever they change, whatever the generator.
# The scripts need Debian's python3 (the artwork generator also its numpy, scipy and PIL), so
# prefer the system interpreter over whatever python3 comes first on PATH.
find_program(BRAX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT BRAX_PYTHON)
    find_program(BRAX_PYTHON NAMES python3 REQUIRED)
endif()

set(BRAX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_resources.py")

function(brax_add_embedded_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "FILES;DEPENDS" ${ARGN})
    if(NOT ARG_NAMESPACE OR NOT ARG_HEADER_NAME OR NOT ARG_FILES)
        message(FATAL_ERROR "brax_add_embedded_data: NAMESPACE, HEADER_NAME and FILES are required")
    endif()

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded_${target}")
    set(list_file "${dir}/files.txt")
    set(header "${dir}/include/${ARG_HEADER_NAME}")
    set(source "${dir}/${ARG_NAMESPACE}.cpp")

    string(REPLACE ";" "\n" list_text "${ARG_FILES}")
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n" @ONLY)

    add_custom_command(
        OUTPUT "${header}" "${source}"
        COMMAND "${CMAKE_COMMAND}" -E env PYTHONDONTWRITEBYTECODE=1
                "${BRAX_PYTHON}" "${BRAX_EMBED_SCRIPT}"
                --namespace "${ARG_NAMESPACE}" --header "${header}" --source "${source}"
                --list "${list_file}"
        DEPENDS "${BRAX_EMBED_SCRIPT}" "${list_file}" ${ARG_DEPENDS}
        COMMENT "Embedding ${ARG_NAMESPACE}"
        VERBATIM)

    add_library(${target} STATIC "${source}")
    target_include_directories(${target} PUBLIC "${dir}/include")
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden)
endfunction()
