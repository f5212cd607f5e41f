// fmt's formatting for files that format into a buffer of their own (`fmt::format_to`).
//
// fmt 9 keeps one compiled copy of its formatting engine in the library but does not declare
// it in its headers, so each file that formats into a buffer instantiated and compiled the
// whole engine again: more than half of such a file's build time under the sanitizers. This
// header declares the library's copy, so those files call it; include it in place of
// <fmt/format.h> there. The formatted text is the same.
#pragma once

#include <fmt/format.h>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(
    buffer<char>&, basic_string_view<char>,
    basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
