if(VELDRIN_SANITIZE)
  if(MSVC OR WIN32)
    message(FATAL_ERROR "sanitizers are for the Linux builds")
  endif()
  add_compile_options(-fsanitize=${VELDRIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VELDRIN_SANITIZE})
endif()

# Coverage for libFuzzer in every library the targets link.
if(VELDRIN_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
