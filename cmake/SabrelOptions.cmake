# Warnings and sanitizers, applied to every target of the project.

add_compile_options(-Wall -Wextra)

if(SABREL_SANITIZE)
    string(REPLACE "," ";" _sabrel_sanitizers "${SABREL_SANITIZE}")
    foreach(_s IN LISTS _sabrel_sanitizers)
        if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
            message(FATAL_ERROR "SABREL_SANITIZE: unknown sanitizer '${_s}'")
        endif()
    endforeach()
    if("thread" IN_LIST _sabrel_sanitizers AND "address" IN_LIST _sabrel_sanitizers)
        message(FATAL_ERROR "SABREL_SANITIZE: thread and address cannot be combined")
    endif()
    add_compile_options(-fsanitize=${SABREL_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${SABREL_SANITIZE})
    if("undefined" IN_LIST _sabrel_sanitizers)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(SABREL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SABREL_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
endif()

if(SABREL_FUZZ)
    # Coverage instrumentation for the libraries the fuzz targets exercise.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
