# Sanitizer builds apply to every target, JUCE's own module code included, so that a report
# inside the framework called from our code is seen too.
if(PLENVOX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PLENVOX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT PLENVOX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PLENVOX_SANITIZE must be empty, 'address' or 'thread'")
endif()
