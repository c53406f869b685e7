# The web engine's SDK for the Windows build: the NuGet package, restored with the .NET client into
# the build folder at configure time (nothing of it is committed), at one pinned version. The build
# uses its C++ header and ships its x64 loader beside the program.
set(DRAVLEN_WEBVIEW2_VERSION 1.0.3719.77 CACHE STRING "Version of the Microsoft.Web.WebView2 NuGet package")
set(_wv2_dir ${CMAKE_BINARY_DIR}/webview2-sdk)
# NuGet names a package's folder by its id and version in lower case; the folders above it are
# the build folder's own and keep their case (a checkout in ~/Projects is as good as any).
string(TOLOWER "microsoft.web.webview2/${DRAVLEN_WEBVIEW2_VERSION}" _wv2_pkg_rel)
set(_wv2_pkg ${_wv2_dir}/packages/${_wv2_pkg_rel})
set(_wv2_header ${_wv2_pkg}/build/native/include/WebView2.h)

if(NOT EXISTS ${_wv2_header})
  find_program(DRAVLEN_DOTNET dotnet NO_CMAKE_FIND_ROOT_PATH)
  if(NOT DRAVLEN_DOTNET)
    message(FATAL_ERROR "The Windows build restores the WebView2 SDK with the .NET client, and `dotnet` is not on PATH")
  endif()
  file(MAKE_DIRECTORY ${_wv2_dir})
  # A project that only names the package: restoring it fills the package folder.
  file(WRITE ${_wv2_dir}/webview2-sdk.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"[${DRAVLEN_WEBVIEW2_VERSION}]\" /></ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${DRAVLEN_WEBVIEW2_VERSION} into ${_wv2_dir}/packages")
  execute_process(
    COMMAND ${DRAVLEN_DOTNET} restore ${_wv2_dir}/webview2-sdk.csproj --packages ${_wv2_dir}/packages --nologo
    WORKING_DIRECTORY ${_wv2_dir}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Restoring the WebView2 SDK failed:\n${_out}")
  endif()
  if(NOT EXISTS ${_wv2_header})
    message(FATAL_ERROR "The WebView2 SDK was restored, but its header is not where the build expects it: "
                        "${_wv2_header} is missing\n${_out}")
  endif()
endif()

set(DRAVLEN_WEBVIEW2_INCLUDE ${_wv2_pkg}/build/native/include)
set(DRAVLEN_WEBVIEW2_LOADER ${_wv2_pkg}/build/native/x64/WebView2Loader.dll)

# The loader ships beside the program that uses it (the SDK allows it; no installer step).
function(dravlen_ship_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${DRAVLEN_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:${target}>/WebView2Loader.dll
    VERBATIM)
endfunction()
