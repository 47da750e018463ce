# Debian 12's split OpenCV packages ship no CMake package file, so the four modules are found by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
set(VELMORA_OPENCV_LIBS "")
foreach(module core imgproc imgcodecs calib3d)
  find_library(OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  list(APPEND VELMORA_OPENCV_LIBS ${OPENCV_${module}_LIBRARY})
endforeach()

find_package(ZLIB REQUIRED)
find_package(glog CONFIG REQUIRED)
find_package(jsoncpp CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(TBB CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
# FBX arrays are deflated and inflated by libdeflate (whole buffers, much faster than zlib); zlib
# stays for the gzip helpers. Both are private: no public header names them.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

add_library(velmora_deps INTERFACE)
add_library(velmora::deps ALIAS velmora_deps)
target_include_directories(velmora_deps SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(velmora_deps INTERFACE
  ${VELMORA_OPENCV_LIBS} ZLIB::ZLIB PkgConfig::LIBDEFLATE glog::glog JsonCpp::JsonCpp PkgConfig::CRYPTOPP TBB::tbb Threads::Threads)

# The tests check our files with a second reader; a missing Assimp must stop the configuration
# rather than drop those checks without a word.
if(VELMORA_BUILD_TESTS)
  find_package(assimp CONFIG REQUIRED)
endif()
