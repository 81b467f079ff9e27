# The sanitizer configuration the test command runs under.
if(NODRIM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # COM calls go through vtable slots whose function types are the interface's C declaration
    # (a `this` of the interface type), not the implementing class's: by design, and what every
    # COM client and server does. Clang's function check reports each of those calls.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=function>)
    # A C program loading our C++ modules needs the sanitizers' C++ run-time and the C++
    # library it rests on, which clang's C driver leaves out.
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
endif()
