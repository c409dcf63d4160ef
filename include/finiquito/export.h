/* What the shared library exports. It is built with hidden visibility:
 * only the C interface (FINIQUITO_API) and the declarations of the C++
 * headers of include/finiquito (between FINIQUITO_CXX_API_BEGIN and
 * FINIQUITO_CXX_API_END) are visible to applications. */
#ifndef FINIQUITO_EXPORT_H
#define FINIQUITO_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define FINIQUITO_API __attribute__((visibility("default")))
#define FINIQUITO_CXX_API_BEGIN _Pragma("GCC visibility push(default)")
#define FINIQUITO_CXX_API_END _Pragma("GCC visibility pop")
#define FINIQUITO_HIDDEN __attribute__((visibility("hidden")))
#else
#define FINIQUITO_HIDDEN
#define FINIQUITO_API
#define FINIQUITO_CXX_API_BEGIN
#define FINIQUITO_CXX_API_END
#endif

#endif /* FINIQUITO_EXPORT_H */
