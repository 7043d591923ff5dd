# The libraries of the Windows build: libcurl and Brotli's decoder as built by
# scripts/build-windows-deps, nlohmann-json (header-only) and GoogleTest from Debian's sources.
set(VANTREL_WINDOWS_DEPS "${CMAKE_CURRENT_SOURCE_DIR}/build/windows-deps/prefix"
    CACHE PATH "Where scripts/build-windows-deps put libcurl and Brotli for Windows")
foreach(_library curl brotlidec brotlienc brotlicommon)
  if(NOT EXISTS "${VANTREL_WINDOWS_DEPS}/lib/lib${_library}.a")
    message(FATAL_ERROR "No lib${_library}.a in ${VANTREL_WINDOWS_DEPS}: run scripts/build-windows-deps")
  endif()
endforeach()

add_library(vantrel::brotli INTERFACE IMPORTED)
# The decoder before the common part it uses.
target_link_libraries(vantrel::brotli INTERFACE "${VANTREL_WINDOWS_DEPS}/lib/libbrotlidec.a"
                                                "${VANTREL_WINDOWS_DEPS}/lib/libbrotlicommon.a")
target_include_directories(vantrel::brotli INTERFACE "${VANTREL_WINDOWS_DEPS}/include")

# The encoder, for tests that compress their own fixtures.
add_library(vantrel::brotli_encoder INTERFACE IMPORTED)
target_link_libraries(vantrel::brotli_encoder INTERFACE "${VANTREL_WINDOWS_DEPS}/lib/libbrotlienc.a"
                                                        "${VANTREL_WINDOWS_DEPS}/lib/libbrotlicommon.a")

add_library(vantrel::curl STATIC IMPORTED)
set_target_properties(vantrel::curl PROPERTIES IMPORTED_LOCATION "${VANTREL_WINDOWS_DEPS}/lib/libcurl.a")
target_include_directories(vantrel::curl INTERFACE "${VANTREL_WINDOWS_DEPS}/include")
target_compile_definitions(vantrel::curl INTERFACE CURL_STATICLIB)
target_link_libraries(vantrel::curl INTERFACE vantrel::brotli /usr/x86_64-w64-mingw32/lib/libz.a ws2_32 winmm
                                              advapi32 crypt32 bcrypt)

# nlohmann-json's folder alone: the rest of /usr/include is Linux's.
set(_json_include "${CMAKE_CURRENT_BINARY_DIR}/json-include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK /usr/include/nlohmann "${_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${_json_include}")

if(VANTREL_BUILD_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
