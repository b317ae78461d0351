# The browser's page, in build/web/page: index.html, arstage.js (the loader), arstage.wasm,
# arstage.worker.js (the worker threads' start), arstage.data (assets and settings the
# page preloads), each with a .gz copy the reference server sends to browsers that take
# gzip. The build prints what a browser downloads.
set(ARSTAGE_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(ARSTAGE_PAGE_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/web/page)
add_executable(arstage WebMain.cpp)
target_compile_options(arstage PRIVATE ${ARSTAGE_WARNINGS})
target_link_libraries(arstage PRIVATE arstage_app_core arstage_web_render arstage_web_services)
set_target_properties(arstage PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${ARSTAGE_PAGE_DIR})
# Worker threads: the engine's pool and the few threads of its own some parts start (QR
# decoding, uploads) are Web Workers started with the page, so none has to be made while
# the main thread waits for it.
set(ARSTAGE_WEB_THREADS 8)
target_link_options(arstage PRIVATE
  -sPTHREAD_POOL_SIZE=${ARSTAGE_WEB_THREADS}
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sMAXIMUM_MEMORY=2147483648
  -sENVIRONMENT=web,worker
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  -lidbfs.js
  "SHELL:--pre-js ${ARSTAGE_PAGE_SOURCES}/pre.js"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/app/assets"
  "SHELL:--preload-file ${ARSTAGE_BUILD_SETTINGS}@/app/config/build-settings.json")
set_property(TARGET arstage APPEND PROPERTY LINK_DEPENDS ${ARSTAGE_PAGE_SOURCES}/pre.js)

# The fonts, cut down to the characters of Japanese and Latin text (scripts/subset-web-fonts),
# in a package of their own (fonts.data, loaded by fonts.js beside the program), so the
# page's size before them is told apart.
set(ARSTAGE_WEB_FONTS ${CMAKE_BINARY_DIR}/fonts)
file(GLOB_RECURSE ARSTAGE_ASSET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
add_custom_command(
  OUTPUT ${ARSTAGE_WEB_FONTS}/NotoSansCJK-Regular.otf ${ARSTAGE_WEB_FONTS}/NotoSansCJK-Bold.otf
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/subset-web-fonts ${CMAKE_SOURCE_DIR}/assets ${ARSTAGE_WEB_FONTS}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/subset-web-fonts ${ARSTAGE_ASSET_FILES}
  COMMENT "Cutting the fonts down for the page" VERBATIM)
add_custom_command(
  OUTPUT ${ARSTAGE_PAGE_DIR}/fonts.data ${ARSTAGE_PAGE_DIR}/fonts.js
  COMMAND python3 /usr/share/emscripten/tools/file_packager.py ${ARSTAGE_PAGE_DIR}/fonts.data
          --preload ${ARSTAGE_WEB_FONTS}@/app/fonts --js-output=${ARSTAGE_PAGE_DIR}/fonts.js
  DEPENDS ${ARSTAGE_WEB_FONTS}/NotoSansCJK-Regular.otf ${ARSTAGE_WEB_FONTS}/NotoSansCJK-Bold.otf
  COMMENT "Packing the fonts for the page" VERBATIM)
add_custom_target(arstage_web_fonts DEPENDS ${ARSTAGE_PAGE_DIR}/fonts.data)
add_dependencies(arstage arstage_web_fonts)

configure_file(${ARSTAGE_PAGE_SOURCES}/index.html ${ARSTAGE_PAGE_DIR}/index.html COPYONLY)
add_custom_command(TARGET arstage POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${ARSTAGE_PAGE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CompressPage.cmake
  VERBATIM)
