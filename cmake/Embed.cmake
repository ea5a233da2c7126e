# Turns a data file into a C++ source that returns its bytes:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=Function [-DNAMESPACE=ns] -P Embed.cmake
# The function lives in namespace `signatures` unless NAMESPACE names another.
if(NOT NAMESPACE)
  set(NAMESPACE signatures)
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file instead.\n"
  "#include <string_view>\n"
  "namespace ${NAMESPACE} {\n"
  "namespace { const unsigned char kBytes[] = {${bytes} 0}; }\n"
  "std::string_view ${NAME}() { return std::string_view(reinterpret_cast<const char*>(kBytes), ${size}); }\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
