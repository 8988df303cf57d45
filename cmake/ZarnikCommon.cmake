# One interface target carries the language level, warnings and Qt strictness for every target.
add_library(zarnik_common INTERFACE)
target_compile_features(zarnik_common INTERFACE cxx_std_20)
target_compile_options(zarnik_common INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
target_compile_definitions(zarnik_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)

if(ZARNIK_SANITIZE)
  set(_zarnik_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(zarnik_common INTERFACE ${_zarnik_san})
  target_link_options(zarnik_common INTERFACE ${_zarnik_san})
endif()
