#pragma once
// Which sanitizer the tests were built with, as GCC and clang each say it.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIPMEND_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define CLIPMEND_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CLIPMEND_UNDER_ASAN)
#define CLIPMEND_UNDER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(CLIPMEND_UNDER_TSAN)
#define CLIPMEND_UNDER_TSAN 1
#endif
