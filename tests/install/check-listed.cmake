# Fails when a header is in neither ZEMBRA_PUBLIC_HEADERS nor ZEMBRA_INTERNAL_HEADERS.
if(UNLISTED)
  message(FATAL_ERROR "headers in neither ZEMBRA_PUBLIC_HEADERS nor ZEMBRA_INTERNAL_HEADERS "
                      "(CMakeLists.txt): ${UNLISTED}")
endif()
message(STATUS "every header is listed as installed or internal")
