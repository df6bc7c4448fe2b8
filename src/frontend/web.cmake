# The front end for web browsers (the emscripten build, see the top
# CMakeLists.txt): the runner and the browser's window and main, without the
# SDL window, the outputs (the page writes no files) and the sound file's
# resampler (its library has no web build).
# site/ gets kiv.js and kiv.wasm, the page and the data files, one static
# folder that any static host can serve.
set(KIV_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(KIV_NATIVE_DATA_DIR ${CMAKE_SOURCE_DIR}/build/data CACHE PATH
  "The native build's data files, copied into the site")
file(GLOB output_sinks CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_sink.cpp)
list(REMOVE_ITEM frontend_srcs ${output_sinks})
foreach(f web_main.cpp sdl_window.cpp captures.cpp resampler.cpp sinks.cpp recorder.cpp fli_frames.cpp)
  list(REMOVE_ITEM frontend_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
endforeach()
add_library(kiv_frontend STATIC ${frontend_srcs})
target_include_directories(kiv_frontend PUBLIC ${CMAKE_SOURCE_DIR}/src)
kiv_link_included(kiv_frontend frontend)

add_executable(kiv ${CMAKE_CURRENT_SOURCE_DIR}/web_main.cpp)
target_link_libraries(kiv PRIVATE kiv_frontend)
set_target_properties(kiv PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KIV_SITE_DIR} SUFFIX .js)
target_link_options(kiv PRIVATE -sASYNCIFY -sASYNCIFY_STACK_SIZE=262144 -sALLOW_MEMORY_GROWTH
  -sINITIAL_MEMORY=67108864 -sEXIT_RUNTIME -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=FS,callMain,UTF8ToString -sINVOKE_RUN=0)

# The page's files and the native build's data files beside the program.
file(GLOB page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
set(site_files)
# page.js gets the list of data files written in where it says /* KIV_DATA_FILES */.
list(JOIN KIV_DATA_FILES "," data_files)
foreach(src ${page_files})
  get_filename_component(name ${src} NAME)
  list(APPEND site_files ${KIV_SITE_DIR}/${name})
  add_custom_command(OUTPUT ${KIV_SITE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DIN=${src} -DOUT=${KIV_SITE_DIR}/${name} -DFILES=${data_files}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/web_page.cmake
    DEPENDS ${src} ${CMAKE_CURRENT_SOURCE_DIR}/web_page.cmake VERBATIM)
endforeach()
foreach(name ${KIV_DATA_FILES})
  list(APPEND site_files ${KIV_SITE_DIR}/${name})
  add_custom_command(OUTPUT ${KIV_SITE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${KIV_NATIVE_DATA_DIR}/${name} ${KIV_SITE_DIR}/${name}
    DEPENDS ${KIV_NATIVE_DATA_DIR}/${name} VERBATIM)
endforeach()
add_custom_target(kiv_site ALL DEPENDS ${site_files})
