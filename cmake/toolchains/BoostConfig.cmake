# Boost for the mingw-w64 builds, installed by scripts/test-windows beside a static
# libboost_thread.a (Boost.Thread and Boost.Chrono compiled from Debian's boost1.74 sources) and
# an include/boost link to Debian's headers. Offers the targets the project links: Boost::headers,
# Boost::boost, Boost::thread, Boost::chrono, and the header-only Boost::date_time and Boost::system.
get_filename_component(_mslm_boost_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET Boost::headers)
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_mslm_boost_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB")
  add_library(Boost::boost INTERFACE IMPORTED)
  set_target_properties(Boost::boost PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)

  add_library(Boost::thread STATIC IMPORTED)
  set_target_properties(Boost::thread PROPERTIES
    IMPORTED_LOCATION "${_mslm_boost_prefix}/lib/libboost_thread.a"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_THREAD_USE_LIB"
    INTERFACE_LINK_LIBRARIES Boost::headers)
  add_library(Boost::chrono INTERFACE IMPORTED)
  set_target_properties(Boost::chrono PROPERTIES INTERFACE_LINK_LIBRARIES Boost::thread)
  foreach(_mslm_header_only date_time system)
    add_library(Boost::${_mslm_header_only} INTERFACE IMPORTED)
    set_target_properties(Boost::${_mslm_header_only} PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
  endforeach()
endif()

set(Boost_VERSION 1.74.0)
set(Boost_VERSION_STRING 1.74.0)
set(Boost_INCLUDE_DIRS "${_mslm_boost_prefix}/include")
set(Boost_LIBRARIES)
foreach(_mslm_component IN LISTS Boost_FIND_COMPONENTS)
  if(TARGET Boost::${_mslm_component})
    set(Boost_${_mslm_component}_FOUND TRUE)
    list(APPEND Boost_LIBRARIES Boost::${_mslm_component})
  else()
    set(Boost_${_mslm_component}_FOUND FALSE)
    if(Boost_FIND_REQUIRED_${_mslm_component})
      set(Boost_FOUND FALSE)
      set(Boost_NOT_FOUND_MESSAGE "Boost.${_mslm_component} is not built for this toolchain")
    endif()
  endif()
endforeach()
