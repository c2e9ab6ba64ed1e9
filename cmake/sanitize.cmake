# MSLM_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer;
# any finding aborts the test that caused it.
if(MSLM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
