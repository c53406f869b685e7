# One interface target carries the project's compile flags; every target of ours links it.
add_library(dravlen_flags INTERFACE)
target_compile_options(dravlen_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough -Wconversion)
if(DRAVLEN_WERROR)
  target_compile_options(dravlen_flags INTERFACE -Werror)
endif()
target_include_directories(dravlen_flags INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

if(DRAVLEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Data races in the core's threaded parts (worker pool, bridge replies, state locks): the unit tests
# under ThreadSanitizer. It cannot be combined with the address sanitizer.
option(DRAVLEN_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(DRAVLEN_SANITIZE_THREAD)
  if(DRAVLEN_SANITIZE)
    message(FATAL_ERROR "DRAVLEN_SANITIZE and DRAVLEN_SANITIZE_THREAD cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
