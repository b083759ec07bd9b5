// Which sanitizer the tests are built with, as GCC and Clang each tell it:
// GCC defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, Clang answers
// __has_feature. VEL_ADDRESS_SANITIZER and VEL_THREAD_SANITIZER are defined
// (as 1) under the sanitizer they name.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEL_THREAD_SANITIZER 1
#endif
#endif
